// Checking and resolving lowered expressions and filters against a block's
// scopes: which names each scope accepts, what they resolve to, and the
// messages for names no scope holds.
#include "core/engine/ir/scope.h"

#include <gtest/gtest.h>

#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/lower_expr.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

const NameSlots kNodeSlots{{"n", 0}, {"m", 1}};
const NameSlots kEdgeSlots{{"r", 0}};
const NameSlots kPaths{{"p", 0}};
const NameSlots kValues{{"a", 0}, {"b", 1}, {"l", 2}};  // x, c, s are unknown here
const BlockScopes kScopes{kNodeSlots, kEdgeSlots, kPaths, kValues};

IRExpr scope_lowered(std::string_view text) {
  return lower_expr(cypher_expr(text), VarScopes::over(kNodeSlots, kEdgeSlots));
}

// The resolved debug text, or the error's message.
std::string resolved(std::string_view text) {
  try {
    return debug_text(check_and_resolve_expr(scope_lowered(text), kScopes));
  } catch (const EngineError& e) {
    return e.message();
  }
}

struct ScopeCase {
  std::string_view cypher;
  std::string_view expected;
};

TEST(IrScope, ChecksAndResolvesExpressions) {
  const ScopeCase cases[] = {
      {"x + c", "Unknown variable 'x' in expression"},
      {"a + b", "Binary(Add, Var(0), Var(1))"},
      {"n.k", "Graph(Prop { kind: Node, var: 0, key: \"k\" })"},
      {"r.k", "Graph(Prop { kind: Edge, var: 0, key: \"k\" })"},
      {"a.k", "RowField { alias: \"a\", field: \"k\" }"},
      {"x.k", "Unknown variable 'x' in expression"},
      {"keys(a)", "Keys(Var(0))"},
      {"id(m)", "Graph(NodeId { var: 1 })"},
      {"type(r)", "Graph(EdgeType { var: 0 })"},
      {"nodes(l)", "PathNodes(Var(2))"},
      {"[i IN l WHERE i > a | i]",
       "ListComprehension { iterator_alias: \"i\", source: Var(2), condition: Some(Binary(Gt, "
       "RowField { alias: \"i\", field: \"__value\" }, Var(0))), transform: Some(RowField { "
       "alias: \"i\", field: \"__value\" }) }"},
      {"[i IN x | i]", "Unknown variable 'x' in expression"},
  };
  for (const ScopeCase& c : cases) EXPECT_EQ(resolved(c.cypher), c.expected) << c.cypher;
}

TEST(IrScope, GraphPropertyLookupOrder) {
  const NameSlots nodes{{"v", 3}};
  const NameSlots none;
  const NameSlots values{{"v", 0}, {"w", 1}};
  const BlockScopes scopes{nodes, none, none, values};
  const auto prop = [](VarKind kind, const char* var) {
    return IRExpr(IRExpr::Graph{GraphSelector::Prop{kind, var, "k"}});
  };
  // A graph variable wins over a value of the same name, whatever kind was
  // written; a value variable reads its row field.
  EXPECT_EQ(debug_text(check_and_resolve_expr(prop(VarKind::Edge, "v"), scopes)),
            "Graph(Prop { kind: Node, var: 3, key: \"k\" })");
  EXPECT_EQ(debug_text(check_and_resolve_expr(prop(VarKind::Node, "w"), scopes)),
            "RowField { alias: \"w\", field: \"k\" }");
  // A name the check did not see is a fault, reported as InvalidQuery by
  // the guarded entry.
  try {
    run_resolver_guarded([&] { return resolve_expr_scoped(prop(VarKind::Node, "u"), scopes); });
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    EXPECT_EQ(e.message(), "Unknown variable 'u' in property access");
  }
}

WhereIR pred(PredAccess lhs, PropOp op, std::optional<PredAccess> rhs) {
  return WhereIR::Pred{IRPredicate{std::move(lhs), op, std::move(rhs)}};
}

TEST(IrScope, GlobalFilterChecksEveryOperand) {
  const auto global = [](const WhereIR& filter) {
    try {
      return debug_text(resolve_global_filter(filter, kScopes));
    } catch (const EngineError& e) {
      return e.message();
    }
  };
  EXPECT_EQ(global(pred(PredAccess::Prop{VarKind::Node, "n", "k"}, PropOp::Eq,
                        PredAccess::Prop{VarKind::Node, "a", "k"})),
            "Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"k\" }, op: Eq, rhs: "
            "Some(RowField { alias: \"a\", field: \"k\" }) })");
  EXPECT_EQ(global(pred(PredAccess::Prop{VarKind::Node, "q", "k"}, PropOp::IsNull, std::nullopt)),
            "Unknown variable 'q' in WHERE expression");
  EXPECT_EQ(global(pred(PredAccess::Label{"r", "L"}, PropOp::Eq, PredAccess::Const{true})),
            "Unknown node variable 'r' in WHERE label predicate");
  EXPECT_EQ(global(pred(PredAccess::Expr{Box<IRExpr>(scope_lowered("x + 1"))}, PropOp::Eq,
                        PredAccess::Const{std::int64_t{1}})),
            "Unknown variable 'x' in expression");
}

TEST(IrScope, VariableFilterReadsValueColumnsNeverSlotZero) {
  const NameSlots match{{"n", 2}};
  const NameSlots values{{"a", 0}, {"b", 1}};
  // n.v = b + 0: b is the value column 1.
  const WhereIR filter = pred(PredAccess::Prop{VarKind::Node, "n", "v"}, PropOp::Eq,
                              PredAccess::Expr{Box<IRExpr>(scope_lowered("b + 0"))});
  EXPECT_EQ(debug_text(resolve_filter_strict(filter, match, values)),
            "Pred(IRPredicateT { lhs: Prop { kind: Node, var: 2, key: \"v\" }, op: Eq, rhs: "
            "Some(Expr(Binary(Add, Var(1), Const(IntV(0))))) })");
  // A name neither map holds is a fault, not slot 0.
  const WhereIR unknown = pred(PredAccess::Prop{VarKind::Node, "n", "v"}, PropOp::Eq,
                               PredAccess::Expr{Box<IRExpr>(scope_lowered("x + 0"))});
  EXPECT_THROW(resolve_filter_strict(unknown, match, values), ResolverFault);
  const WhereIR label = pred(PredAccess::Label{"m", "L"}, PropOp::Eq, PredAccess::Const{true});
  EXPECT_THROW(resolve_filter_strict(label, match, values), ResolverFault);
}

}  // namespace
}  // namespace zarn::engine::ir
