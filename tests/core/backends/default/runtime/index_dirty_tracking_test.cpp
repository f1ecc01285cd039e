/*
 * Wraps a small write plan with the steps that record and flush changes for full-text and vector
 * indexes, and compares the resulting steps with the expected order. An index counts as present
 * through its row in a catalog table, so the tests insert such rows directly and build no index.
 * Setup steps go before the write and flush steps after it. The last test leaves the plans aside
 * and runs the tracking SQL itself, following the ids through the dirty tables while triggers are
 * dropped and brought back.
 */
#include "core/backends/default/runtime/index_dirty_tracking.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/database.h"

namespace zarn::runtime {
namespace {

namespace op = engine::op;

// One line per step: its kind, and for SQL steps which tracking text it is.
std::string describe_tracked(const std::vector<engine::Op>& steps) {
  const std::pair<std::string, const char*> known[] = {
      {fulltext_dirty_setup_sql(), "fulltext setup"},
      {vector_dirty_setup_sql(), "vector setup"},
      {fulltext_dirty_flush_sql(), "fulltext flush"},
      {vector_dirty_flush_sql(), "vector flush"},
  };
  std::string out;
  for (const engine::Op& step : steps) {
    if (std::holds_alternative<op::BeginImmediate>(step)) out += "begin\n";
    else if (std::holds_alternative<op::Commit>(step)) out += "commit\n";
    else if (std::holds_alternative<op::CallbackFn>(step)) out += "callback\n";
    else if (std::holds_alternative<op::CallbackFnStandaloneTx>(step)) out += "standalone callback\n";
    else if (const auto* exec = std::get_if<op::Exec>(&step)) {
      // SQL steps are recognised by their whole text. Text that matches none of the four is shown
      // as it is, which is how the step write appears; step kinds without a branch leave no line.
      std::string name = exec->sql;
      for (const auto& [sql, label] : known)
        if (exec->sql == sql) name = label;
      out += name + "\n";
    }
  }
  return out;
}

std::vector<engine::Op> plain_write_plan() {
  std::vector<engine::Op> steps;
  steps.emplace_back(op::BeginImmediate{});
  steps.emplace_back(op::Exec{"write"});
  steps.emplace_back(op::Commit{});
  return steps;
}

class IndexDirtyTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-tracking-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(IndexDirtyTrackingTest, StepsOfEachIndexKindAroundThePlan) {
  // A file is needed because a vector index on an in-memory database is refused. Without catalog
  // rows the plan comes back unchanged.
  Database db = Database::open((dir_ / "graph.db").string());
  EXPECT_EQ(describe_tracked(add_index_dirty_tracking(db.store(), plain_write_plan())), "begin\nwrite\ncommit\n");

  sqlite::exec_batch(db.connection(),
                     "INSERT INTO zarn_fulltext_index_catalog(index_name, entity_kind, labels_json, properties_json, "
                     "analyzer, state) VALUES ('f', 'NODE', '[]', '[\"t\"]', 'standard', 'ONLINE');");
  EXPECT_EQ(describe_tracked(add_index_dirty_tracking(db.store(), plain_write_plan())),
            "begin\nfulltext setup\nwrite\nfulltext flush\ncommit\ncallback\n");

  sqlite::exec_batch(db.connection(),
                     "INSERT INTO zarn_vector_index_catalog(index_name, entity_kind, labels_json, properties_json, "
                     "dimensions, metric, state) VALUES ('v', 'NODE', '[]', '[\"e\"]', 2, 'l2', 'ONLINE');");
  // The vector steps lie outside the full-text ones: their setup comes first and their flush last.
  // A vector index also adds a callback before the commit, while the final callback stays after
  // it.
  EXPECT_EQ(describe_tracked(add_index_dirty_tracking(db.store(), plain_write_plan())),
            "begin\nvector setup\nfulltext setup\nwrite\nfulltext flush\nvector flush\nstandalone callback\n"
            "commit\ncallback\n");

