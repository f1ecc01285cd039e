// A handle searches the vector index again after the sidecar it searched
// last was superseded: by another handle's commit, by its own commit, by a
// write it rolled back and made again, or by a file changed on disk. Each later search answers from the
// committed index, never from what the earlier search opened.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "index_test_support.h"
#include "memory_db_test.h"

namespace kept_vector_view_test {

namespace fs = std::filesystem;
using zarn_test::take;

constexpr const char* kNearest =
    "CALL db.index.vector.queryNodes('pv', 1, [100.0, 100.0]) YIELD node RETURN node.i AS i";

class KeptVectorViewTest : public zarn_test::IndexDbTest {
 public:
  void SetUp() override {
    run_ok("UNWIND range(0, 49) AS i CREATE (:Doc {i: i, embedding: [toFloat(i % 7), toFloat(i / 7)]})");
    run_ok(zarn_test::stored_vector_index_ddl("pv"));
  }

  using IndexDbTest::db;
  using IndexDbTest::run_ok;
  using IndexDbTest::sidecar_files;
  using IndexDbTest::vector_dir;

  std::vector<std::string> nearest() { return zarn_test::query_cells(db(), kNearest); }

  zarn_db* open_other() {
    zarn_db* other = nullptr;
    char* err = nullptr;
    EXPECT_EQ(zarn_open(path_.c_str(), &other, &err), ZARN_OK) << take(err);
    return other;
  }
};

TEST_F(KeptVectorViewTest, ASearchAfterTheSidecarChangedAnswersFromTheCommittedIndex) {
  const struct {
    const char* what;
    void (*change)(KeptVectorViewTest&);
    std::vector<std::string> expected;
  } cases[] = {
      {"another handle commits a nearer vector",
       [](KeptVectorViewTest& t) {
         zarn_db* other = t.open_other();
         EXPECT_EQ(zarn_test::run_text(other, "CREATE (:Doc {i: 100, embedding: [100.0, 100.0]})"), "ok");
         zarn_close(other);
       },
       {"int:100"}},
      {"this handle deletes the nearest", [](KeptVectorViewTest& t) { t.run_ok("MATCH (d:Doc {i: 100}) DELETE d"); },
       {"int:48"}},
      {"a rolled-back write made again with another vector",
       [](KeptVectorViewTest& t) {
         zarn_tx* tx = nullptr;
         char* err = nullptr;
         ASSERT_EQ(zarn_tx_begin(t.db(), &tx, &err), ZARN_OK) << take(err);
         ASSERT_EQ(zarn_tx_run(tx, "CREATE (:Doc {i: 200, embedding: [100.0, 100.0]})", &err), ZARN_OK) << take(err);
         ASSERT_EQ(zarn_tx_rollback(tx, &err), ZARN_OK) << take(err);
         EXPECT_EQ(t.nearest(), std::vector<std::string>{"int:48"});
         t.run_ok("CREATE (:Doc {i: 300, embedding: [99.0, 100.0]})");
       },
       {"int:300"}},
      // Another program rewrites the committed file whole, to its own length.
      {"the committed file overwritten on disk",
       [](KeptVectorViewTest& t) {
         const fs::path current = t.vector_dir("pv") / *t.sidecar_files("pv").rbegin();
         const auto length = fs::file_size(current);
         std::ofstream(current, std::ios::binary | std::ios::trunc) << std::string(length, '\x7f');
       },
       {"int:300"}},
  };
  ASSERT_EQ(nearest(), std::vector<std::string>{"int:48"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(nearest(), nearest()) << "searched twice unchanged";
    c.change(*this);
    EXPECT_EQ(nearest(), c.expected);
  }
}

}  // namespace kept_vector_view_test
