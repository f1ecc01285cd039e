#pragma once
// What a stat tells of one sidecar file; equal only while the file is
// unchanged (a rewrite in place shows in the times, a replacement in the
// inode).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zarn::backend::vector {

struct SidecarFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t length = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const SidecarFileIdentity&, const SidecarFileIdentity&) = default;
};

// None when the file cannot be stat'ed.
std::optional<SidecarFileIdentity> sidecar_file_identity(const std::string& path);

}  // namespace zarn::backend::vector
