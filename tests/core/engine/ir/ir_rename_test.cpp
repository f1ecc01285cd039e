// Renaming variables of lowered expressions and filters, and reading
// grouping values back through their output columns.
#include "core/engine/ir/ir_rename.h"

#include <gtest/gtest.h>

#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_where.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Cypher snippets are lowered, renamed and printed, and the result is often compared with the text
// of the same snippet written with the new names. The two sets decide how a name is lowered: n and
// m as nodes, r as an edge, other names as neither. Since the text includes the kind, an old and a
// new name must be of the same kind, as m and n are, or the two sides would differ.
const NameSet kRenameNodes{"n", "m"};
const NameSet kRenameEdges{"r"};

IRExpr rename_test_expr(std::string_view cypher) {
  return lower_expr(cypher_expr(cypher), VarScopes::over(kRenameNodes, kRenameEdges));
}

TEST(IrRename, RenamesEveryVariableOfAFilter) {
  const VarClassifier classify = [](const std::string& name) {
    return var_kind_of(kRenameNodes, kRenameEdges, name);
  };
  const NameRenames renames{{"m", "n"}, {"a", "b"}};
  const WhereIR filter = lower_where(cypher_expr("m.age > 3 AND a.k = 'x' AND m:L"), classify);
  EXPECT_EQ(debug_text(rename_vars_in_filter(filter, renames)),
            debug_text(lower_where(cypher_expr("n.age > 3 AND b.k = 'x' AND n:L"), classify)));
  EXPECT_EQ(debug_text(rename_vars_in_filter(filter, {})), debug_text(filter));
}

TEST(IrRename, RenamesVariablesInsideExpressions) {
  const NameRenames renames{{"m", "n"}, {"a", "b"}};
  // The renaming reaches into the body of the comprehension, where a becomes b; i, l and p are not
  // in the map and keep their names.
  EXPECT_EQ(debug_text(rename_vars_in_expr(
                rename_test_expr("m.k + a + size(nodes(p)) + [i IN l | i + a][0]"), renames)),
            debug_text(rename_test_expr("n.k + b + size(nodes(p)) + [i IN l | i + b][0]")));
  const PredAccess operand = PredAccess::Expr{Box<IRExpr>(rename_test_expr("id(m)"))};
  EXPECT_EQ(debug_text(rename_vars_in_pred_access(operand, renames)),
            "Expr(Graph(NodeId { var: \"n\" }))");
  // Alias and var are looked up separately: m becomes n and a becomes b in one call.
  EXPECT_EQ(debug_text(rename_correlation(IRPatternCorrelation{"m", VarKind::Node, "a"}, renames)),
            "IRPatternCorrelationT { alias: \"n\", kind: Node, var: \"b\" }");
}

TEST(IrRename, RewritesByColumnNamesFromTheTop) {
  // Keys are column texts, so the access n.age is matched as a whole: it becomes Var("age"), not a
  // property of a renamed n.
  const std::unordered_map<std::string, std::string> columns{{"n.age", "age"}, {"a", "total"}};
  EXPECT_EQ(debug_text(rewrite_by_column_names(rename_test_expr("n.age + 1"), columns)),
            "Binary(Add, Var(\"age\"), Const(IntV(1)))");
  EXPECT_EQ(debug_text(rewrite_by_column_names(rename_test_expr("coalesce(n.age, a * 2)"), columns)),
            "IfNull(Var(\"age\"), Binary(Mul, Var(\"total\"), Const(IntV(2))))");
  const IRExpr unchanged = rename_test_expr("n.age + 1");
  EXPECT_EQ(rewrite_by_column_names(unchanged, {}), unchanged);
}

}  // namespace
}  // namespace zarn::engine::ir
