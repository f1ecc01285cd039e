/*
 * Writes scalar expressions over symbolic variables, which are read by name as quoted columns. The
 * shared ScalarSqlWriter does the walk under a route that nests operators, and the overrides here
 * settle how a variable, a row's field and a graph value are spelled.
 */
#include "core/backends/default/sql/outer_scalar_sql.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/scalar_sql_writer.h"

namespace zarn::sql {

namespace outer_scalar_detail {

// Each operator over its operands' own SQL: a + b + c nests.
constexpr ScalarRoute kOuterRoute{
    .pattern_count_refusal = "outer_scalar_expr_sql: pattern counts require a graph row source",
    .list_comprehension_refusal = "outer_scalar_expr_sql: list comprehensions should be routed to the staged pipeline",
    .runtime_ref_refusal = kRuntimeRefsStagedOnly,
    .nest_operators = true,
};

class OuterScalarWriter final : public ScalarSqlWriter<engine::ir::SymbolicVar> {
 public:
  OuterScalarWriter() : ScalarSqlWriter(kOuterRoute) {}

 protected:
  std::string var_sql(const std::string& name) override { return quote_ident(name); }
  // The alias is quoted as a column, but the field is a string literal, because it is a key looked
  // up inside that column's value.
  std::string row_field_sql(const std::string& alias, const std::string& field) override {
    return dynamic_property_access_sql(quote_ident(alias), sql_quote_string(field));
  }
  // A graph value becomes SQL NULL instead of an error.
  std::string graph_sql(const Selector&) override { return "NULL"; }
};

}  // namespace outer_scalar_detail

std::string outer_scalar_expr_sql(const engine::ir::IRExpr& expr) {
  return outer_scalar_detail::OuterScalarWriter().sql(expr);
}

}  // namespace zarn::sql
