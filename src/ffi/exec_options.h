#pragma once
// The C options record as the handle layer's ExecOptions.

#include "base/engine_error.h"
#include "core/statement_stream.h"
#include "ffi/query_params_handle.h"
#include "zarn.h"

namespace zarn::ffi {

inline ExecOptions exec_options_arg(const zarn_exec_options* options) {
  ExecOptions out;
  if (options == nullptr) return out;
  if (options->has_value != 0) out.row_limit = options->value;
  // The statement shares the handle's map; later setters copy it first.
  if (options->params != nullptr) out.params = options->params->rep;
  return out;
}

}  // namespace zarn::ffi
