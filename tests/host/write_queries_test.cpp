// Writing Cypher end to end: CREATE through the staged script, read back
// with Cypher and with raw SQL, with the small-write switch unset and off.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "raw_sqlite.h"
#include "memory_db_test.h"
#include "zarn.h"

namespace write_queries_test {

using zarn_test::query_cells;
using zarn_test::RawDb;
using zarn_test::ScratchDir;
using zarn_test::run_text;

// Per label name, the graph-shape count of nodes carrying it.
constexpr const char* kNodeScopeSql =
    "SELECT l.type, s.owner_count FROM graph_shape_node_scope s JOIN label_type l ON l.id = s.label_id "
    "ORDER BY l.type";

// The same cases with ZARN_SMALL_WRITE_FAST_PATH unset and set to "0".
class WriteQueryTest : public ::testing::TestWithParam<const char*> {
 protected:
  // A null parameter stands for an absent variable, which is a different state from one holding
  // "0", so the two need different calls. The switch is settled before open(), so the handle never
  // exists under another setting.
  void SetUp() override {
    if (GetParam() == nullptr) unsetenv("ZARN_SMALL_WRITE_FAST_PATH");
    else setenv("ZARN_SMALL_WRITE_FAST_PATH", GetParam(), 1);
    // A database on disk, not ":memory:", because raw_rows closes the handle and opens the same
    // data a second time.
    path_ = dir_.file("w.db");
    open();
  }
  // The variable belongs to the whole process, so it is removed here lest later tests inherit it.
  void TearDown() override {
    close();
    unsetenv("ZARN_SMALL_WRITE_FAST_PATH");
  }
  // A failed ASSERT leaves only this function: when raw_rows is the caller, it still goes on to
  // return its rows.
  void open() {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(path_.c_str(), &db_, &err), ZARN_OK) << zarn_test::take(err);
  }
  void close() {
    zarn_close(db_);
    db_ = nullptr;
  }
  // Raw SQL on the file, with the handle closed meanwhile.
  std::string raw_rows(const std::string& sql) {
    // The reopened handle is a new one, so nothing taken from the old db_, such as a transaction,
    // may be used after this call.
    close();
    // The RawDb is a temporary that ends with this statement, before open() runs. Columns are
    // joined by "|" and rows by ",", as in "A|1,B|1".
    std::string rows = RawDb(path_).rows(sql);
    open();
    return rows;
  }

  ScratchDir dir_;
  std::string path_;
  zarn_db* db_ = nullptr;
};

TEST_P(WriteQueryTest, CreatedPatternReadsBackWithLabelsTypeAndProperties) {
  ASSERT_EQ(run_text(db_, "CREATE (a:P {n: 'a'})-[:R {w: 1.5}]->(b:P {n: 'b'})"), "ok");
  // One row of three cells. Nodes and relationships are numbered separately, which is why a and r
  // both have identity 1.
  const std::vector<std::string> expected = {
      R"(json:{"identity":1,"labels":["P"],"properties":{"n":"a"},"elementId":"1"})",
      R"(json:{"identity":1,"start":1,"end":2,"type":"R","properties":{"w":1.5},"elementId":"1"})",
      "text:b",
  };
  EXPECT_EQ(query_cells(db_, "MATCH (a:P)-[r:R]->(b) RETURN a, r, b.n"), expected);
  EXPECT_EQ(raw_rows(kNodeScopeSql), "P|2");
  EXPECT_EQ(raw_rows("SELECT t.type, s.owner_count FROM graph_shape_edge_scope s "
                     "JOIN edge_type t ON t.id = s.type_id"),
            "R|1");
}

TEST_P(WriteQueryTest, LabelCountsAndIdsInRowOrder) {
  ASSERT_EQ(run_text(db_, "CREATE (:A:B)"), "ok");
  // One node with two labels counts once under each of them.
  EXPECT_EQ(raw_rows(kNodeScopeSql), "A|1,B|1");
  ASSERT_EQ(run_text(db_, "CREATE (:N {i: 1}), (:N {i: 2}), (:N {i: 3})"), "ok");
  // The :A:B node took id 1, so the three :N nodes get 2, 3 and 4 in the order the pattern lists
  // them.
  EXPECT_EQ(raw_rows("SELECT p.node_id, p.value FROM node_property p JOIN key_dict k ON k.id = p.key_id "
                     "WHERE k.name = 'i' ORDER BY p.node_id"),
            "2|1,3|2,4|3");
}

