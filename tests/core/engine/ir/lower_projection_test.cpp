// RETURN and WITH projections lowered from real analysed queries: column
// names, item kinds, hidden ORDER BY and aggregate columns, output order and
// the failures that must not lose a column.
#include "core/engine/ir/lower_projection.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/lower_match_entry.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine::ir {
namespace {


// The plan of the query's first MATCH with the clause right after it.
ReadPlan read_plan(const std::string& query) {
  // A parse failure is thrown as std::runtime_error, so projection_shape does not turn it into
  // "error: " text; only lowering failures are compared.
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  // The clauses are read in place, so the parse result has to stay alive until lower_match has
  // returned its plan.
  const auto& clauses = std::get<ql::QueryStatement>(statements->front()).clauses;
  const auto& match = std::get<ql::MatchClause>(clauses.front());
  // Built on the first call and shared by later ones; being static, it also outlives the plans the
  // tests hold.
  static const FunctionRegistry registry;
  // Only the clause right after the MATCH is passed on, or null when the MATCH stands last. In
  // "MATCH (n) WITH n AS m RETURN m" the projection is therefore the WITH, and the RETURN is not
  // looked at.
  return lower_match(registry, match.pattern, match.where_, clauses.size() > 1 ? &clauses[1] : nullptr);
}

// "Kind alias" per item ("post" for a scalar computed after grouping), then
// the ORDER BY keys and the flags, joined by "|"; or the failure.
std::string projection_shape(const std::string& query) {
  // Lowering and printing share one try block, so a failure replaces the whole text and no partly
  // built shape is returned.
  try {
    const Projection projection = read_plan(query).projection;
    std::string text;
    // The bar is put in front of a part only when some text is already there. A projection with no
    // items and no flags therefore gives the empty string.
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "|") + part; };
    for (const ReturnItem& item : projection.items) {
      // Null for items that are not scalars, so the pointer must be tested before the phase is
      // read below.
      const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
      add(std::string(ir_name(item.kind())) + " " + projection_alias(item) +
          (scalar != nullptr && scalar->phase == AggPhase::PostAgg ? " post" : ""));
    }
    // The keys name output columns, not expressions, which is why an ORDER BY on something not
    // returned needs a hidden column among the items.
    for (const auto& [name, order] : projection.order_by) {
      add("order " + name + (order == ql::SortOrder::Desc ? " desc" : " asc"));
    }
    if (projection.skip) add("skip");
    if (projection.limit) add("limit");
    // The filter is a variant whose None alternative stands for no WHERE. Only its presence is
    // shown here; its contents are checked in WithWhereReadsAliasesAsTheVariablesTheyName.
    if (!std::holds_alternative<ProjectionFilter::None>(projection.filter.node)) add("filter");
    if (projection.is_with) add("with");
    if (projection.distinct) add("distinct");
    if (projection.aggregating) add("aggregating");
    return text;
  } catch (const EngineError& error) {
    return "error: " + error.message();
  }
}

// Item order is part of the expected text: written columns first, then the hidden __ob_ and __agg_
// ones.
TEST(ProjectionTest, ColumnsInWrittenOrderWithHiddenOnesLast) {
  // In the query ordered by name DESC, n.name, n.age, n.id, the first two keys both use the column
  // name, since n.name is already returned under that alias. n.age and n.id are not returned, so
  // they become __ob_1 and __ob_2. These numbers start at 1, those of __agg_ at 0. RETURN * lists
  // the variables by name, a before b, not in pattern order. A CREATE after the MATCH projects
  // nothing, hence the empty text.
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n)-[r]->(m) RETURN n, r AS rel, m.name, id(n), type(r)",
       "Node n|Edge rel|NodeProperty m.name|NodeId id(n)|EdgeType type(r)"},
      {"MATCH p = (n)-->(m) RETURN p, length(p), nodes(p)", "Path p|PathLength length(p)|PathNodes nodes(p)"},
      {"MATCH (n) RETURN 1 + 2, coalesce(n.a, 1), sum(n.age)",
       "Scalar 1+2|Scalar coalesce(n.a, 1)|Agg sum(n.age)|aggregating"},
      {"MATCH (n) RETURN count(n) + 1 AS c", "Scalar c post|Agg __agg_0|aggregating"},
      {"MATCH (n) RETURN count(n), n.name", "Agg count(n)|NodeProperty n.name|aggregating"},
      {"MATCH (n) RETURN n AS node, count(*) ORDER BY n.age",
       "Node node|Agg count(*)|NodeProperty __ob_1|order __ob_1 asc|aggregating"},
      {"MATCH (n) RETURN n.name AS name ORDER BY name DESC, n.name, n.age, n.id",
       "NodeProperty name|NodeProperty __ob_1|NodeProperty __ob_2|order name desc|order name asc|"
       "order __ob_1 asc|order __ob_2 asc"},
      {"MATCH (b), (a) RETURN *", "Node a|Node b"},
      {"MATCH (n) RETURN DISTINCT n SKIP 1 LIMIT 2", "Node n|skip|limit|distinct"},
      {"MATCH (n) WITH n AS m, n.age AS a WHERE a > 3 RETURN m", "Node m|NodeProperty a|filter|with"},
      {"MATCH (n) CREATE (m)", ""},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(projection_shape(query), expected) << query;
}

