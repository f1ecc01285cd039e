/*
 * Reduces a stat of a path, links followed, to a value that can be compared later; a failed stat
 * of whatever cause gives none.
 */
#include "core/backends/default/vector/sidecar_file_identity.h"

#include <sys/stat.h>

#include <ctime>

namespace zarn::backend::vector {

std::optional<SidecarFileIdentity> sidecar_file_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // 2 s and 5 ns become 2000000005, so two writes within one second can still differ.
  const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return SidecarFileIdentity{info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

}  // namespace zarn::backend::vector
