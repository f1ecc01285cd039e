// The other members of the scalar SQL family (outer, local), aggregate items,
// path lengths and path reference scans.

#include <gtest/gtest.h>

#include "core/backends/default/sql/key_equality.h"
#include "base/engine_error.h"
#include "core/backends/default/sql/aggregate_item_sql.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/local_scalar_sql.h"
#include "core/backends/default/sql/lowering_scope_sql.h"
#include "core/backends/default/sql/outer_scalar_sql.h"
#include "core/backends/default/sql/path_ref_scans.h"
#include "scalar_sql_test_support.h"

namespace zarn::sql {
namespace {

using engine::ir::AggArg;
using engine::ir::AggItem;
using engine::ir::AggKind;
using engine::ir::IRBinOp;
using engine::ir::IRExpr;
using engine::ir::ResolvedIRExpr;
using testing::lowered_ir;
using testing::ReadScope;

// Compares the text produced by the outer, local and aggregate writers, the path helpers and the
// scope helpers, without running any SQL. Outer expressions use symbolic names and become quoted
// output columns, local ones use resolved IR and read fields of the alias b, and aggregates take
// their aliases from a ReadScope. The function here runs a callable and returns the EngineError
// message, or "no failure", so refusals can be compared as strings like everything else.
template <class F>
std::string family_failure_of(F&& render) {
  try {
    render();
    return "no failure";
  } catch (const EngineError& e) {
    return e.message();
  }
}

TEST(OuterScalarSql, NamesOutputColumnsAndNestsAdditions) {
  EXPECT_EQ(outer_scalar_expr_sql(lowered_ir("a")), "\"a\"");
  // Additions nest here as two binary calls, unlike the single flat call that the read writer
  // makes for three operands.
  EXPECT_EQ(outer_scalar_expr_sql(lowered_ir("a + b + c")),
            cypher_plus_sql(cypher_plus_sql("\"a\"", "\"b\""), "\"c\""));
  // A graph function yields NULL at this level, whereas the bare variable n below is refused
  // outright.
  EXPECT_EQ(outer_scalar_expr_sql(lowered_ir("id(n)")), "NULL");
  // A field of an output column (max(n.d).year) is read from that column.
  EXPECT_EQ(outer_scalar_expr_sql(IRExpr(IRExpr::RowField{"x", "year"})),
            dynamic_property_access_sql("\"x\"", "'year'"));
  // The element's type is unknown until the query runs, so it is converted to JSON text first. The
  // json() around it makes json_array embed that text as JSON; without it the element would become
  // a quoted string.
  EXPECT_EQ(outer_scalar_expr_sql(lowered_ir("[a]")),
            "CAST((X'03' || CAST((json_array(json(zarn_value_to_json_text(\"a\")))) AS BLOB)) AS BLOB)");
  EXPECT_EQ(family_failure_of([] { outer_scalar_expr_sql(lowered_ir("n")); }),
            "runtime refs are only supported in the staged hybrid pipeline");
}

TEST(LocalScalarSql, BindsFieldsOnlyAndNoComparisons) {
  const ResolvedIRExpr field(ResolvedIRExpr::RowField{"x", "value"});
  // Field value of x is read as b."x__value", the two names joined by a double underscore. A null
  // test is accepted here although comparisons are refused.
  EXPECT_EQ(expr_sql_local_scalar(ResolvedIRExpr(ResolvedIRExpr::IsNull{field})),
            "(CASE WHEN (b.\"x__value\") IS NULL THEN X'01' ELSE X'00' END)");
  EXPECT_EQ(expr_sql_local_scalar(ResolvedIRExpr(ResolvedIRExpr::Binary{IRBinOp::Mod, field, field})),
            cypher_mod_sql("b.\"x__value\"", "b.\"x__value\""));
  EXPECT_EQ(family_failure_of([&] { expr_sql_local_scalar(ResolvedIRExpr(ResolvedIRExpr::Binary{IRBinOp::Eq, field, field})); }),
            "a value computed within one pattern element holds a comparison or a boolean operator");
  // Variables in resolved IR are slot numbers, and a value local to one pattern element has no row
  // in which to look one up.
  EXPECT_EQ(family_failure_of([] { expr_sql_local_scalar(ResolvedIRExpr(ResolvedIRExpr::Var{3})); }),
            "a value computed within one pattern element reads a variable of the row");
  EXPECT_EQ(family_failure_of([] {
              expr_sql_local_scalar(ResolvedIRExpr(ResolvedIRExpr::Graph{engine::ir::ResolvedGraphSelector::NodeId{3}}));
            }),
            "a value computed within one pattern element reads a graph variable");
}

TEST(AggregateItemSql, CallsAndArguments) {
  // One scope serves the whole test, so the aliases expected below depend on the order of these
  // calls.
  ReadScope scope;
  // The percentile argument is left empty for each item, which the last two refusals rely on.
  const auto item = [](AggKind kind, AggArg arg, bool distinct = false) {
    return AggItem{kind, std::move(arg), std::nullopt, distinct, "agg"};
  };
  // DISTINCT is dropped for the star, since SQL has no COUNT(DISTINCT *).
  EXPECT_EQ(projection_item_sql(item(AggKind::Count, AggArg::Star{}, true), scope.context()), "COUNT(*)");
  // Distinct values are counted by their equality key; the plain count of edges below needs no
  // key.
  EXPECT_EQ(projection_item_sql(item(AggKind::Count, AggArg::NodeId{1}, true), scope.context()),
            "COUNT(DISTINCT " + equality_key_sql("t0.node_id") + ")");
  EXPECT_EQ(projection_item_sql(item(AggKind::Count, AggArg::EdgeId{0}), scope.context()), "COUNT(e0.id)");
  EXPECT_EQ(projection_item_sql(item(AggKind::Collect, AggArg::EdgeId{0}), scope.context())
                .rfind("zarn_cypher_collect(zarn_entity_value(1, e0.id))", 0),
            0u);
  // SUM over no rows is NULL in SQL, so COALESCE turns it into 0.
  EXPECT_EQ(projection_item_sql(item(AggKind::Sum, AggArg::PathLength{0}), scope.context()), "COALESCE(SUM(zarn_cypher_numeric_aggregand((1), 'sum')), 0)");
  // Node slot 1, which is m, received t0 in the distinct count above, so n is new here and gets
  // t1. Moving this line ahead of that count would swap the aliases.
  EXPECT_EQ(agg_arg_expr_sql(lowered_ir("coalesce(n, m)"), AggKind::Min, scope.context()),
            "COALESCE(t1.node_id, t0.node_id)");
  // This item lacks its percentile argument as well, so the message shows that DISTINCT is tested
  // first.
  EXPECT_EQ(family_failure_of([&] {
              projection_item_sql(item(AggKind::PercentileCont, AggArg::NodeId{0}, true), scope.context());
            }),
            "DISTINCT percentile aggregates should be rejected during lowering");
  EXPECT_EQ(family_failure_of([&] { projection_item_sql(item(AggKind::PercentileDisc, AggArg::NodeId{0}), scope.context()); }),
            "percentile aggregate missing percentile argument");
}

TEST(PathSql, LengthCountsFixedHopsAndSegments) {
  // Each step names its segment, if any, whatever nodes it joins.
  const std::vector<PathBinding> paths{{{0, 1, 2, 3, 4}, {0, 1}, 7, {std::nullopt, 1, std::nullopt, 0}},
                                       {{0, 0, 0}, {0}, 8, {0, std::nullopt}}};
  // The segments are listed out of path order: index 0 joins nodes 3 and 4, index 1 joins 1 and 2.
  const std::vector<VarLenSegment> segments{{3, 4, engine::ir::IRDirection::Right, std::nullopt},
                                            {1, 2, engine::ir::IRDirection::Left, std::nullopt}};
  // Path 7 has two fixed edges, then segment 1 and segment 0 in the order of its steps, hence 2 +
  // r1.hops + r0.hops.
  EXPECT_EQ(path_length_sql(7, paths, segments), "2 + r1.hops + r0.hops");
  // No path has var 1, so the number is taken as an index and selects the second path, with one
  // fixed edge and segment 0.
  EXPECT_EQ(path_length_sql(1, paths, segments), "1 + r0.hops");  // a position when no var matches
  // Only segment 0 is passed, while the second step of path 7 still names segment 1.
  EXPECT_EQ(family_failure_of([&] { path_length_sql(7, paths, std::span(segments).first(1)); }),
            "path segment out of range");
  // 9 is neither a var nor a valid index into two paths, so both lookups fail.
  EXPECT_EQ(family_failure_of([&] { path_length_sql(9, paths, segments); }),
            "unknown path var 9 (known PathBinding.var values: [7, 8], paths.len=2)");
}

TEST(PathRefScans, NamedPathsAndRuntimeReferences) {
  const std::map<std::string, engine::ir::Slot> path_ids{{"p", 4}};
  std::set<engine::ir::Slot> ids;
  // The name p is translated to its slot 4 and added to the set. The next expression mentions no
  // path and must leave the set as it is.
  collect_expr_path_ids(IRExpr(IRExpr::Graph{engine::ir::GraphSelector::PathLength{"p"}}), path_ids, ids);
  collect_expr_path_ids(lowered_ir("id(n) + 1"), path_ids, ids);
  EXPECT_EQ(ids, (std::set<engine::ir::Slot>{4}));
  EXPECT_FALSE(expr_has_runtime_path_ref(lowered_ir("a + 1")));
  // The reference sits inside an Abs, so the search has to descend into operands.
  EXPECT_TRUE(expr_has_runtime_path_ref(IRExpr(IRExpr::Abs{IRExpr(IRExpr::RuntimePathRef{"p"})})));
}

TEST(LoweringScopeSql, ScopeKindsAndStartsWithOperand) {
  // n is both the scope's second field and in the list with r, and it comes out as Node. r is only
  // in that list and comes out as Relationship, while m in the last list is a Node again.
  LoweringScope scope{std::nullopt, "n", std::nullopt, {"n", "r"}, {}, {"m"}};
  EXPECT_EQ(scope_contains_var(scope, "n"), ScopeVarKind::Node);
  EXPECT_EQ(scope_contains_var(scope, "r"), ScopeVarKind::Relationship);
  EXPECT_EQ(scope_contains_var(scope, "m"), ScopeVarKind::Node);
  EXPECT_EQ(scope_contains_var(scope, "x"), ScopeVarKind::NotGraph);
  using Pred = engine::ir::IRPredicateT<engine::ir::SymbolicVar>;
  using Access = engine::ir::PredAccessT<engine::ir::SymbolicVar>;
  const Pred text{Access::BindCol{"x"}, engine::ir::PropOp::StartsWith, Access::Const{ql::PrimV(std::string("it's"))}};
  // The operand is written as an SQL literal, so the quote inside it is doubled.
  EXPECT_EQ(optional_starts_with_rhs_sql(text), "'it''s'");
  const Pred missing{Access::BindCol{"x"}, engine::ir::PropOp::StartsWith, std::nullopt};
  EXPECT_EQ(family_failure_of([&] { optional_starts_with_rhs_sql(missing); }),
            "unsupported Stage3 shape: OPTIONAL WHERE STARTS WITH missing RHS");
}

}  // namespace
}  // namespace zarn::sql
