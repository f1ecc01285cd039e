#pragma once
// Shared helpers of the temporal tests.

#include <string>

#include "base/engine_error.h"

namespace zarn::types::testing {

// The reason a call failed with, or "<no error>".
template <class F>
std::string failure_of(F&& f) {
  try {
    f();
    return "<no error>";
  } catch (const EngineError& e) {
    return e.message();
  }
}

}  // namespace zarn::types::testing
