#pragma once
// The rows of an UNWIND whose list is known while planning: a literal list
// (its elements constants, lists or maps of constants) or a range() with
// constant bounds. Each becomes one parenthesised table expression with the
// columns "__ord" (the element's position, from 0) and value, so the binds
// rows can be numbered in list order. Values follow the binds conventions:
// booleans X'01'/X'00', numbers and texts plain, nested lists and maps
// JSON-backed (tag 0x03), typed constant lists their stored form.

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ir/ir_expr.h"

namespace zarn::staged {

// The JSON string literal of `text`: quote and backslash escaped, \b \f \n
// \r \t, every other control character as \u00XX (upper-case hex), the
// rest copied unchanged.
std::string json_escape_text(std::string_view text);

// The JSON text of a constant, list or map, without spaces; a temporal
// value is its runtime JSON object. Throws InvalidQuery "unsupported Stage3
// shape: non-finite float literal" for NaN or an infinity, and a shape error
// for a non-constant element.
std::string literal_json_text(const engine::ir::ResolvedIRExpr& expr);

// The SQL value of one constant element of an UNWIND list. Throws a shape
// error for an element that is not a constant, list or map.
std::string unwind_literal_sql(const engine::ir::ResolvedIRExpr& expr);

// The row set of an UNWIND over a constant list or a constant range(), or
// none when the list depends on the row. An arithmetic progression of
// integers (two or more) and a range are one recursive "__range" CTE;
// other lists are UNION ALL rows; no element gives no row.
std::optional<std::string> static_unwind_source_sql(const engine::ir::ResolvedIRExpr& expr);

}  // namespace zarn::staged