  // Without a transaction of its own the plan drains at its end.
  std::vector<engine::Op> bare;
  bare.emplace_back(op::Exec{"write"});
  // With no commit to wait for, each flush is followed at once by its own callback.
  EXPECT_EQ(describe_tracked(add_index_dirty_tracking(db.store(), std::move(bare))),
            "vector setup\nfulltext setup\nwrite\nfulltext flush\ncallback\nvector flush\ncallback\n");
}

TEST_F(IndexDirtyTrackingTest, InMemoryDatabaseWithoutIndexesIsNeverRefused) {
  Database db = Database::open_in_memory();
  EXPECT_EQ(describe_tracked(add_index_dirty_tracking(db.store(), plain_write_plan())), "begin\nwrite\ncommit\n");
  sqlite::exec_batch(db.connection(),
                     "INSERT INTO zarn_vector_index_catalog(index_name, entity_kind, labels_json, properties_json, "
                     "dimensions, metric, state) VALUES ('v', 'NODE', '[]', '[\"e\"]', 2, 'l2', 'ONLINE');");
  try {
    add_index_dirty_tracking(db.store(), plain_write_plan());
    FAIL() << "refusal expected";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.rendered(),
              "Invalid query: vector indexes require a file-backed database; in-memory databases cannot keep a "
              "usearch sidecar");
  }
}

// The tracking SQL on a real connection: triggers record what changes, the
// DETACH DELETE texts hand the deleted ids over and bring the triggers back.
TEST_F(IndexDirtyTrackingTest, TriggersRecordTouchedEntitiesAndSurviveDetachDelete) {
  Database db = Database::open_in_memory();
  sqlite3* conn = db.connection();
  // The setup texts are run directly here, so the refusal for in-memory databases, which belongs
  // to the planning, does not arise.
  sqlite::exec_batch(conn, (fulltext_dirty_setup_sql() + vector_dirty_setup_sql()).c_str());
  const auto count = [&](const char* table) {
    return sqlite::query_int(conn, std::string("SELECT count(*) FROM ") + table);
  };
  const auto triggers = [&] {
    return sqlite::query_int(conn, "SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger'");
  };
  EXPECT_EQ(triggers(), 24);

  sqlite::exec_batch(conn, "INSERT INTO node(id) VALUES (7);");
  EXPECT_EQ(count("__zarn_vector_dirty_node"), 1);
  EXPECT_EQ(count("__zarn_fts_dirty_node"), 1);

  EXPECT_TRUE(detach_delete_dirty_sql(false, false).empty());
  // These take the place of the work tables of the DETACH DELETE script. Id 8 belongs to no node,
  // so its mark can come only from this table and not from a trigger.
  sqlite::exec_batch(conn,
                     "CREATE TEMP TABLE __zarn_detach_delete_nodes(node_id INTEGER);"
                     "INSERT INTO __zarn_detach_delete_nodes VALUES (7), (8);"
                     "CREATE TEMP TABLE __zarn_detach_delete_edges(edge_id INTEGER PRIMARY KEY) WITHOUT ROWID;");
  // The mark batch drops all the triggers and copies the ids over. The vector table already holds
  // 7 and keeps it once, so 7 and 8 make 2. With the triggers gone the delete of node 7 records
  // nothing more.
  const std::vector<std::string> mark = detach_delete_dirty_sql(true, true);
  ASSERT_EQ(mark.size(), 1U);
  sqlite::exec_batch(conn, mark[0].c_str());
  EXPECT_EQ(triggers(), 0);
  EXPECT_EQ(count("__zarn_vector_dirty_node"), 2);
  sqlite::exec_batch(conn, "DELETE FROM node WHERE id = 7;");

  const std::vector<std::string> restore = detach_delete_dirty_restore_sql(true, true);
  ASSERT_EQ(restore.size(), 1U);
  sqlite::exec_batch(conn, restore[0].c_str());
  EXPECT_EQ(triggers(), 24);
  sqlite::exec_batch(conn, "INSERT INTO node(id) VALUES (9);");
  // The new insert adds 9. The vector table then holds 7, 8 and 9; the full-text table holds 7
  // twice, from the trigger and from the batch, and so has 4 rows.
  EXPECT_EQ(count("__zarn_vector_dirty_node"), 3);
  // The full-text table keeps repeats; its flush takes distinct ids.
  EXPECT_EQ(count("__zarn_fts_dirty_node"), 4);
}

}  // namespace
}  // namespace zarn::runtime
