// Infix operations and comparison chains.

#include "ql/analyzer/binary_infix_expression.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "ql/analyzer/expression_analysis.h"

namespace zarn::ql {
namespace {

// The variable that holds the inner operands of a comparison chain that must
// be evaluated once; names starting with "__" are the engine's own.
constexpr std::string_view kChainVariable = "__zarn_chain";

Box<Expression> box_operand(Expression e) { return Box<Expression>(std::move(e)); }
Expression literal_expr(PrimV v) { return Expression(std::move(v)); }
SourceLocator infix_locator(LocatorKind kind, TokenSpan span) { return SourceLocator{kind, span}; }

const InfixOperation* as_infix(const ParseExpr& e) { return std::get_if<InfixOperation>(&e.node); }

// A chainable operation whose left operand is one too: a < b <= c.
bool is_chain(const InfixOperation& op) {
  const InfixOperation* left = as_infix(*op.left);
  return is_chainable(op.op) && left != nullptr && is_chainable(left->op);
}

// Inner chain operands that may be written twice without changing what the
// query does: constants, variables, parameters and their properties.
bool is_duplicable(const Expression& e) {
  switch (e.kind()) {
    case ExpressionKind::ValueE:
    case ExpressionKind::VarE:
    case ExpressionKind::ParameterE:
      return true;
    case ExpressionKind::GeneralOpE: {
      const auto* access = std::get_if<PropertyAccess>(&std::get<GeneralExpr>(e.node));
      return access != nullptr && (access->base->kind() == ExpressionKind::VarE ||
                                    access->base->kind() == ExpressionKind::ParameterE);
    }
    default:
      return false;
  }
}

// a < b <= c as (a < b) AND (b <= c). An inner operand that is not
// duplicable (a < rand() < b) is evaluated once: the inner values are bound
// by a one-element list comprehension whose transform is the chain,
//   [__zarn_chain IN [[rand()]] | (a < __zarn_chain[0]) AND (__zarn_chain[0] < b)][0].
Analysis<AnalyzedExpr> analyze_chain(AnalysisContext& ctx, const InfixOperation& outer) {
  const SourceLocator at = infix_locator(LocatorKind::Infix, outer.span);
  std::vector<const ParseExpr*> operand_nodes;
  std::vector<InfixOperator> ops;
  const InfixOperation* node = &outer;
  while (true) {
    operand_nodes.push_back(&*node->right);
    ops.push_back(node->op);
    const InfixOperation* left = as_infix(*node->left);
    if (left == nullptr || !is_chainable(left->op)) {
      operand_nodes.push_back(&*node->left);
      break;
    }
    node = left;
  }
  std::reverse(operand_nodes.begin(), operand_nodes.end());
  std::reverse(ops.begin(), ops.end());

  std::vector<AnalyzedExpr> operands;
  for (const ParseExpr* e : operand_nodes) {
    ZARN_ANALYZE(analyzed, analyze_expression(ctx, *e));
    operands.push_back(std::move(analyzed));
  }
  std::optional<bool> all = true;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const AnalysisType link = infix_result_type(ctx, ops[i], operands[i], operands[i + 1], at);
    const auto* b = atomic_as<BoolType>(link);
    if (b == nullptr || !b->value) {
      all.reset();
    } else if (all) {
      all = *all && *b->value;
    }
  }

  std::vector<Expression> bound;
  std::vector<Expression> refs;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const bool inner = i > 0 && i + 1 < operands.size();
    if (inner && !is_duplicable(operands[i].expr)) {
      refs.push_back(
          GeneralExpr(ListAccess{box_operand(VarE{std::string(kChainVariable)}),
                                 box_operand(literal_expr(PrimV(static_cast<std::int64_t>(bound.size()))))}));
      bound.push_back(std::move(operands[i].expr));
    } else {
      refs.push_back(std::move(operands[i].expr));
    }
  }
  std::optional<Expression> chain;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    Expression link = infix_expression(ops[i], refs[i], refs[i + 1]);
    chain = chain
                ? Expression(BooleanExpr{BooleanOp::And, box_operand(std::move(*chain)), box_operand(std::move(link))})
                : std::move(link);
  }
  if (bound.empty()) return AnalyzedExpr{bool_type(all), at, std::move(*chain)};
  std::vector<Expression> once;
  once.push_back(ListV{std::move(bound)});
  Expression comprehension =
      ListComprehension{ComprehensionIterator{std::string(kChainVariable), box_operand(ListV{std::move(once)})},
                        std::nullopt, box_operand(std::move(*chain))};
  return AnalyzedExpr{bool_type(all), at,
                      GeneralExpr(ListAccess{box_operand(std::move(comprehension)),
                                             box_operand(literal_expr(PrimV(std::int64_t{0})))})};
}

}  // namespace

Analysis<AnalyzedExpr> analyze_infix(AnalysisContext& ctx, const InfixOperation& root) {
  std::vector<const InfixOperation*> spine{&root};
  while (!is_chain(*spine.back())) {
    const InfixOperation* left = as_infix(*spine.back()->left);
    if (left == nullptr) break;
    spine.push_back(left);
  }
  std::optional<AnalyzedExpr> result;
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const InfixOperation& op = **it;
    if (!result && is_chain(op)) {
      ZARN_ANALYZE(chain, analyze_chain(ctx, op));
      result = std::move(chain);
      continue;
    }
    AnalyzedExpr left;
    if (result) {
      left = std::move(*result);
    } else {
      ZARN_ANALYZE(l, analyze_expression(ctx, *op.left));
      left = std::move(l);
    }
    ZARN_ANALYZE(right, analyze_expression(ctx, *op.right));
    const SourceLocator at = infix_locator(LocatorKind::Infix, op.span);
    AnalysisType type = infix_result_type(ctx, op.op, left, right, at);
    result = AnalyzedExpr{std::move(type), at, infix_expression(op.op, std::move(left.expr), std::move(right.expr))};
  }
  return std::move(*result);
}


}  // namespace zarn::ql
