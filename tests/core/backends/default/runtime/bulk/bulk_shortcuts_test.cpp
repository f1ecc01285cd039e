// Which statements the write shortcuts plan and how: the step forms (no
// step, one callback, a script in a transaction, a graph rewrite), the
// rewrite threshold, and the statements they leave to the ordinary route.
#include "core/backends/default/runtime/bulk/bulk_shortcuts.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/backends/default/runtime/bulk/bulk_delete.h"
#include "core/backends/default/runtime/bulk/literal_values.h"
#include "core/backends/default/runtime/bulk/small_write_merge.h"
#include "core/database.h"
#include "core/statement_stream.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::bulk::bulk_shortcuts_test {

std::vector<ql::Clause> clauses_of(const std::string& cypher) {
  auto statements = ql::parse_and_analyze(cypher);
  if (!statements) {
    ADD_FAILURE() << cypher << ": " << statements.error();
    return {};
  }
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

// run executes a statement to put data in the store, while plan and step_kinds only ask for a plan
// and carry nothing out. The plans depend on what is stored, so the order of run calls and checks
// inside a test matters. Each test gets a new in-memory database.
class BulkShortcutsTest : public ::testing::Test {
 protected:
  void run(const char* cypher) {
    auto stream = exec_start(db_, cypher, {});
    run_stream(*stream);
  }
  std::optional<engine::StatementPlan> plan(const std::string& cypher) {
    const std::vector<ql::Clause> clauses = clauses_of(cypher);
    if (auto chain = try_small_write_merge(db_.store(), clauses)) return chain;
    return try_bulk_delete_or_literal_write(db_.store(), clauses);
  }
  // The step kinds by variant index: 1 BeginImmediate, 2 Commit, 5 Exec,
  // 7 StandaloneGraphRewrite, 11 CallbackFn.
  std::vector<std::size_t> step_kinds(const std::string& cypher) {
    std::optional<engine::StatementPlan> planned = plan(cypher);
    // 999 stands for a declined statement and is not a step kind. It keeps that case apart from a
    // plan with no steps, which gives an empty list.
    if (!planned) return {999};
    std::vector<std::size_t> kinds;
    for (const engine::Op& op : planned->ops) kinds.push_back(op.index());
    return kinds;
  }

  Database db_ = Database::open_in_memory();
};

const std::vector<std::size_t> kCallback{1, 11, 2};
const std::vector<std::size_t> kDeclined{999};

// The label Missing and the key nokey are in no stored data, and an empty IN list matches no
// value, so the outcome is known while planning. The statement is still taken: the result is a
// plan without steps, not a refusal.
TEST_F(BulkShortcutsTest, StatementsThatChangeNothingPlanNoSteps) {
  run("CREATE (:A {k: 1})");
  for (const char* cypher : {"MATCH (n:Missing) DETACH DELETE n", "MATCH (n:A:Missing) DETACH DELETE n",
                             "MATCH (n:Missing) WHERE n.k IN [1] DETACH DELETE n",
                             "MATCH (n:A) WHERE n.nokey IN [1] DETACH DELETE n",
                             "MATCH (n:A) WHERE n.k IN [] DETACH DELETE n", "MATCH (n) SET n.nokey = NULL"}) {
    EXPECT_EQ(step_kinds(cypher), std::vector<std::size_t>{}) << cypher;
  }
  run("CREATE (:B)");
  // No group holds both labels yet.
  EXPECT_EQ(step_kinds("MATCH (n:A:B) DETACH DELETE n"), std::vector<std::size_t>{});
}

TEST_F(BulkShortcutsTest, EachShapeHasItsStepForm) {
  run("CREATE (:A {k: 1})-[:R {w: 1}]->(:B {k: 2})");
  // The bulk forms are SQL steps between begin and commit: five for the delete by value list, one
  // for clearing a property. The small writes are one callback each. That holds also where a label
  // or type, such as C, Q or S, is not stored yet, as these statements create what they name.
  const struct {
    const char* cypher;
    std::vector<std::size_t> kinds;
  } cases[] = {
      {"MATCH (n:A) WHERE n.k IN [1, 'x', true] DETACH DELETE n", {1, 5, 5, 5, 5, 5, 2}},
      {"MATCH (n) SET n.k = NULL", {1, 5, 2}},
      {"MATCH ()-[r]->() REMOVE r.w", {1, 5, 2}},
      {"MATCH (a:A {k: 1}), (b:B {k: 2}) MERGE (a)-[:R]->(b)", kCallback},
      {"MATCH (a:A {k: 1}) MATCH (b:B {k: 2}) CREATE (b)<-[:S {w: 2}]-(a)", kCallback},
      {"MERGE (n:A {k: 1}) SET n.v = 2", kCallback},
      {"MERGE (n:A {k: 1})", kCallback},
      {"MATCH (a:A {k: 1}) MERGE (n:C {k: 'x'})", kCallback},
      {"CREATE (n:C {k: 1 + 2}) SET n.v = 2", kCallback},
      {"CREATE (n:C {k: 1})", kCallback},
      {"CREATE (:C:D {k: 'x', j: [1, 2]})", kCallback},
      {"MATCH (n:A {k: 1}) SET n.v = 2 SET n.w = 'x'", kCallback},
      {"MATCH (a:A {k: 1}) CREATE (:Q)", kCallback},
      {"MERGE (a:A {k: 1}) MERGE (b:B {k: 2}) MERGE (a)-[:R]->(b)", kCallback},
  };
  for (const auto& c : cases) EXPECT_EQ(step_kinds(c.cypher), c.kinds) << c.cypher;
}

// Many of these differ from an accepted statement in one detail. A delete by n.k IN [1] is taken
// but one by n.k = 1 is not, clearing a key on all nodes is taken but not with a label on the
// node, and a directed MERGE is taken but not an undirected one. The node stored first makes A and
// k known names, so their refusals do not come from missing data.
TEST_F(BulkShortcutsTest, OtherShapesTakeTheOrdinaryRoute) {
  run("CREATE (:A {k: 1})");
  for (const char* cypher : {
           "MATCH (n:A) DELETE n", "MATCH (n:A {k: 1}) DETACH DELETE n", "MATCH (n:A), (m) DETACH DELETE n",
           "MATCH p = (n:A) DETACH DELETE n", "MATCH (n:A) DETACH DELETE n, n",
           "MATCH (n:A) WHERE n.k = 1 DETACH DELETE n", "MATCH (n:A:B) WHERE n.k IN [1] DETACH DELETE n",
           "MATCH (n:A) WHERE n.k IN [[1]] DETACH DELETE n", "MATCH (n) SET n.k = 1", "MATCH (n:A) SET n.k = NULL",
           "MATCH (n) SET n.k = NULL, n.j = NULL", "MATCH (a)-[r]->(a) SET r.k = NULL",
           "MATCH (a)-[r]-(b) SET r.k = NULL", "MATCH (a)-[r:R]->(b) SET r.k = NULL",
           "MATCH (a)-[r]->(b) SET a.k = NULL", "CREATE (:C {k: 1}) SET n.v = 1",
           "CREATE (n:C {k: 1}) SET n.v = n.k", "MERGE (n:A {k: null}) SET n.v = 1",
           "MERGE (n:A {k: 1}) ON CREATE SET n.v = 1", "MERGE (n:A {k: [1, 2]}) SET n.v = 1",
           "MERGE (n:A {k: 1, j: 2}) SET n.v = 1", "MERGE (n:A:B {k: 1}) SET n.v = 1",
           "MATCH (n:A {k: 1}) WHERE n.j = 1 SET n.v = 1", "MATCH (n:A {k: 1}) SET n += {v: 1}",
           "MATCH (n:A {k: 1}) SET n:B", "MATCH (n:A {k: 1}) CREATE (:Q) RETURN n",
           "MATCH (a:A {k: 1}), (b:A {k: 2}) MERGE (a)-[:R]-(b)",
           "MATCH (a:A {k: 1}), (b:A {k: 2}) MERGE (a)-[:R {w: 1}]->(b)",
           "MATCH (a:A {k: 1}) CREATE (a)-[:R]->(:Q)", "MERGE (a:A {k: 1}) MERGE (a)-[:R]->(a)",
           "MERGE (a:A {k: 1}) MERGE (a:A {k: 2})", "MERGE (a:A {k: 1}) MERGE (a)-[:R]->(b)",
           "MERGE (a:A {k: 1}) MERGE (b:A {k: 2}) MERGE (a)-[:R]-(b)",
       }) {
    EXPECT_EQ(step_kinds(cypher), kDeclined) << cypher;
  }
}

TEST_F(BulkShortcutsTest, LargeLabelDeletesRewriteFromThreeQuartersOn) {
  // The first number is the nodes to delete, the second all nodes, and a rewrite needs four times
  // the first to reach three times the second: 4 * 1024 = 4096 reaches 3 * 1365 = 4095 but not 3 *
  // 1366 = 4098. The third case deletes everything and is still below the minimum of 1024.
  EXPECT_TRUE(label_delete_rewrites(1024, 1365));
  EXPECT_FALSE(label_delete_rewrites(1024, 1366));
  EXPECT_FALSE(label_delete_rewrites(1023, 1023));
  EXPECT_TRUE(label_delete_rewrites(std::int64_t{1} << 62, std::int64_t{1} << 62));  // products saturate

  // 1024 D nodes and 341 K nodes make 1365, just within the limit; one more K makes 1366 and the
  // same delete runs in place.
  run("UNWIND range(1, 1024) AS i CREATE (:D)");
  run("UNWIND range(1, 341) AS i CREATE (:K)");
  EXPECT_EQ(step_kinds("MATCH (n:D) DETACH DELETE n"), std::vector<std::size_t>{7});
  run("CREATE (:K)");
  const std::vector<std::size_t> in_place = step_kinds("MATCH (n:D) DETACH DELETE n");
  ASSERT_GE(in_place.size(), 3u);
  EXPECT_EQ(in_place.front(), 1u);
  EXPECT_EQ(in_place.back(), 2u);
}

TEST(LiteralValues, ConstantsAreStoredAsTheWriterStoresThem) {
  const std::vector<ql::Clause> clauses = clauses_of("RETURN 1 + 2");
  const ql::Expression& item = std::get<ql::ReturnClause>(clauses.front()).exprs.front();
  const auto* alias = std::get_if<ql::Alias>(&item.node);
  const auto folded = literal_prim_of_expr(alias != nullptr ? *alias->expr : item);
  ASSERT_TRUE(folded);
  EXPECT_EQ(literal_bind_value(*folded), types::StoredCell{std::int64_t{3}});
  EXPECT_EQ(literal_bind_value(ql::PrimV(2.5)), types::StoredCell{2.5});
  EXPECT_EQ(literal_bind_value(ql::PrimV(std::string("x"))), types::StoredCell{types::CellText{"x"}});
  EXPECT_EQ(literal_bind_value(ql::PrimV(ql::NullV{})), types::StoredCell{});
  // Booleans and lists are stored as blobs, which keeps true apart from the integer 1; only the
  // kind of cell is checked here, not its bytes.
  EXPECT_TRUE(std::holds_alternative<types::CellBlob>(literal_bind_value(ql::PrimV(true))));
  EXPECT_TRUE(std::holds_alternative<types::CellBlob>(literal_bind_value(ql::PrimV(std::vector<std::int64_t>{1, 2}))));
  EXPECT_THROW(literal_bind_value(ql::PrimV(std::numeric_limits<double>::infinity())), EngineError);
}

}  // namespace zarn::runtime::bulk::bulk_shortcuts_test
