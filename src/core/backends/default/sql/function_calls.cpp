/*
 * Builds the SQL text of function calls and runs nothing itself. Each builder takes finished SQL
 * expressions and returns a larger one, so results can be nested as arguments of further builders.
 * Operands are pasted in as they are, and only the fixed texts of checked_argument_sql are quoted
 * as string literals.
 */
#include "core/backends/default/sql/function_calls.h"

#include <fmt/format.h>

#include "core/backends/default/sql/quote.h"

namespace zarn::sql {

namespace {

std::string call_sql(std::string_view function, std::string_view x) {
  return fmt::format("{}({})", function, x);
}

}  // namespace

std::string cypher_size_sql(std::string_view x) { return call_sql("zarn_cypher_size", x); }
std::string cypher_reverse_sql(std::string_view x) { return call_sql("zarn_cypher_reverse", x); }
std::string cypher_sort_key_sql(std::string_view x) { return call_sql("zarn_cypher_sort_key", x); }
std::string cypher_to_boolean_sql(std::string_view x) { return call_sql("zarn_cypher_to_boolean", x); }
std::string cypher_to_integer_sql(std::string_view x) { return call_sql("zarn_cypher_to_integer", x); }
std::string cypher_to_float_sql(std::string_view x) { return call_sql("zarn_cypher_to_float", x); }
std::string cypher_to_string_sql(std::string_view x) { return call_sql("zarn_cypher_to_string", x); }
std::string cypher_all_sql(std::string_view x) { return call_sql("zarn_cypher_all", x); }
std::string cypher_any_sql(std::string_view x) { return call_sql("zarn_cypher_any", x); }
std::string cypher_single_sql(std::string_view x) { return call_sql("zarn_cypher_single", x); }

std::string value_to_json_text_sql(std::string_view x) { return call_sql("zarn_value_to_json_text", x); }

std::string value_to_display_text_sql(std::string_view x) {
  return call_sql("zarn_value_to_display_text", x);
}

std::string value_to_json_text_paren_sql(std::string_view x) {
  return value_to_json_text_sql(fmt::format("({})", x));
}

std::string checked_argument_sql(std::string_view x, std::string_view kind, std::string_view what) {
  return fmt::format("zarn_cypher_checked_argument(({}), {}, {})", x, sql_quote_string(kind), sql_quote_string(what));
}

// The value is first made JSON text, then json() marks it as JSON. Without that mark json_array or
// json_object would embed the text as a quoted string.
std::string json_sql(std::string_view x) { return call_sql("json", value_to_json_text_sql(x)); }

// Rows (a, 1) and (b, 2) give {"a":1,"b":2}. With no rows group_concat is NULL, so COALESCE
// supplies the empty text and the result is {}. A row whose JSON text is NULL is left out, as
// group_concat skips NULL. The doubled braces are fmt's escape for single ones.
std::string json_group_object_sql(std::string_view key, std::string_view value_json) {
  return fmt::format("json('{{' || COALESCE(group_concat(json_quote({}) || ':' || json({}), ','), '') || '}}')", key,
                     value_json);
}

std::string cypher_substring_sql(std::string_view s, std::string_view start,
                                 std::optional<std::string_view> length) {
  if (!length) return fmt::format("zarn_cypher_substring(({}), ({}))", s, start);
  return fmt::format("zarn_cypher_substring(({}), ({}), ({}))", s, start, *length);
}

// The flags tell a missing bound from one that evaluates to NULL, since both arrive as NULL. A
// lower bound of 1 with no upper bound ends in "(1), (NULL), 1, 0)".
std::string cypher_list_slice_sql(std::string_view list, std::optional<std::string_view> from,
                                  std::optional<std::string_view> to) {
  return fmt::format("zarn_cypher_list_slice(({}), ({}), ({}), {}, {})", list, from.value_or("NULL"),
                     to.value_or("NULL"), from ? 1 : 0, to ? 1 : 0);
}

std::string trim_sql(std::string_view x) { return call_sql("zarn_cypher_trim", x); }

std::string lower_sql(std::string_view x) { return call_sql("zarn_cypher_to_lower", x); }

// The mask clears the sign and the high bits of random(), leaving 0 to 2^53 - 1. The divisor must
// stay a REAL: integer division would give 0 every time.
std::string cypher_rand_sql() { return "((random() & 9007199254740991) / 9007199254740992.0)"; }

}  // namespace zarn::sql
