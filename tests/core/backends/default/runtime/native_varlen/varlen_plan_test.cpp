// Which read-only statements the native variable-length planners take, in
// which mode, and the final SELECT's columns, order and paging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/native_varlen/endpoint_route.h"
#include "core/backends/default/runtime/native_varlen/varlen_plan.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::native_varlen::varlen_plan_test {

// A query that does not parse is recorded as a failure and yields no clauses, so the remaining
// cases of a table still run.
std::vector<ql::Clause> clauses_of(const std::string& cypher) {
  auto statements = ql::parse_and_analyze(cypher);
  EXPECT_TRUE(statements.has_value()) << cypher;
  if (!statements) return {};
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

// The mode's name, or "declined".
std::string mode_of(const std::string& cypher) {
  // The mode is read from the index of the variant alternative the planner stored, so the names
  // below must stay in the order of those alternatives. Reordering the variant without them would
  // mislabel the results.
  const auto planned = plan_native_varlen_select(clauses_of(cypher));
  if (!planned) return "declined";
  constexpr const char* kNames[] = {"ProjectedRows", "PathValues", "Length", "Count", "Endpoint"};
  return kNames[planned->job.mode.index()];
}

// Uses the same "declined" marker as mode_of, so a refused statement can be compared like any SQL
// text.
std::string select_of(const std::string& cypher) {
  const auto planned = plan_native_varlen_select(clauses_of(cypher));
  return planned ? planned->sql : "declined";
}

// Only the planner runs here; no database is opened. A case that moves to another mode is a change
// of route, which affects the table that is filled and the SELECT that reads it.
TEST(NativeVarlenPlan, RoutesEachShapeToItsMode) {
  struct Case {
    const char* cypher;
    const char* mode;
  };
  // The anchor is an inline property, a property equality in WHERE or an id list. With one, *1..6
  // is taken, but *1..65 and open ranges are not; without one, *1..2 is taken and *1..6 is not.
  // One value of the far node without ORDER BY gives PathValues; a second column or a sort on that
  // node gives ProjectedRows. Reading the start node as well brings back PathValues.
  const Case cases[] = {
      {"MATCH (a {name: 'x'})-[:T*1..3]->(b) RETURN b.name AS n", "PathValues"},
      {"MATCH (a {name: 'x'})-[:T*1..6]->(b) RETURN b.name AS n", "PathValues"},
      {"MATCH (a {name: 'x'})-[:T*1..65]->(b) RETURN b.name AS n", "declined"},
      {"MATCH (a {name: 'x'})-[:T*]->(b) RETURN b.name AS n", "declined"},
      {"MATCH (a {name: 'x'})-[:T*2..]->(b) RETURN b.name AS n", "declined"},
      // id() only with an alias.
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN id(b)", "declined"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN id(b) AS x", "PathValues"},
      // Unanchored: only the left node's value, counted by copies.
      {"MATCH (a)-[:T*1..2]->(b) RETURN a.name", "Endpoint"},
      {"MATCH (a)-[:T*1..2]->(b) RETURN b.name", "declined"},
      {"MATCH (a)-[:T*1..2]->(b) RETURN id(a)", "declined"},
      {"MATCH (a)-[:T*1..2]->(b) RETURN id(a) AS x", "Endpoint"},
      {"MATCH (a)-[:T*1..6]->(b) RETURN a.name", "declined"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN count(*)", "Count"},
      {"MATCH (a)-[:T*1..3]->(b) WHERE id(a) IN [1, 2] RETURN count(*) AS c", "Count"},
      {"MATCH (a {k: 1})-[*1..2]-(b {k: 2}) RETURN count(*)", "declined"},
      {"MATCH (a)-[*1..2]-(b) WHERE a.k = 1 AND b.k = 2 RETURN count(*)", "declined"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN id(b) AS i, b.name", "ProjectedRows"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN b.name ORDER BY b.age DESC", "ProjectedRows"},
      // Another variable in the ORDER BY: path values read both ends.
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN b.name ORDER BY a.name", "PathValues"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN b.name, a.name", "PathValues"},
      {"MATCH p = (a)-[:T*1..2]->(b) RETURN length(p) AS len ORDER BY len DESC", "Length"},
      {"MATCH p = ({k: 1})-[*1..10]->() RETURN p, length(p) ORDER BY length(p)", "PathValues"},
      {"MATCH (a {id: 7})-[:T*1..2]-(b {name: 'x'}) RETURN b", "declined"},
      {"MATCH (a {k: 1})-[r:T*1..2]->(b) RETURN length(r) AS x, size(r) AS y", "declined"},
      {"MATCH (a {k: 1})-[r*1..2]->(b) WHERE a.k = 1 RETURN size(r)", "declined"},
      {"MATCH (a)-[r*1..2]->(b) WHERE a.k = 1 RETURN size(r), r", "PathValues"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN count(*) LIMIT $p", "declined"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b), (c) RETURN count(*)", "declined"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b)-->(c) RETURN count(*)", "declined"},
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN DISTINCT b.name AS n, b.k", "declined"},
      // MATCH, a plain WITH, RETURN.
      {"MATCH (a {k: 1})-[:T*1..2]->(b) WITH b.name AS n RETURN n ORDER BY n", "ProjectedRows"},
      {"MATCH p = (a {k: 1})-[:T*1..2]->(b) WITH p, b RETURN p, b.name", "PathValues"},
      {"MATCH (a {k: 1})-[:T*1..2]->(b) WITH b AS x RETURN x.name", "declined"},
      {"MATCH (a {k: 1})-[:T*1..2]->(b) WITH b.name AS n WHERE n > 'a' RETURN n", "declined"},
      {"MATCH (a {k: 1})-[:T*1..2]->(b) WITH b.name AS n, b.k AS k RETURN k AS n ORDER BY n", "declined"},
      {"MATCH (a {k: 1})-[:T*1..2]->(b) WITH count(*) AS c RETURN c", "declined"},
  };
  // EXPECT rather than ASSERT lets each case report, so one run shows every statement whose route
  // moved.
  for (const Case& c : cases) EXPECT_EQ(mode_of(c.cypher), c.mode) << c.cypher;
}

