/*
 * Maps filter operators to SQL tokens, comparison expressions and string tests. Equality and
 * inequality go to helpers of their own, while the four ordered comparisons share one helper that
 * takes the token from prop_op_sql.
 */
#include "core/backends/default/sql/prop_op_sql.h"

#include "core/backends/default/sql/expect.h"

namespace zarn::sql {

std::string_view prop_op_sql(engine::ir::PropOp op) {
  using P = engine::ir::PropOp;
  switch (op) {
    case P::Eq: return "=";
    case P::Ne: return "<>";
    case P::Lt: return "<";
    case P::Lte: return "<=";
    case P::Gt: return ">";
    case P::Gte: return ">=";
    // An operator outside Eq to Gte, such as StartsWith, has no token and ends in
    // fail_expectation.
    default: break;
  }
  fail_expectation("internal error: entered unreachable code");
}

std::string cypher_compare_sql(std::string_view l, engine::ir::PropOp op, std::string_view r) {
  if (op == engine::ir::PropOp::Eq) return cypher_eq_sql(l, r);
  if (op == engine::ir::PropOp::Ne) return cypher_ne_sql(l, r);
  return cypher_ordered_cmp_sql(l, prop_op_sql(op), r);
}

// likelihood() returns its first argument unchanged, so the 0.9 steers the query planner and not
// the result.
std::string broad_test_sql(std::string_view test) { return "likelihood(" + std::string(test) + ", 0.9)"; }

StringPredicate string_predicate(engine::ir::PropOp op) {
  using P = engine::ir::PropOp;
  return op == P::StartsWith ? StringPredicate::StartsWith
         : op == P::EndsWith ? StringPredicate::EndsWith
                             : StringPredicate::Contains;
}

}  // namespace zarn::sql
