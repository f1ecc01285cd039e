#pragma once
// The check file beside a vector sidecar ("<sidecar>.check"): the sidecar's
// length and a hash of its bytes, written when the sidecar is saved. A
// sidecar is read only while its check holds, so a changed or cut file is
// rebuilt instead of searched.

#include <string>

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

}  // namespace zarn::backend::vector