// Whole statements are compared, including aliases and line breaks, so a change in how the SQL is
// laid out has to be made here too.
TEST(NativeVarlenPlan, FinalSelectColumnsOrderAndPaging) {
  // Output columns are stored as c0, c1 in RETURN order. Without an ORDER BY the rows are read by
  // row_id.
  EXPECT_EQ(select_of("MATCH (a {k: 1})-[:T*1..3]->(b) RETURN id(b) AS i, b.name"),
            "SELECT pr.c0 AS \"i\", pr.c1 AS \"b.name\" FROM temp.__zarn_native_varlen_projected_rows pr\n"
            "ORDER BY pr.row_id");
  // b.age is sorted on but not returned, so it is stored in the hidden column h0 and stays out of
  // the select list.
  EXPECT_EQ(select_of("MATCH (a {k: 1})-[:T*1..3]->(b) RETURN b.name ORDER BY b.age DESC"),
            "SELECT pr.c0 AS \"b.name\" FROM temp.__zarn_native_varlen_projected_rows pr\n"
            "ORDER BY zarn_cypher_sort_key(pr.h0) DESC");
  // length(p) is already the second output, so the sort reads pv.c1 and needs no hidden column.
  EXPECT_EQ(select_of("MATCH p = ({k: 1})-[*1..10]->() RETURN p, length(p) ORDER BY length(p)"),
            "SELECT pv.c0 AS \"p\", pv.c1 AS \"length(p)\" FROM temp.__zarn_native_varlen_path_values pv\n"
            "ORDER BY zarn_cypher_sort_key(pv.c1) ASC");
  // This mode stores each distinct value with a count, and the recursive query turns the count
  // back into that many rows. Only its head and its tail are pinned.
  const std::string copies = select_of("MATCH p = (a)-[:T*1..2]->(b) RETURN length(p) AS len ORDER BY len DESC");
  EXPECT_NE(copies.find("WITH RECURSIVE \"__zarn_native_varlen_value_rows\"(value, copies)"), std::string::npos);
  EXPECT_TRUE(copies.ends_with("SELECT value AS \"len\"\n  FROM \"__zarn_native_varlen_value_rows\"\n"
                               "ORDER BY zarn_cypher_sort_key(value) DESC"))
      << copies;
  // SKIP 1 LIMIT 2 becomes LIMIT 2 OFFSET 1, as SQLite wants LIMIT first. No ORDER BY is added
  // when the statement has none.
  EXPECT_EQ(select_of("MATCH (a {k: 1})-[:T*1..3]->(b) RETURN count(*) SKIP 1 LIMIT 2"),
            "SELECT total AS \"count(*)\" FROM temp.__zarn_native_varlen_path_count\nLIMIT 2 OFFSET 1");
  // The constant 1 + 1 is folded to 2 while planning, and the sort on the alias c becomes a sort
  // on the stored total.
  EXPECT_EQ(select_of("MATCH (a {k: 1})-[:T*1..3]->(b) RETURN count(*) AS c ORDER BY c LIMIT 1 + 1"),
            "SELECT total AS \"c\" FROM temp.__zarn_native_varlen_path_count\n"
            "ORDER BY zarn_cypher_sort_key(total) ASC\nLIMIT 2");
  // An ORDER BY on anything but the single output declines the single-value modes.
  EXPECT_EQ(select_of("MATCH (a)-[:T*1..2]->(b) RETURN a.name ORDER BY a.age"), "declined");
}

