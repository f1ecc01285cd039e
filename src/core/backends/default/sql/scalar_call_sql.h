#pragma once
// The SQL of a plain scalar function call (IRExprT::Call): the registered
// SQL function the function names, over the rendered arguments.

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/scalar_function.h"

namespace zarn::sql {

// `args` are SQL expressions, one per argument the function takes.
std::string scalar_call_sql(engine::ir::ScalarFunction function, const std::vector<std::string>& args);

// properties(x) of a value: the properties of the node or relationship it
// holds (key names read from `key_table`), the map itself, or NULL.
std::string properties_of_value_sql(std::string_view value, std::string_view key_table);

}  // namespace zarn::sql