TEST_P(WriteQueryTest, StatementsOfOneTextAndRepeatedTextsRunInTurn) {
  EXPECT_EQ(query_cells(db_, "CREATE (:P {n: 'x'}); MATCH (n:P) RETURN n.n"), std::vector<std::string>{"text:x"});
  // The same text again: its temporary tables are made afresh.
  ASSERT_EQ(run_text(db_, "CREATE (:P {n: 'x'})"), "ok");
  ASSERT_EQ(run_text(db_, "CREATE (:P {n: 'x'})"), "ok");
  // One node from the two-statement text and one from each repeat make 3.
  EXPECT_EQ(query_cells(db_, "MATCH (n:P) RETURN count(*) AS c"), std::vector<std::string>{"int:3"});
}

TEST_P(WriteQueryTest, UnwindDrivesCreateAndReturnProjectsTheRows) {
  ASSERT_EQ(run_text(db_, "UNWIND [3, 1, 2] AS x CREATE (:N {v: x})"), "ok");
  // An empty list gives CREATE no rows: the statement succeeds and adds no node, so the reads
  // below still find three.
  ASSERT_EQ(run_text(db_, "UNWIND [] AS x CREATE (:N {v: x})"), "ok");
  EXPECT_EQ(query_cells(db_, "MATCH (n:N) RETURN n.v ORDER BY n.v"),
            (std::vector<std::string>{"int:1", "int:2", "int:3"}));
  // Node ids follow the list order.
  EXPECT_EQ(raw_rows("SELECT p.node_id, p.value FROM node_property p ORDER BY p.node_id"), "1|3,2|1,3|2");
  EXPECT_EQ(query_cells(db_, "UNWIND range(1, 3) AS x RETURN x * 10 AS y"),
            (std::vector<std::string>{"int:10", "int:20", "int:30"}));
  // This comes last because its node would add a row to the unfiltered node_property listing
  // above.
  EXPECT_EQ(query_cells(db_, "CREATE (n:P {name: 'x'}) RETURN n.name"), std::vector<std::string>{"text:x"});
}

TEST_P(WriteQueryTest, NamesAreDataNotSql) {
  // The names hold quotes, semicolons and comment marks, which would break any SQL they were
  // pasted into unquoted. After C++ unescaping the value reads 'v\'w' in Cypher, that is v'w.
  ASSERT_EQ(run_text(db_, "CREATE (:`x; DROP TABLE node; --` {`a'b`: 1, `\"q\"`: 'v\\'w'})-[:`t\"; --` {`]`: 2}]->()"),
            "ok");
  const std::vector<std::string> expected = {"int:1", "text:v'w", "int:2"};
  EXPECT_EQ(query_cells(db_, "MATCH (n:`x; DROP TABLE node; --`)-[r:`t\"; --`]->() RETURN n.`a'b`, n.`\"q\"`, r.`]`"),
            expected);
}

TEST_P(WriteQueryTest, HostTransactionOwnsTheWrites) {
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  char* err = nullptr;
  EXPECT_EQ(zarn_tx_run(tx, "CREATE (:P)", &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_tx_rollback(tx, nullptr), ZARN_OK);
  // The count takes in every node, so anything left by the rolled back CREATE would show.
  EXPECT_EQ(query_cells(db_, "MATCH (n) RETURN count(*) AS c"), std::vector<std::string>{"int:0"});

  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_tx_run(tx, "CREATE (:P)", &err), ZARN_OK) << zarn_test::take(err);
  EXPECT_EQ(zarn_tx_run(tx, "CREATE (:P)", &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);
  EXPECT_EQ(query_cells(db_, "MATCH (n:P) RETURN count(*) AS c"), std::vector<std::string>{"int:2"});
  // Read only after the commit, since raw_rows closes the handle the transaction was begun on. The
  // shape count must include both statements.
  EXPECT_EQ(raw_rows(kNodeScopeSql), "P|2");
}

// The generator supplies the test name suffixes, Unset and Off, and tests for null first because a
// std::string cannot be built from a null pointer.
INSTANTIATE_TEST_SUITE_P(SmallWriteSwitch, WriteQueryTest, ::testing::Values(nullptr, "0"),
                         [](const auto& info) { return std::string(info.param == nullptr ? "Unset" : "Off"); });

}  // namespace write_queries_test
