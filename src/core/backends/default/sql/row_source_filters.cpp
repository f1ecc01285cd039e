/*
 * Builds two independent pieces of SQL text for row sources: the test of a field against a
 * literal, and the column reference that stands for a variable. Both work on strings alone and
 * keep no state. The first answers with nothing when a filter cannot be pushed down, so its caller
 * must handle that case; the second always yields a reference.
 */
#include "core/backends/default/sql/row_source_filters.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/sql/quote.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::sql {

namespace {

// The stored type picks the one branch that can hold, so 5 and 'TRUE' match true, while the text
// '5' matches neither true nor false. A NULL field has type 'null', fails each typeof test and
// gives 0 rather than NULL.
std::string bool_field_test_sql(std::string_view f, bool value) {
  const char* words = value ? "('true','1')" : "('false','0')";
  const char* number_test = value ? "<> 0" : "= 0";
  return fmt::format(
      "(\n"
      "  (typeof({0}) = 'blob' AND (\n"
      "        lower(zarn_value_to_json_text({0})) IN {1}\n"
      "  ))\n"
      "  OR (typeof({0}) IN ('integer','real') AND CAST({0} AS NUMERIC) {2})\n"
      "  OR (typeof({0}) = 'text' AND lower({0}) IN {1})\n"
      ")",
      f, words, number_test);
}

bool contains(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::string> bind_field_literal_test_sql(std::optional<std::string_view> field,
                                                       const ql::PrimV& literal) {
  if (!field) return std::nullopt;
  const std::string_view f = *field;
  using Test = std::optional<std::string>;
  const auto not_pushed = [](const auto&) -> Test { return std::nullopt; };
  return std::visit(
      types::Overload{
          [&](bool b) -> Test { return bool_field_test_sql(f, b); },
          [&](std::int64_t i) -> Test { return fmt::format("CAST({} AS NUMERIC) = {}", f, i); },
          [&](double d) -> Test {
            return fmt::format("CAST({} AS REAL) = {}", f, types::float_sql_literal(d));
          },
          [&](const std::string& s) -> Test {
            return fmt::format("CAST({} AS TEXT) = {}", f, sql_quote_string(s));
          },
          [&](ql::NullV v) { return not_pushed(v); },
          [&](const std::vector<bool>& v) { return not_pushed(v); },
          [&](const std::vector<std::int64_t>& v) { return not_pushed(v); },
          [&](const std::vector<double>& v) { return not_pushed(v); },
          [&](const std::vector<std::string>& v) { return not_pushed(v); },
      },
      literal);
}

std::string optional_where_var_column_sql(std::string_view name,
                                          const std::map<std::string, std::string, std::less<>>& columns,
                                          std::span<const std::string> node_vars,
                                          std::span<const std::string> edge_vars) {
  // A mapped column is returned exactly as stored, with no b. prefix and no quoting, so map
  // entries must be complete SQL references.
  if (const auto it = columns.find(name); it != columns.end()) return it->second;
  // A name such as n__age stops here, so the map is not asked for n__age__id.
  if (name.find("__") != std::string_view::npos) return "b." + requote_ident(name);
  const std::string id_column = fmt::format("{}__id", name);
  if (const auto it = columns.find(id_column); it != columns.end()) return it->second;
  // For a node variable n without a map entry this gives the column n__id of b, not a column n.
  if (contains(node_vars, name) || contains(edge_vars, name)) return "b." + requote_ident(id_column);
  return "b." + requote_ident(name);
}

}  // namespace zarn::sql
