// A write feeds the full-text and vector indexes that exist when it is
// planned, and a handle keeps part of what it read to tell between its
// writes. What it keeps must follow every change: an index created or
// dropped on the same handle or by another handle. A write that runs after
// the change is found by the index exactly as on a fresh handle, on both
// write routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "index_test_support.h"
#include "memory_db_test.h"

namespace kept_index_presence_test {

using Cells = std::vector<std::string>;

constexpr const char* kSandQuery =
    "CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node RETURN node.title ORDER BY node.title";
constexpr const char* kVectorQuery =
    "CALL db.index.vector.queryNodes('pv', 5, [1.0, 0.0]) YIELD node RETURN node.title ORDER BY node.title";

// Which route the writes take.
struct WriteRoute {
  const char* name;
  const char* small_write_switch;
};
constexpr WriteRoute kWriteRoutes[] = {{"SmallWrite", "1"}, {"Staged", "0"}};

class KeptIndexPresence : public zarn_test::IndexDbTest, public ::testing::WithParamInterface<WriteRoute> {
 protected:
  Cells cells(zarn_db* handle, const char* cypher) { return zarn_test::query_cells(handle, cypher); }

  // Two writes, so the handle has asked which indexes exist.
  void write_early_doc() {
    run_ok("CREATE (:Doc {title: 'early sand', embedding: [1.0, 0.0]})");
    run_ok("MATCH (d:Doc {title: 'early sand'}) SET d.seen = 1");
  }

  zarn_test::EnvScope route_{zarn_test::kSmallWriteSwitch, GetParam().small_write_switch};
};

TEST_P(KeptIndexPresence, AnIndexCreatedOnTheSameHandleSeesTheNextWrites) {
  write_early_doc();
  run_ok("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]");
  run_ok(zarn_test::stored_vector_index_ddl("pv"));
  run_ok("CREATE (:Doc {title: 'late sand', embedding: [1.0, 0.0]})");
  run_ok("MATCH (d:Doc {title: 'early sand'}) SET d.title = 'moved sand'");
  EXPECT_EQ(cells(db(), kSandQuery), (Cells{"text:late sand", "text:moved sand"}));
  EXPECT_EQ(cells(db(), kVectorQuery), (Cells{"text:late sand", "text:moved sand"}));
}

TEST_P(KeptIndexPresence, AnIndexCreatedByAnotherHandleSeesTheNextWrites) {
  write_early_doc();
  zarn_db* other = nullptr;
  ASSERT_EQ(zarn_open(path_.c_str(), &other, nullptr), ZARN_OK);
  for (const std::string& ddl :
       {std::string("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]"), zarn_test::stored_vector_index_ddl("pv")}) {
    char* err = nullptr;
    EXPECT_EQ(zarn_run(other, ddl.c_str(), &err), ZARN_OK) << zarn_test::take(err);
  }
  run_ok("CREATE (:Doc {title: 'late sand', embedding: [1.0, 0.0]})");
  run_ok("MATCH (d:Doc {title: 'early sand'}) SET d.title = 'moved sand'");
  EXPECT_EQ(cells(other, kSandQuery), (Cells{"text:late sand", "text:moved sand"}));
  EXPECT_EQ(cells(db(), kVectorQuery), (Cells{"text:late sand", "text:moved sand"}));
  zarn_close(other);
}

// Writes after a drop queue nothing for an index that is gone.
TEST_P(KeptIndexPresence, AnIndexDroppedIsNoLongerFedByTheNextWrites) {
  run_ok("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]");
  run_ok(zarn_test::stored_vector_index_ddl("pv"));
  write_early_doc();
  run_ok("DROP INDEX docs");
  run_ok("DROP INDEX pv");
  run_ok("CREATE (:Doc {title: 'late sand', embedding: [1.0, 0.0]})");
  run_ok("MATCH (d:Doc {title: 'early sand'}) SET d.title = 'moved sand'");
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM zarn_fulltext_dirty) || '|' || (SELECT count(*) FROM zarn_vector_dirty)"),
            "0|0");
  EXPECT_EQ(cells(db(), "MATCH (d:Doc) RETURN d.title ORDER BY d.title"), (Cells{"text:late sand", "text:moved sand"}));
}

INSTANTIATE_TEST_SUITE_P(Routes, KeptIndexPresence, ::testing::ValuesIn(kWriteRoutes),
                         [](const ::testing::TestParamInfo<WriteRoute>& info) { return std::string(info.param.name); });

}  // namespace kept_index_presence_test
