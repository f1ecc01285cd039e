#pragma once
// The plain scalar functions: calls whose value depends only on their
// argument values, so that every context lowers them the same way, into
// IRExprT::Call. Each has a fixed name and argument count here; what runs
// is chosen by the SQL writers from the function alone, never from query
// text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zarn::engine::ir {

enum class ScalarFunction : std::uint8_t {
  ToUpper, LTrim, RTrim, Replace, Left, Right, Length,
  Floor, Exp, Log, Log10, E, Pi, Sin, Cos, Tan, Cot, Asin, Acos, Atan, Atan2, Haversin, Degrees, Radians,
  ToStringOrNull, ToIntegerOrNull, ToFloatOrNull, ToBooleanOrNull,
  Timestamp, RandomUuid,
  // The node value at an end of a relationship; the argument is the end's id.
  StartNode, EndNode,
  // The id of the node at an end of the relationship a value holds.
  StartNodeIdOf, EndNodeIdOf,
  // sign(x): null for null, else 1, -1 or 0 as x compares with 0.
  Sign,
  // id(x) of a value that holds a node or relationship (an unwound list
  // element, a list item); a graph variable's id is read from its row.
  EntityId,
  // properties(x) of a value: the properties of the node or relationship it
  // holds, or the map itself; a graph variable's are read from its row.
  EntityProperties,
};

struct ScalarFunctionInfo {
  ScalarFunction function;
  std::string_view name;  // as users write it; looked up ignoring ASCII case
  std::size_t arg_count;
};

// The function written `name` (ASCII case ignored), or none.
std::optional<ScalarFunctionInfo> find_scalar_function(std::string_view name) noexcept;

// The name users write, e.g. "toUpper".
std::string_view ir_name(ScalarFunction function) noexcept;

}  // namespace zarn::engine::ir
