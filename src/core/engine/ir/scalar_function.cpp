/*
 * Maps scalar function names to their enum value and argument count, and enum values back to
 * names. One constant table, scanned from the top, serves both directions, so a row added there
 * can at once be found by name and printed. Functions without a row are known only to ir_name,
 * which spells them out itself; find_scalar_function gives none for them, and its caller has to
 * handle that.
 */
#include "core/engine/ir/scalar_function.h"

#include "core/engine/ir/internal_names.h"

namespace zarn::engine::ir {

namespace {

// startNode and endNode are absent: they take a relationship variable, which
// each context resolves itself. So is sign, whose lowering has a message of
// its own, and id, which each context resolves as it does startNode.
constexpr ScalarFunctionInfo kScalarFunctionTable[] = {
    {ScalarFunction::ToUpper, "toUpper", 1},
    {ScalarFunction::LTrim, "ltrim", 1},
    {ScalarFunction::RTrim, "rtrim", 1},
    {ScalarFunction::Replace, "replace", 3},
    {ScalarFunction::Left, "left", 2},
    {ScalarFunction::Right, "right", 2},
    {ScalarFunction::Length, "length", 1},
    {ScalarFunction::Floor, "floor", 1},
    {ScalarFunction::Exp, "exp", 1},
    {ScalarFunction::Log, "log", 1},
    {ScalarFunction::Log10, "log10", 1},
    {ScalarFunction::E, "e", 0},
    {ScalarFunction::Pi, "pi", 0},
    {ScalarFunction::Sin, "sin", 1},
    {ScalarFunction::Cos, "cos", 1},
    {ScalarFunction::Tan, "tan", 1},
    {ScalarFunction::Cot, "cot", 1},
    {ScalarFunction::Asin, "asin", 1},
    {ScalarFunction::Acos, "acos", 1},
    {ScalarFunction::Atan, "atan", 1},
    {ScalarFunction::Atan2, "atan2", 2},
    {ScalarFunction::Haversin, "haversin", 1},
    {ScalarFunction::Degrees, "degrees", 1},
    {ScalarFunction::Radians, "radians", 1},
    {ScalarFunction::ToStringOrNull, "toStringOrNull", 1},
    {ScalarFunction::ToIntegerOrNull, "toIntegerOrNull", 1},
    {ScalarFunction::ToFloatOrNull, "toFloatOrNull", 1},
    {ScalarFunction::ToBooleanOrNull, "toBooleanOrNull", 1},
    {ScalarFunction::Timestamp, "timestamp", 0},
    {ScalarFunction::RandomUuid, "randomUUID", 0},
};

}  // namespace

// Returns a copy of the row, so "TOUPPER" gives ToUpper, the spelling "toUpper" and a count of 1.
// The count is only reported here; comparing it with the arguments of a call is left to the
// caller.
std::optional<ScalarFunctionInfo> find_scalar_function(std::string_view name) noexcept {
  for (const ScalarFunctionInfo& info : kScalarFunctionTable) {
    if (ascii_iequals(name, info.name)) return info;
  }
  return std::nullopt;
}

// The branches cover the functions that have no table row. The views point at string literals, so
// they stay valid for the whole run.
std::string_view ir_name(ScalarFunction function) noexcept {
  if (function == ScalarFunction::StartNode) return "startNode";
  if (function == ScalarFunction::EndNode) return "endNode";
  if (function == ScalarFunction::StartNodeIdOf) return "startNodeId";
  if (function == ScalarFunction::EndNodeIdOf) return "endNodeId";
  if (function == ScalarFunction::Sign) return "sign";
  if (function == ScalarFunction::EntityId) return "id";
  if (function == ScalarFunction::EntityProperties) return "properties";
  for (const ScalarFunctionInfo& info : kScalarFunctionTable) {
    if (info.function == function) return info.name;
  }
  // Reached only by a value with neither a branch nor a row: a new enumerator needs one of the
  // two, or its name comes out empty.
  return {};
}

}  // namespace zarn::engine::ir
