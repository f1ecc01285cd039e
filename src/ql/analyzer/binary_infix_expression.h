#pragma once
// The two-operand operators: operand checks (collected as type mismatches,
// which are warnings), the result type, folding of known constants (whose
// integer errors, division by zero and overflow, fail the statement), and
// comparison chains.

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"

namespace zarn::ql {

constexpr bool is_chainable(InfixOperator op) noexcept {
  return op >= InfixOperator::Equal && op <= InfixOperator::GreaterThanOrEqual;
}

// The result type of `left op right`; `at` is the operation's locator (the
// context of mismatches and the location of folding errors).
AnalysisType infix_result_type(AnalysisContext& ctx, InfixOperator op, const AnalyzedExpr& left,
                               const AnalyzedExpr& right, const SourceLocator& at);

// An infix operation, or a comparison chain (a < b <= c) as the AND of its
// links. Operator chains that the grammar folds to the left (1 + 2 + ... + n)
// are walked down their left spine in a loop, so their length costs no stack.
Analysis<AnalyzedExpr> analyze_infix(AnalysisContext& ctx, const InfixOperation& root);

// The expression the operator builds over its two operands.
Expression infix_expression(InfixOperator op, Expression left, Expression right);

}  // namespace zarn::ql
