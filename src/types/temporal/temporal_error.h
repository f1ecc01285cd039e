#pragma once
// The failure of a temporal operation. It is an invalid-query error whose
// message() is the bare reason ("invalid calendar date"): the storage codec
// wraps that reason as an invalid temporal value, the SQL functions report it
// as it is, and constant folding lets the error end the lowering.

#include <string>
#include <utility>

#include "core/engine_error.h"

namespace zarn::types {

class TemporalError : public EngineError {
 public:
  explicit TemporalError(std::string message)
      : EngineError(ErrorKind::InvalidQuery, std::move(message)) {}
};

}  // namespace zarn::types
