// Which statements the bulk write executor takes, and the plan forms it
// returns; anything it does not understand in full goes the ordinary way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_write_executor.h"
#include "core/database.h"
#include "core/statement_stream.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::bulk::executor_test {

// Queries that are expected to be declined must parse too, so that a refusal comes from the
// executor and not from the analyser.
std::vector<ql::Clause> bulk_test_clauses(const std::string& cypher) {
  auto statements = ql::parse_and_analyze(cypher);
  EXPECT_TRUE(statements.has_value()) << cypher;
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

// The step kinds of a plan by their variant index.
std::vector<std::size_t> step_kinds(const engine::StatementPlan& plan) {
  std::vector<std::size_t> kinds;
  for (const engine::Op& op : plan.ops) kinds.push_back(op.index());
  return kinds;
}

constexpr std::size_t kBegin = 1, kCommit = 2, kExec = 5, kRows = 13;

class BulkWriteExecutorTest : public ::testing::Test {
 protected:
  // The stored node makes the label P and the key id known. Without it the MATCH queries on them
  // would get the plan for statements that cannot match, which has no SQL step.
  void SetUp() override {
    auto stream = exec_start(db_, "CREATE (:P {id: 1})", {});
    run_stream(*stream);
  }
  std::optional<engine::StatementPlan> plan(const std::string& cypher) {
    return execute_bulk_writes(db_.store(), bulk_test_clauses(cypher), nullptr);
  }

  Database db_ = Database::open_in_memory();
};

TEST_F(BulkWriteExecutorTest, StatementsNotUnderstoodInFullDecline) {
  // Several of these sit next to a form that is taken in PlanForms. coalesce(n.w, r.v) is declined
  // for n.v, while coalesce(n.v, r.v), which reads the property being set, is taken. Matching by
  // id(n) is declined when the node also has a label, and MERGE is declined when its key is a
  // constant such as 5 and not a row column.
  for (const char* query : {
           "UNWIND [{id: 1}] AS r CREATE (n:P {id: r.id}) RETURN n",
           "UNWIND [{id: 1}] AS r CREATE (:P {id: toUpper(r.id)})",
           "UNWIND [{id: 1}] AS r CREATE (:P {id: r.id}), (:Q)",
           "UNWIND [{id: 1}] AS r CREATE (:P)-[:T]->(:Q)",
           "UNWIND [{id: 1}] AS r CREATE (n:P {a: r.id}) SET n.a = r.id",
           "UNWIND [1, 2] AS r CREATE (:P {id: r})",
           "UNWIND [{id: 1}] AS r WITH DISTINCT r.id AS i CREATE (:P {id: i})",
           "UNWIND [{id: 1}] AS r WITH r.id AS i, r.x AS j WHERE i > 0 CREATE (:P {id: i})",
           "UNWIND [{id: 1}] AS r MATCH (n:P {id: r.id}) SET n.v = n.w",
           "UNWIND [{id: 1}] AS r MATCH (n:P {id: r.id}) SET n.v = null",
           "UNWIND [{id: 1}] AS r MATCH (n:P {id: r.id}) SET n.v = r.a, n.v = r.b",
           "UNWIND [{id: 1}] AS r MATCH (n:P {id: r.id, o: r.o}) SET n.v = 1",
           "UNWIND [{id: 1}] AS r MATCH (n:P {id: r.id, o: null}) SET n.v = 1",
           "UNWIND [{id: 1}] AS r MATCH (n:P) WHERE id(n) = r.id SET n.v = 1",
           "UNWIND [{id: 1}] AS r MATCH (n) WHERE id(n) = r.id OR n.x = 1 SET n.v = 1",
           "UNWIND [{id: 1}] AS r MATCH (n:P {id: r.id}) SET n.v = coalesce(n.w, r.v)",
           "UNWIND [{id: 1}] AS r MATCH (n:P {id: r.id}) SET n += {v: 1}",
           "UNWIND [{id: 1}] AS r MERGE (n:P {id: r.id}) ON CREATE SET n.v = 1",
           "UNWIND [{id: 1}] AS r MERGE (n {id: r.id})",
           "UNWIND [{id: 1}] AS r MERGE (n:P {id: r.id}) SET n.id = r.x",
           "UNWIND [{id: 1}] AS r MERGE (n:P {id: 5})",
           "UNWIND [{id: 1}] AS r MERGE (n:P {id: r.id, k: 1})",
           "UNWIND [{id: 1}] AS r MERGE (n:P {id: r.id}) RETURN n",
           "UNWIND [{id: 1}] AS r MERGE (:P {id: r.id})-[:T]->(:Q)",
       }) {
    EXPECT_FALSE(plan(query).has_value()) << query;
  }
}

TEST_F(BulkWriteExecutorTest, PlanForms) {
  struct Case {
    const char* query;
    std::vector<std::size_t> steps;
  };
  // All rows are bound in one step before the SQL step that reads them, and both lie in one
  // transaction.
  const std::vector<std::size_t> script{kBegin, kRows, kExec, kCommit};
  // Keys that are only written, such as x or v, need not be stored beforehand. A label or key used
  // by MATCH must be: when it is unknown the SQL step falls away but the statement is still taken.
  const std::vector<Case> cases{
      {"UNWIND [{id: 1}] AS r CREATE (n:P {id: r.id}) SET n.x = r.id + 1", script},
      {"UNWIND [{id: 1}] AS r WITH r.id AS i CREATE (:P {id: i})", script},
      {"UNWIND [{id: 1}] AS r MATCH (n:P {id: r.id}) SET n.v = coalesce(n.v, r.v), n.w = 1", script},
      {"UNWIND [{id: 1}] AS r MATCH (n) WHERE id(n) = r.id SET n.v = r.v", script},
      {"UNWIND [{id: 1}] AS r MERGE (n:P:Q {id: r.id}) SET n.v = r.v", script},
      // Nothing can match: the rows are bound and nothing is written.
      {"UNWIND [{id: 1}] AS r MATCH (n:Missing {id: r.id}) SET n.v = r.v", {kBegin, kRows, kCommit}},
      {"UNWIND [{id: 1}] AS r MATCH (n:P {nokey: r.id}) SET n.v = r.v", {kBegin, kRows, kCommit}},
  };
  for (const Case& c : cases) {
    const auto planned = plan(c.query);
    ASSERT_TRUE(planned.has_value()) << c.query;
    EXPECT_EQ(step_kinds(*planned), c.steps) << c.query;
  }
}

TEST_F(BulkWriteExecutorTest, OldSchemaDeclines) {
  backend::Store store = db_.store();
  // The version is lowered on a local object, one below the minimum, and that object is what the
  // executor gets.
  store.schema_version = kBulkMinSchemaVersion - 1;
  EXPECT_FALSE(execute_bulk_writes(store, bulk_test_clauses("UNWIND [{id: 1}] AS r CREATE (:P {id: r.id})"), nullptr));
}

// Parameter rows are bound as a materialised table with exactly the columns
// the script reads, in first-use order.
TEST_F(BulkWriteExecutorTest, ParameterRowsBindTheColumnsTheScriptReads) {
  std::vector<std::string> asked;
  // The callback notes the columns it is asked for and returns default-constructed rows, which is
  // enough because the plan is not run. It is called while the plan is made, so asked is filled by
  // the time it is checked.
  const ParameterRows rows{"rows", [&](const std::vector<std::string>& columns) {
                             asked = columns;
                             return engine::SharedBoundRows();
                           }};
  const auto planned = execute_bulk_writes(
      db_.store(), bulk_test_clauses("UNWIND $rows AS r MATCH (n:P {id: r.k}) SET n.a = r.x + r.k, n.b = r.y"), &rows);
  ASSERT_TRUE(planned.has_value());
  const auto* step = std::get_if<engine::op::BindRowsMaterializedSource>(&planned->ops[1]);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->name, kBulkRowsTable);
  // The script reads r.k in the match, then r.x, r.k again and r.y, so k is asked for once and
  // comes first.
  EXPECT_EQ(asked, (std::vector<std::string>{"k", "x", "y"}));
  // The rows belong to the parameter named rows; a statement that unwinds a different one is
  // declined.
  EXPECT_FALSE(execute_bulk_writes(db_.store(), bulk_test_clauses("UNWIND $other AS r CREATE (:P {id: r.k})"), &rows));
}

}  // namespace zarn::runtime::bulk::executor_test
