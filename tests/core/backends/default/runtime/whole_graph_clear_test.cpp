// `MATCH (n) DETACH DELETE n` as one step that empties the graph and its
// shape counts; every other delete takes the staged script.
#include "core/backends/default/runtime/whole_graph_clear.h"

#include <gtest/gtest.h>

#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/query_planner.h"
#include "core/database.h"
#include "core/statement_stream.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::whole_graph_clear_test {

// Gives the clauses of the first statement in the text. The parse result is used unchecked and
// std::get throws for any other kind of statement, so callers must pass text that parses into a
// query.
std::vector<ql::Clause> clauses_of(const std::string& cypher) {
  auto statements = ql::parse_and_analyze(cypher);
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

// The accepted form goes through plan_query_steps, which shows that the planner picks the single
// step. The rejected forms ask plan_whole_graph_clear directly.
TEST(WholeGraphClear, OnlyTheBareDetachDeleteOfEveryNode) {
  Database db = Database::open_in_memory();
  const auto steps = plan_query_steps(db.store(), clauses_of("MATCH (n) DETACH DELETE n"));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<engine::op::WholeGraphClear>(steps.front()));
  // Each query differs from the accepted one in a single way: a label, a WHERE, a property map, a
  // named path, a second pattern or a repeated delete item.
  for (const char* other : {"MATCH (n:Person) DETACH DELETE n", "MATCH (n) WHERE n.k = 1 DETACH DELETE n",
                            "MATCH (n {k: 1}) DETACH DELETE n", "MATCH p = (n) DETACH DELETE n",
                            "MATCH (n), (m) DETACH DELETE n", "MATCH (n) DETACH DELETE n, n"}) {
    EXPECT_FALSE(plan_whole_graph_clear(db.store(), clauses_of(other))) << other;
  }
}

TEST(WholeGraphClear, EmptiesTheGraphAndItsShapeCounts) {
  Database db = Database::open_in_memory();
  const auto run = [&](const char* cypher) {
    auto stream = exec_start(db, cypher, {});
    run_stream(*stream);
  };
  run("CREATE (a:A {k: 1})-[:R {w: 2}]->(b:B), (a)-[:S]->(a)");
  // Without this check the zero counts after the delete would prove nothing, since the table might
  // never have been filled. The w property on the first relationship is what fills it.
  ASSERT_GT(sqlite::query_int(db.connection(), "SELECT count(*) FROM graph_shape_edge_property"), 0);
  run("MATCH (n) DETACH DELETE n");
  // The first four tables hold the graph itself, the other four its shape counts. Both groups must
  // end up empty.
  for (const char* table : {"node", "edge", "node_property", "edge_property", "graph_shape_node_scope",
                            "graph_shape_node_property", "graph_shape_edge_scope", "graph_shape_edge_property"}) {
    EXPECT_EQ(sqlite::query_int(db.connection(), std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  run("CREATE (:C)");  // the graph works on afterwards
  EXPECT_EQ(sqlite::query_int(db.connection(), "SELECT count(*) FROM node"), 1);
}

}  // namespace zarn::runtime::whole_graph_clear_test
