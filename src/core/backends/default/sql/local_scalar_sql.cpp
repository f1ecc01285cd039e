/*
 * Writes the SQL of a value computed within one pattern element by giving the shared
 * ScalarSqlWriter a route of its own and overriding the cases that need the whole row. Variables,
 * graph values, comparisons and boolean operators end in fail_expectation; the remaining binary
 * operators go to flattened_binary_sql.
 */
#include "core/backends/default/sql/local_scalar_sql.h"

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/scalar_sql_writer.h"

namespace zarn::sql {

namespace local_scalar_detail {

using engine::ir::IRBinOp;

// A filter of one pattern element reads its own columns only.
constexpr ScalarRoute kLocalRoute{
    .pattern_count_refusal = "expr_sql_local_scalar: pattern counts require a graph row source",
    .list_comprehension_refusal = "expr_sql_local_scalar: list comprehensions are not supported in local Expr",
    .runtime_ref_refusal = kRuntimeRefsStagedOnly,
    .coalesce = "COALESCE",
    .null_test = NullTestSpelling::CaseBlob,
};

class LocalScalarWriter final : public ScalarSqlWriter<engine::ir::ResolvedVar> {
 public:
  LocalScalarWriter() : ScalarSqlWriter(kLocalRoute) {}

 protected:
  // fail_expectation must not return, here or in the overrides below, since no value follows it.
  std::string var_sql(const engine::ir::Slot&) override {
    fail_expectation("a value computed within one pattern element reads a variable of the row");
  }
  std::string graph_sql(const Selector&) override {
    fail_expectation("a value computed within one pattern element reads a graph variable");
  }
  std::string binary_sql(const Expr::Binary& binary) override {
    switch (binary.op) {
      // These belong to the predicate around the value. A new comparison operator must be listed
      // here, or it would reach the default and be written as SQL.
      case IRBinOp::Eq: case IRBinOp::Ne: case IRBinOp::Lt: case IRBinOp::Lte: case IRBinOp::Gt:
      case IRBinOp::Gte: case IRBinOp::In: case IRBinOp::And: case IRBinOp::Or: case IRBinOp::Xor:
        fail_expectation("a value computed within one pattern element holds a comparison or a boolean operator");
      default: return flattened_binary_sql(binary);
    }
  }
};

}  // namespace local_scalar_detail

std::string expr_sql_local_scalar(const engine::ir::ResolvedIRExpr& expr) {
  return local_scalar_detail::LocalScalarWriter().sql(expr);
}

}  // namespace zarn::sql
