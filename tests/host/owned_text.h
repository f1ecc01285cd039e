#pragma once
// Texts the library allocates for the host (error messages), read and freed.

#include <string>

#include "zarn.h"

namespace zarn_test {

// The text `err` holds ("" for none); frees it with zarn_string_free.
inline std::string take(char* err) {
  std::string out = err == nullptr ? "" : err;
  zarn_string_free(err);
  return out;
}

}  // namespace zarn_test