// Labels, properties and direction are stored by their role in the walk, not by where they were
// written, so code that reads the pattern must not take anchor for left.
TEST(NativeVarlenPlan, AnchorSideLabelsAndTargets) {
  // Both ends carry one inline property: the "id" key outranks "name".
  auto planned = plan_native_varlen_select(
      clauses_of("MATCH (a:A {name: 'x'})<-[:T*1..2]-(b:B {id: 7}) RETURN b.name AS n, a.name AS m"));
  // The checks below dereference the plan, so a refusal has to end the test here.
  ASSERT_TRUE(planned);
  const NativeVarlenPattern& walk = planned->job.pattern;
  EXPECT_TRUE(walk.anchor_is_right);
  // The arrow runs from b to a and the walk starts at b, so it follows the arrow. The direction is
  // the one seen from the anchor, not the LeftD of the written text.
  EXPECT_EQ(walk.direction, ql::Direction::RightD);
  EXPECT_EQ(walk.anchor_labels, std::vector<std::string>{"B"});
  EXPECT_EQ(walk.target_labels, std::vector<std::string>{"A"});
  // Only the far end's property remains as a target filter; b's id was used up as the anchor.
  ASSERT_EQ(walk.target_properties.size(), 1u);
  EXPECT_EQ(walk.target_properties[0].first, "name");
  // Column n is b.name and m is a.name. Since the walk starts at b, n is read from the first node
  // of a path and m from the last.
  const auto& items = std::get<PathValuesMode>(planned->job.mode).items;
  EXPECT_FALSE(items[0].reads_last_node);  // b is the anchored end
  EXPECT_TRUE(items[1].reads_last_node);

  // A WHERE with ids anchors by id; min 0 is kept.
  planned = plan_native_varlen_select(clauses_of("MATCH (a)-[*0..2]-(b) WHERE id(b) IN [3, 4] RETURN count(*)"));
  ASSERT_TRUE(planned);
  // The ids come from WHERE on the right-hand node and keep their written order.
  EXPECT_EQ(std::get<NodeIds>(planned->job.pattern.anchor).ids, (std::vector<std::int64_t>{3, 4}));
  // A minimum of 0 lets a start node count as a path without relationships, so raising it to 1
  // would lose rows.
  EXPECT_EQ(planned->job.pattern.min_hops, 0u);
  EXPECT_EQ(planned->job.pattern.direction, ql::Direction::AnyD);
}

// DISTINCT on the far node has its own planner. It returns a complete list of steps instead of a
// job with a SELECT.
TEST(NativeVarlenPlan, DistinctEndpointRoute) {
  const auto plan = plan_native_varlen_distinct_endpoint(
      clauses_of("MATCH (a {k: 1})-[:T*1..3]->(b) RETURN DISTINCT b.name ORDER BY b.name DESC LIMIT 3"));
  ASSERT_TRUE(plan);
  // The size is asserted first because the SELECT is then fetched by position, as the third of
  // four steps.
  ASSERT_EQ(plan->ops.size(), 4u);
  const auto& sql = std::get<engine::op::YieldSelect>(plan->ops[2]).select_sql;
  // The indentation inside the literal is part of the match.
  EXPECT_TRUE(sql.starts_with("SELECT DISTINCT np.value AS \"b.name\"\n               FROM temp."
                              "\"__zarn_native_varlen_endpoint\" ep"))
      << sql;
  // The sort key is the same np.value that DISTINCT returns.
  EXPECT_TRUE(sql.ends_with("ORDER BY zarn_cypher_sort_key(np.value) DESC\nLIMIT 3")) << sql;
  // Each refusal changes one thing: id(b) in place of a property, a sort on another property, a
  // property of the start node, and a SKIP given as a parameter.
  for (const char* declined : {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN DISTINCT id(b)",
                               "MATCH (a {k: 1})-[:T*1..3]->(b) RETURN DISTINCT b.name ORDER BY b.age",
                               "MATCH (a {k: 1})-[:T*1..3]->(b) RETURN DISTINCT a.name",
                               "MATCH (a {k: 1})-[:T*1..3]->(b) RETURN DISTINCT b.name SKIP $s"}) {
    EXPECT_FALSE(plan_native_varlen_distinct_endpoint(clauses_of(declined))) << declined;
  }
}

}  // namespace zarn::runtime::native_varlen::varlen_plan_test
