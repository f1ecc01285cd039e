#pragma once
// The SQL of a plain scalar function call (IRExprT::Call): the registered
// SQL function the function names, over the rendered arguments.

#include <string>
#include <vector>

#include "core/engine/ir/scalar_function.h"

namespace zarn::sql {

// `args` are SQL expressions, one per argument the function takes.
std::string scalar_call_sql(engine::ir::ScalarFunction function, const std::vector<std::string>& args);

}  // namespace zarn::sql
