#pragma once
// A function call that is a whole RETURN or WITH item, lowered through the
// registry: an aggregate entry builds an Agg item; a scalar entry may build
// the item itself; otherwise the call lowers as an ordinary expression into
// a Scalar item. Failures are EngineError InvalidQuery:
//   "DISTINCT is only supported for aggregate functions: {}"
//   the message of the function's own hook, such as "type(): n is not an
//   edge variable"
//   "Scalar function produced no ReturnItem: {}({})"
//   "Unknown function in RETURN: {}({})"

#include <optional>
#include <string>

#include "base/engine_error.h"
#include "core/engine/ir/function_registry.h"

namespace zarn::engine::ir {

// `alias` is the AS name if one was written; `column` names a Scalar item
// when none was.
ReturnItem lower_function_item(const ql::FunctionE& call, const FunctionCallContext& ctx,
                               const std::optional<std::string>& alias, const std::string& column);

}  // namespace zarn::engine::ir
