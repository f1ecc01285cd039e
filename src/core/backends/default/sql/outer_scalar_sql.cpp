#include "core/backends/default/sql/outer_scalar_sql.h"

#include <fmt/format.h>

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/scalar_sql_writer.h"

namespace zarn::sql {

namespace outer_scalar_detail {

class OuterScalarWriter final : public ScalarSqlWriter<engine::ir::SymbolicVar> {
 protected:
  std::string var_sql(const std::string& name) override { return quote_ident(name); }
  std::string row_field_sql(const std::string& alias, const std::string& field) override {
    return dynamic_property_access_sql(quote_ident(alias), sql_quote_string(field));
  }
  std::string graph_sql(const Selector&) override { return "NULL"; }
  std::string runtime_ref_sql(engine::ir::IRExprKind, const std::string&) override { refuse_runtime_ref(); }
  std::string runtime_nan_sql() override { refuse_runtime_ref(); }
  std::string pattern_count_sql(const engine::ir::IRExistsPattern&) override {
    fail_expectation("outer_scalar_expr_sql: pattern counts require a graph row source");
  }
  std::string list_comprehension_sql(const Expr::ListComprehension&) override {
    fail_expectation("outer_scalar_expr_sql: list comprehensions should be routed to the staged pipeline");
  }
  std::string element_sql(const Expr& item) override { return computed_element_sql(item); }
  // Each operator on its own operands: a + b + c nests.
  std::string binary_sql(const Expr::Binary& binary) override {
    return binary_operator_sql(binary.op, sql(*binary.left), sql(*binary.right));
  }

 private:
  [[noreturn]] static void refuse_runtime_ref() {
    fail_expectation("runtime refs are only supported in the staged hybrid pipeline");
  }
};

}  // namespace outer_scalar_detail

std::string outer_scalar_expr_sql(const engine::ir::IRExpr& expr) {
  return outer_scalar_detail::OuterScalarWriter().sql(expr);
}

}  // namespace zarn::sql
