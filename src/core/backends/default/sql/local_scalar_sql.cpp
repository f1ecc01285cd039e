#include "core/backends/default/sql/local_scalar_sql.h"

#include <fmt/format.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/engine/ir/ir_debug.h"

namespace zarn::sql {

namespace local_scalar_detail {

using engine::ir::IRBinOp;

class LocalScalarWriter final : public ScalarSqlWriter<engine::ir::ResolvedVar> {
 protected:
  std::string var_sql(const engine::ir::Slot& slot) override {
    fail_expectation(fmt::format("expr_sql_local_scalar: scalar Var({}) not supported in local Expr", slot));
  }
  std::string graph_sql(const Selector& selector) override {
    fail_expectation(fmt::format("expr_sql_local_scalar: Graph({}) not allowed in local Expr",
                                 engine::ir::debug_text(selector)));
  }
  std::string runtime_ref_sql(engine::ir::IRExprKind, const engine::ir::Slot&) override { refuse_runtime_ref(); }
  std::string runtime_nan_sql() override { refuse_runtime_ref(); }
  std::string pattern_count_sql(const engine::ir::ResolvedIRExistsPattern&) override {
    fail_expectation("expr_sql_local_scalar: pattern counts require a graph row source");
  }
  std::string list_comprehension_sql(const Expr::ListComprehension&) override {
    fail_expectation("expr_sql_local_scalar: list comprehensions are not supported in local Expr");
  }
  std::string element_sql(const Expr& item) override { return computed_element_sql(item); }
  std::string binary_sql(const Expr::Binary& binary) override {
    switch (binary.op) {
      case IRBinOp::Eq: case IRBinOp::Ne: case IRBinOp::Lt: case IRBinOp::Lte: case IRBinOp::Gt:
      case IRBinOp::Gte: case IRBinOp::In: case IRBinOp::And: case IRBinOp::Or: case IRBinOp::Xor:
        fail_expectation(
            fmt::format("expr_sql_local_scalar: unsupported binop {}", engine::ir::ir_name(binary.op)));
      default: return flattened_binary_sql(binary);
    }
  }
  std::string if_null_sql(std::string_view a, std::string_view b) override {
    return fmt::format("COALESCE({}, {})", a, b);
  }
  std::string null_test_sql(std::string_view x, bool is_null) override {
    return fmt::format("(CASE WHEN ({}) {} THEN {} ELSE {} END)", x, is_null ? "IS NULL" : "IS NOT NULL",
                       stored_bool_literal(true), stored_bool_literal(false));
  }

 private:
  [[noreturn]] static void refuse_runtime_ref() {
    fail_expectation("runtime refs are only supported in the staged hybrid pipeline");
  }
};

}  // namespace local_scalar_detail

std::string expr_sql_local_scalar(const engine::ir::ResolvedIRExpr& expr) {
  return local_scalar_detail::LocalScalarWriter().sql(expr);
}

}  // namespace zarn::sql
