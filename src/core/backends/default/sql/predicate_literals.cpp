/*
 * Renders one literal as SQL text in two forms: a test that a property row equals it, and a bare
 * value expression. Both dispatch on the type held in the variant, with booleans going through
 * stored_bool_literal and strings through sql_quote_string, so the two forms spell those values
 * alike. List types are caught by a concept-constrained overload that throws before any SQL is
 * returned.
 */
#include "core/backends/default/sql/predicate_literals.h"

#include <fmt/format.h>

#include <cmath>
#include <concepts>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/stored_value_tests.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::sql {

namespace {

// Shortest round-trip digits without exponent and without a forced decimal
// (2.0 is "2"); SQL has no literal for the non-finite values, so those take
// float_sql_literal's expressions instead of bare words.
std::string plain_float_text(double value) {
  if (!std::isfinite(value)) return types::float_sql_literal(value);
  std::string out;
  types::append_display_float(out, value);
  return out;
}

// The four typed list literals.
template <class T>
concept ListLiteral = std::same_as<T, std::vector<typename T::value_type>>;

}  // namespace

std::string pattern_prop_literal_sql(std::string_view alias, const ql::PrimV& literal) {
  return std::visit(
      types::Overload{
          [](ql::NullV) { return std::string("0=1"); },
          [&](bool b) { return bool_value_eq_sql(alias, stored_bool_literal(b)); },
          [&](std::int64_t i) {
            return numeric_value_cmp_sql(alias, "=", fmt::format("CAST({} AS NUMERIC)", i));
          },
          [&](double d) {
            // A double goes through the same cast as an integer. With plain_float_text writing 2.0
            // as "2", the literals 2 and 2.0 both give CAST(2 AS NUMERIC) and so the same test.
            return numeric_value_cmp_sql(alias, "=", fmt::format("CAST({} AS NUMERIC)", plain_float_text(d)));
          },
          [&](const std::string& s) { return text_value_eq_sql(alias, sql_quote_string(s)); },
          [](const ListLiteral auto&) -> std::string {
            throw invalid_query("pattern predicate property values must be scalar literals");
          },
      },
      literal);
}

std::string existential_literal_sql(const ql::PrimV& literal) {
  // The result is an operand, not a condition, so null becomes NULL here instead of the "0=1" of
  // the pattern form. The surrounding SQL then applies its own null rules.
  return std::visit(
      types::Overload{
          [](ql::NullV) { return std::string("NULL"); },
          [](bool b) { return stored_bool_literal(b); },
          [](std::int64_t i) { return std::to_string(i); },
          [](double d) { return plain_float_text(d); },
          [](const std::string& s) { return sql_quote_string(s); },
          [](const ListLiteral auto&) -> std::string {
            throw invalid_query("existential subquery WHERE currently supports scalar literals only");
          },
      },
      literal);
}

}  // namespace zarn::sql
