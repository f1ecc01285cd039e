#pragma once
// SQL of the items of a RETURN that stands alone (no MATCH): one SELECT
// without FROM. There are no rows, so graph values are refused; list
// comprehensions are evaluated in SQL over json_each, the comprehension
// variable reading the current array element.
//
// Refusals are internal errors that end the statement; the caller validates
// the items first and reports its own errors for graph values.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/ir/ir_expr.h"

namespace zarn::sql::read {

// Comprehension variables in scope, innermost last: (name, json_each row alias).
using ComprehensionScope = std::vector<std::pair<std::string, std::string>>;

// The item expression, with no comprehension variable in scope.
std::string return_only_expr_sql(const engine::ir::IRExpr& expr);
std::string return_only_scalar_expr_sql(const engine::ir::IRExpr& expr, ComprehensionScope& scope);
// A constant: NULL, X'01' / X'00', numbers and texts as SQL literals, lists
// as JSON-backed values.
std::string return_only_literal_sql(const ql::PrimV& literal);
// The expression as an element of json_array / json_object.
std::string return_only_json_expr_sql(const engine::ir::IRExpr& expr, ComprehensionScope& scope);
// The same for an expression built of constants only; anything else is refused.
std::string return_only_const_json_sql(const engine::ir::IRExpr& expr);

// [x IN source WHERE condition | transform] as a JSON-backed list built over
// json_each; render writes the parts, with x in `scope` (as the json_each row
// alias "__lc<depth>") while it writes the condition and the transform.
std::string comprehension_list_sql(const engine::ir::IRExpr::ListComprehension& comprehension,
                                   ComprehensionScope& scope,
                                   const std::function<std::string(const engine::ir::IRExpr&)>& render);
// The same from its parts, written with x read from the json_each row
// `alias` (a name of letters, digits and underscores): the source as JSON
// text, the element, and the condition (empty for none). NULL for a source
// that is no list. Each element is computed in a subquery of its own: an
// aggregate whose argument read only the outer row would belong to the
// outer query.
std::string comprehension_list_of_parts_sql(std::string_view source, std::string_view alias, std::string_view element,
                                            std::string_view condition);
// size([x IN source WHERE condition]) as the count of the elements that
// pass (json_each row alias "__lcc<depth>"), with no list built; also when
// the transform is x itself. None for any other transform.
std::optional<std::string> comprehension_count_sql(
    const engine::ir::IRExpr::ListComprehension& comprehension, ComprehensionScope& scope,
    const std::function<std::string(const engine::ir::IRExpr&)>& render);
// The comprehension variable `name` (its element, or member `field` of it),
// searched innermost first; nothing when no comprehension binds it.
std::optional<std::string> comprehension_var_sql(const ComprehensionScope& scope, std::string_view name,
                                                 std::string_view field);

}  // namespace zarn::sql::read
