#pragma once
// The check file beside a vector sidecar ("<sidecar>.check"): the sidecar's
// length and a hash of its bytes, written when the sidecar is saved. A
// sidecar is read only while its check holds, so a changed or cut file is
// rebuilt instead of searched.

#include <cstdint>
#include <optional>
#include <string>

#include "core/backends/default/vector/sidecar_file_identity.h"

namespace zarn::backend::vector {

// The check file's path for a sidecar path.
std::string sidecar_check_path(const std::string& sidecar_path);

// Flushes the saved sidecar to disk, then writes and flushes its check file
// and the directory that holds both.
void seal_vector_sidecar(const std::string& sidecar_path);

// Throws unless the check file exists and matches the sidecar's bytes. A
// sidecar found to match is remembered by the identity of both files
// (device, inode, length, modification and change times): it is read again
// only when one of them changed, or after forget_checked_vector_sidecars().
void verify_vector_sidecar(const std::string& sidecar_path);

// Every sidecar is read whole at its next check; each database open calls
// this, so a file damaged in place is found at the next open whatever its
// times say.
void forget_checked_vector_sidecars() noexcept;

// What a sidecar's check was last taken on: both files' identities and the
// count of forget_checked_vector_sidecars() calls so far. While it stays
// equal, something opened from the sidecar after its check may be used
// again without another check.
struct CheckedSidecarIdentity {
  SidecarFileIdentity sidecar;
  SidecarFileIdentity check;
  std::uint64_t round = 0;
  friend bool operator==(const CheckedSidecarIdentity&, const CheckedSidecarIdentity&) = default;
};

// None when either file cannot be stat'ed.
std::optional<CheckedSidecarIdentity> checked_sidecar_identity(const std::string& sidecar_path);

}  // namespace zarn::backend::vector