// Covers how aggregates inside larger expressions are split off, and when a variable-length
// relationship can be read from a named path.
TEST(ProjectionTest, AggregatesOverPathsAndVariableLengthRelationships) {
  // r becomes PathRels only where its path is named and r is that path's sole relationship; with a
  // further hop, or with no name on its path, it stays a Scalar. In count(n) + sum(n.v) both
  // aggregates move to hidden columns __agg_0 and __agg_1, placed after the written n.name, and
  // the sum is computed after grouping. The CASE has no alias and gets the name expr_0.
  const std::pair<std::string, std::string> cases[] = {
      // count(p) counts the rows where p is bound, not all rows.
      {"MATCH p = (a)-->(b) RETURN count(p)", "Agg count(p)|aggregating"},
      // r reads its own path's relationships, never another path's.
      {"MATCH p = (a)-[r*]->(b), q = (c)-->(d) RETURN r", "PathRels r"},
      {"MATCH (a)-[r*]->(b), q = (c)-->(d) RETURN r", "Scalar r"},
      {"MATCH p = (a)-[r*]->(b)-->(c) RETURN r", "Scalar r"},
      {"MATCH (n) RETURN count(n) + sum(n.v), n.name AS name",
       "Scalar count(n)+sum(n.v) post|NodeProperty name|Agg __agg_0|Agg __agg_1|aggregating"},
      {"MATCH (n) RETURN CASE WHEN count(n) > 1 THEN 1 ELSE 0 END", "Scalar expr_0 post|Agg __agg_0|aggregating"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(projection_shape(query), expected) << query;

  // The shape text prints only the kind and alias of an aggregate, so what count(p) takes as its
  // argument is checked separately.
  const Projection projection = read_plan("MATCH p = (a)-->(b) RETURN count(p)").projection;
  const auto& agg = std::get<ReturnItem::Agg>(projection.items.front().node);
  EXPECT_EQ(agg.item.arg.kind(), AggArgKind::Path);
}

// After grouping, an expression can read only output columns, so parts equal to a grouping column
// are replaced by that column's alias.
TEST(ProjectionTest, PostAggregationExpressionsReadGroupingColumns) {
  // n.age is returned as age and id(n) as i, so the third column becomes age + i + __agg_0, where
  // __agg_0 is the hidden column of count(*).
  const Projection projection =
      read_plan("MATCH (n) RETURN n.age AS age, id(n) AS i, n.age + id(n) + count(*) AS x").projection;
  // Index 2 is the written column x; the hidden aggregate follows the written columns and so does
  // not shift it.
  const auto& scalar = std::get<ReturnItem::Scalar>(projection.items[2].node);
  EXPECT_EQ(debug_text(scalar.expr),
            R"(Binary(Add, Binary(Add, Var("age"), Var("i")), Var("__agg_0")))");
}

// The filter must not mention the new alias m: m.x > 1 is lowered as the property x of n, both
// directly and inside a CASE arm.
TEST(ProjectionTest, WithWhereReadsAliasesAsTheVariablesTheyName) {
  // m.x is the property x of the node n, wherever it stands.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"MATCH (n) WITH n AS m WHERE m.x > 1 RETURN m",
       R"(Binary(Gt, Graph(Prop { kind: Node, var: "n", key: "x" }), Const(IntV(1))))"},
      {"MATCH (n) WITH n AS m WHERE CASE WHEN m.x > 1 THEN true END RETURN m",
       R"(Case { test: None, arms: [(Binary(Gt, Graph(Prop { kind: Node, var: "n", key: "x" }), Const(IntV(1))), )"
       R"(Const(BoolV(true)))], else_: Const(NullV) })"},
  };
  for (const auto& [query, expected] : cases) {
    const Projection projection = read_plan(std::string(query)).projection;
    // ASSERT leaves the test here if the clause was not lowered as a WITH, before the filter is
    // read below.
    ASSERT_TRUE(projection.is_with) << query;
    EXPECT_EQ(debug_text(std::get<IRExpr>(projection.filter.node)), expected) << query;
  }
}

