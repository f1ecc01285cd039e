// The literal read routes: which statements each takes, and the SQL forms
// that matter for speed (one join per key, the walk direction, the
// edge-driven scan for long value lists on both sides).
#include <gtest/gtest.h>

#include <string>

#include "core/backends/default/runtime/literal_edge_read.h"
#include "core/backends/default/runtime/literal_projection.h"
#include "core/database.h"
#include "core/statement_stream.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::literal_reads_test {

// Runs the real parser and analyzer, so the routes get the same clause list a statement would give
// them. Only the first statement is used, and std::get throws if it is not a query statement.
std::vector<ql::Clause> clauses_of(const std::string& cypher) {
  auto statements = ql::parse_and_analyze(cypher);
  EXPECT_TRUE(statements.has_value()) << cypher;
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

// The SQL of the plan's result step.
std::string yield_sql(const engine::StatementPlan& plan) {
  // The first YieldSelect wins. A plan without one gives an empty string, so a search for expected
  // text fails in the test itself and prints its message.
  for (const engine::Op& step : plan.ops) {
    if (const auto* yield = std::get_if<engine::op::YieldSelect>(&step)) return yield->select_sql;
  }
  return "";
}

// The route helpers return the optional plan untouched, so a test can tell a declined statement
// from an accepted one without running anything.
class LiteralReadsTest : public ::testing::Test {
 protected:
  // The routes plan against a real store, so the graph holds the labels A and B, the type T and
  // the keys name, k and since before a route is asked.
  void SetUp() override {
    auto stream = exec_start(db_, "CREATE (:A {name: 'x', k: 1})-[:T {since: 1}]->(:B {name: 'y'})", {});
    run_stream(*stream);
  }
  std::optional<engine::StatementPlan> node_route(const char* cypher) {
    return try_literal_node_projection(db_.store(), clauses_of(cypher));
  }
  std::optional<engine::StatementPlan> edge_route(const char* cypher) {
    return try_literal_edge_projection(db_.store(), clauses_of(cypher));
  }
  std::optional<engine::StatementPlan> edge_read(const std::string& cypher) {
    return try_literal_edge_read(db_.store(), clauses_of(cypher));
  }

  // Google Test builds a new fixture for each test, so this database is opened afresh and no test
  // sees another's writes.
  Database db_ = Database::open_in_memory();
};

TEST_F(LiteralReadsTest, ShapesOutsideTheRoutesAreLeftToTheGeneralPlanner) {
  // Each query strays from the plain "one node, property columns" form in some way: an aggregate,
  // a whole node, DISTINCT, paging, an inline property, two labels, a path variable, a WHERE, an
  // expression, a second pattern or an index lookup.
  for (const char* query : {"MATCH (n) RETURN count(*)", "MATCH (n) RETURN n", "MATCH (n) RETURN DISTINCT n.x",
                            "MATCH (n) RETURN n.x LIMIT 1", "MATCH (n {k: 1}) RETURN n.x", "MATCH (n:A:B) RETURN n.x",
                            "MATCH p = (n) RETURN n.x", "MATCH (n) WHERE n.k = 1 RETURN n.x",
                            "MATCH (n) RETURN n.x + 1 AS y", "MATCH (n), (m) RETURN n.x", "MATCH (n) RETURN n['x']"}) {
    EXPECT_FALSE(node_route(query)) << query;
  }
  // These vary the single directed hop: no direction, no relationship variable, a variable length,
  // one node at both ends, type() of a node, two types, a second hop, an inline property.
  for (const char* query : {"MATCH (a)-[r]-(b) RETURN a.x", "MATCH (a)-[:T]->(b) RETURN a.x",
                            "MATCH (a)-[r:T*1..2]->(b) RETURN a.x", "MATCH (a)-[r]->(a) RETURN a.x",
                            "MATCH (a)-[r]->(b) RETURN type(a)", "MATCH (a)-[r:T|S]->(b) RETURN a.x",
                            "MATCH (a)-[r]->(b)-[s]->(c) RETURN a.x", "MATCH (a)-[r {since: 1}]->(b) RETURN a.x"}) {
    EXPECT_FALSE(edge_route(query)) << query;
  }
  // The accepted form has one IN list of string literals per end, joined by AND. Here a list holds
  // numbers or a parameter, one test is "=", both lists sit on a, a third one is on r, or XOR
  // replaces AND.
  for (const char* query :
       {"MATCH (a)-[r]->(b) WHERE a.k IN [1, 2] AND b.k IN ['y'] RETURN a.k",
        "MATCH (a)-[r]->(b) WHERE a.k = 'x' AND b.k IN ['y'] RETURN a.k",
        "MATCH (a)-[r]->(b) WHERE a.k IN ['x'] AND a.j IN ['y'] RETURN a.k",
        "MATCH (a)-[r]->(b) WHERE a.k IN ['x'] AND b.k IN ['y'] AND r.w IN ['z'] RETURN a.k",
        "MATCH (a)-[r]->(b) WHERE a.k IN ['x', $p] AND b.k IN ['y'] RETURN a.k",
        "MATCH (a)-[r]->(b) WHERE a.k IN ['x'] XOR b.k IN ['y'] RETURN a.k"}) {
    EXPECT_FALSE(edge_read(query)) << query;
  }
}

TEST_F(LiteralReadsTest, OneJoinPerKeyAndRolesByDirection) {
  // The two reads of n.name must share a join: name becomes np_proj_0 and k np_proj_1, although
  // there are three output columns.
  const std::string node_sql = yield_sql(*node_route("MATCH (n:A) RETURN n.name AS a, n.name AS b, n.k"));
  EXPECT_NE(node_sql.find("np_proj_0.value AS \"a\",\n  np_proj_0.value AS \"b\",\n  np_proj_1.value AS \"n.k\""),
            std::string::npos)
      << node_sql;
  // A third join alias would mean that the repeated key had been joined again.
  EXPECT_EQ(node_sql.find("np_proj_2"), std::string::npos) << node_sql;

  // b is the from_node end of a relationship written right to left.
  const std::string edge_sql = yield_sql(*edge_route("MATCH (a)<-[r:T]-(b) RETURN a.name, b.k, TYPE(r) AS t"));
  // The arrow points at a, so a reads through the target_ joins and b through the source_ joins,
  // whichever is written first. Each side numbers its joins from 0.
  EXPECT_NE(edge_sql.find("target_np_proj_0.value AS \"a.name\",\n  source_np_proj_0.value AS \"b.k\",\n"
                          "  et_proj.type AS \"t\""),
            std::string::npos)
      << edge_sql;
  EXPECT_NE(edge_sql.find("WHERE matched_edge.type_id = "), std::string::npos) << edge_sql;
}

TEST_F(LiteralReadsTest, LongValueListsOnBothSidesScanTheRelationships) {
  // values(3, 's') gives ['s0', 's1', 's2']. The side letter keeps the two lists different,
  // because equal conditions on both ends are planned in another way, as the next test shows.
  const auto values = [](int n, char side) {
    std::string list;
    for (int i = 0; i < n; ++i) list += (i > 0 ? ", '" : "'") + std::string(1, side) + std::to_string(i) + "'";
    return "[" + list + "]";
  };
  const auto sql_for = [&](int sources, int targets, const char* type) {
    return yield_sql(*edge_read("MATCH (a)-[r" + std::string(type) + "]->(b) WHERE a.name IN " +
                                values(sources, 's') + " AND b.name IN " + values(targets, 't') + " RETURN a.name"));
  };
  // SQLite keeps the written order of a CROSS JOIN, so the table before it is the outer loop.
  // Finding either text therefore proves which side drives the read.
  constexpr const char* kEdgeDriven = "FROM edge AS matched_edge\nCROSS JOIN";
  constexpr const char* kEndpointDriven = "AS source_endpoint\nCROSS JOIN edge AS matched_edge";
  struct Case {
    int sources, targets;
    const char* type;
    const char* form;
  };
  // The cases sit on the boundary: 64 values on both sides without a type scan the relationships,
  // while 63 on either side, or a type in the pattern, goes back to starting from the source
  // nodes.
  for (const Case& c : {Case{64, 64, "", kEdgeDriven}, Case{63, 64, "", kEndpointDriven},
                        Case{64, 63, "", kEndpointDriven}, Case{64, 64, ":T", kEndpointDriven}}) {
    EXPECT_NE(sql_for(c.sources, c.targets, c.type).find(c.form), std::string::npos)
        << c.sources << " " << c.targets << c.type;
  }
}

TEST_F(LiteralReadsTest, EqualEndpointConditionsShareOneTable) {
  // Both ends ask for label A and the same set of names, though one list repeats 'v' and has
  // another order. The comparison must therefore work on the reduced lists.
  const std::optional<engine::StatementPlan> plan =
      edge_read("MATCH (a:A)-[r]->(b:A) WHERE a.name IN ['v', 'v', 'u'] AND b.name IN ['u', 'v'] RETURN r.since");
  ASSERT_TRUE(plan);
  // The step at index 1 must be the Exec that fills the temporary tables; std::get throws if
  // another kind of step moves there.
  const std::string& script = std::get<engine::op::Exec>(plan->ops.at(1)).sql;
  // The left list 'v', 'v', 'u' comes out as 'u', 'v', with the duplicate gone.
  EXPECT_NE(script.find("VALUES ('u'), ('v')"), std::string::npos) << script;
  EXPECT_EQ(script.find("CREATE TEMP TABLE __zarn_literal_edge_read_target"), std::string::npos) << script;
  // The target role reads the source's endpoint table under its own alias, which is why no target
  // table is created.
  EXPECT_NE(yield_sql(*plan).find("JOIN \"__zarn_literal_edge_read_source_endpoint\" AS target_endpoint"),
            std::string::npos);
}

}  // namespace zarn::runtime::literal_reads_test
