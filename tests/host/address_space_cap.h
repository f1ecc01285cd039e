#pragma once
// A cap on the address space of the process, for tests of how the library
// meets failing allocations: only in a child process, and only where no
// sanitizer runtime needs the address space for itself.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "sanitizer_build.h"

namespace zarn_test {

inline constexpr bool kAddressSpaceCanBeCapped = !kUnderSanitizer;

// The process's address space now, in bytes; 0 when unknown.
inline unsigned long long address_space_in_use() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  return read ? pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) : 0;
}

// Lets the process map `extra` bytes more than it has mapped now (0: no
// cap). The hard limit stays, so the cap can be lifted again.
inline bool cap_address_space(unsigned long long extra) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = extra == 0 ? limit.rlim_max : address_space_in_use() + extra;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace zarn_test