// A column that cannot be lowered has to fail the whole query rather than go missing from the
// result.
TEST(ProjectionTest, NoColumnIsDroppedSilently) {
  // RETURN * with nothing in scope is an error, but WITH * in the same place is allowed and gives
  // a projection with no columns, shown by the flag "with" alone.
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n) RETURN count(n, n)", "error: count() expects 0 or 1 argument"},
      {"MATCH (n) RETURN lower(DISTINCT n.name)", "error: DISTINCT is only supported for aggregate functions: "},
      {"MATCH (n) RETURN y", "error: undefined variable 'y'"},
      {"MATCH (n) RETURN n ORDER BY z", "error: undefined variable 'z'"},
      {"MATCH () RETURN *", "error: RETURN * has no variables in scope"},
      {"MATCH () WITH * RETURN 1 AS one", "with"},
  };
  for (const auto& [query, expected] : cases) {
    // Only the beginning is compared, so an expected text may stop before the part of a message
    // that quotes the expression, as the DISTINCT row does.
    EXPECT_EQ(projection_shape(query).substr(0, expected.size()), expected) << query;
  }
}

// Two entry points treat failure differently: lower_match throws, while lower_match_fresh answers
// a query it cannot lower with an empty plan.
TEST(MatchEntryTest, FailuresAndTheEmptyPlan) {
  static const FunctionRegistry registry;
  const std::vector<ql::PathPattern> none;
  try {
    lower_match(registry, none, std::nullopt, nullptr);
    // Reached only if the empty pattern list was accepted.
    ADD_FAILURE() << "no pattern must fail";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.message(), "MATCH requires one or more patterns");
  }
  // The same query that NoColumnIsDroppedSilently expects lower_match to refuse, so the difference
  // below comes from the entry point and not from the query.
  auto statements = ql::parse_and_analyze("MATCH (n) RETURN count(n, n)");
  const auto& clauses = std::get<ql::QueryStatement>(statements->front()).clauses;
  const auto& match = std::get<ql::MatchClause>(clauses.front());
  const ReadPlan fresh = lower_match_fresh(registry, match.pattern, match.where_, &clauses[1]);
  // Both halves must be empty: although the pattern (n) is valid by itself, its node may not stay
  // behind in the plan when the projection fails.
  EXPECT_TRUE(fresh.projection.items.empty());
  EXPECT_TRUE(fresh.match.nodes.empty());
}

// With no MATCH there is no pattern to check names against, so the unknown n is kept as Var("n")
// instead of failing as an undefined variable.
TEST(ProjectionTest, ReturnWithoutMatchLeavesUnboundNamesToTheCaller) {
  static const FunctionRegistry registry;
  auto statements = ql::parse_and_analyze("RETURN 1 + 2 AS x, n ORDER BY x");
  // Refers into the parse result, which stays alive in statements to the end of the test.
  const auto& ret = std::get<ql::ReturnClause>(std::get<ql::QueryStatement>(statements->front()).clauses.back());
  const Projection projection = lower_return_only_projection(registry, ret);
  // Two items and no more: ORDER BY x sorts by the returned column x, so no hidden column is
  // added. The ASSERT also guards the indexing below.
  ASSERT_EQ(projection.items.size(), 2u);
  // 1 + 2 has already been folded to the constant 3 at this point.
  EXPECT_EQ(debug_text(projection.items[0]), R"(Scalar { expr: Const(IntV(3)), alias: "x", phase: PreAgg })");
  EXPECT_EQ(debug_text(projection.items[1]), R"(Scalar { expr: Var("n"), alias: "n", phase: PreAgg })");
  ASSERT_EQ(projection.order_by.size(), 1u);
  EXPECT_EQ(projection.order_by[0].first, "x");
}

}  // namespace
}  // namespace zarn::engine::ir
