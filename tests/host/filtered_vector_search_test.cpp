// A node search kept to nodes linked to named targets (a vector call, then
// MATCH (node)-[:T]->(t:L) WHERE t.key IN [...], then WITH DISTINCT or a
// distinct-key count): the one-step search and the staged pipeline give
// the same columns and rows in the same order, and the search reports its
// allowed set and timings when ZARN_VECTOR_TRACE is set.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "index_test_support.h"
#include "memory_db_test.h"
#include "table_cells.h"

namespace filtered_vector_search_test {

using zarn_test::EnvScope;
using Cells = std::vector<std::string>;

constexpr const char* kCall = "CALL db.index.vector.queryNodes('docs', 10, [0.0]) YIELD node, score ";
constexpr const char* kAnyTarget = "WITH DISTINCT node, score RETURN node.title, score ORDER BY score DESC";

// What a statement writes to standard error while it runs.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The lines written so far, each cut before its first timing field (the
  // timings vary from run to run).
  std::vector<std::string> lines() {
    restore();
    std::rewind(file_);
    std::vector<std::string> out;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file_) != nullptr) {
      std::string line(buffer);
      if (const auto timing = line.find("_ms="); timing != std::string::npos) {
        line = line.substr(0, line.rfind(' ', timing));
      }
      out.push_back(line);
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_ = -1;
};

// Docs at squared distances 1, 4, 9, ... from the query [0.0], each linked
// to topics: d1 twice to topics named a, d2 to a and b, d3 to a, b and c,
// d4 only to a node of another label named a, d5 to b by another type, d6
// to c, d7 only from c.
class FilteredVectorSearchTest : public zarn_test::IndexDbTest {
 protected:
  void SetUp() override {
    run_ok(
        "CREATE (d1:Doc {title: 'd1', embedding: [1.0]}), (d2:Doc {title: 'd2', embedding: [2.0]}), "
        "(d3:Doc {title: 'd3', embedding: [3.0]}), (d4:Doc {title: 'd4', embedding: [4.0]}), "
        "(d5:Doc {title: 'd5', embedding: [5.0]}), (d6:Doc {title: 'd6', embedding: [6.0]}), "
        "(d7:Doc {title: 'd7', embedding: [7.0]}), "
        "(a:Topic {name: 'a'}), (a2:Topic {name: 'a'}), (b:Topic {name: 'b'}), (c:Topic {name: 'c'}), "
        "(other:Tag {name: 'a'}), "
        "(d1)-[:TAGGED]->(a), (d1)-[:TAGGED]->(a2), (d2)-[:TAGGED]->(a), (d2)-[:TAGGED]->(b), "
        "(d3)-[:TAGGED]->(a), (d3)-[:TAGGED]->(b), (d3)-[:TAGGED]->(c), (d4)-[:TAGGED]->(other), "
        "(d5)-[:CITES]->(b), (d6)-[:TAGGED]->(c), (c)-[:TAGGED]->(d7)");
    run_ok(zarn_test::stored_vector_index_ddl("docs", 1));
  }

  // "column:<name>" cells, then every cell in row order.
  Cells on_route(const std::string& cypher, bool fast) {
    EnvScope route(zarn_test::kReadFastPathSwitch, fast ? "1" : "0");
    return zarn_test::named_cells(db(), cypher.c_str());
  }
  bool takes_one_step_search(const std::string& cypher) {
    const std::string sql = zarn_test::explained_sql(db(), cypher);
    return sql.find("__zarn_vector_results") != std::string::npos && sql.find("__binds") == std::string::npos;
  }
};

TEST_F(FilteredVectorSearchTest, BothRoutesGiveTheSameRowsInTheSameOrder) {
  const std::string any = std::string(kCall) + "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.name IN ";
  const std::string counted =
      std::string(kCall) + "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.name IN ['a', 'b', 'c'] "
                           "WITH node, score, count(DISTINCT t.name) AS hits WHERE ";
  const std::string counted_tail = " RETURN node.title, score ORDER BY score DESC";
  struct Case {
    std::string cypher;
    Cells titles;  // the first column of each row, as the search keeps it
  };
  const std::vector<Case> cases = {
      {any + "['a', 'b'] " + kAnyTarget, {"d1", "d2", "d3"}},
      {any + "['b', 'c'] " + kAnyTarget + " SKIP 1 LIMIT 1", {"d3"}},
      {any + "['c'] WITH DISTINCT node, score RETURN node.title AS title, score AS s ORDER BY s DESC", {"d3", "d6"}},
      {any + "['a', 'b'] " + kAnyTarget + " LIMIT 2", {"d1", "d2"}},
      // k smaller than the allowed set, and larger than the index
      {"CALL db.index.vector.queryNodes('docs', 2, [0.0]) YIELD node, score "
       "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.name IN ['b', 'c'] " + std::string(kAnyTarget),
       {"d2"}},
      {"CALL db.index.vector.queryNodes('docs', 50, [0.0]) YIELD node, score "
       "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.name IN ['c'] " + std::string(kAnyTarget),
       {"d3", "d6"}},
      // nothing allowed: no names, unknown names, key, label or type
      {any + "[] " + kAnyTarget, {}},
      {any + "['zzz'] " + kAnyTarget, {}},
      {std::string(kCall) + "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.nokey IN ['a'] " + kAnyTarget, {}},
      {std::string(kCall) + "MATCH (node)-[:TAGGED]->(t:Nolabel) WHERE t.name IN ['a'] " + kAnyTarget, {}},
      {std::string(kCall) + "MATCH (node)-[:NOTYPE]->(t:Topic) WHERE t.name IN ['a'] " + kAnyTarget, {}},
      // a property no node has reads null
      {any + "['c'] WITH DISTINCT node, score RETURN node.nokey, node.title, score ORDER BY score DESC",
       {"null", "null"}},
      {counted + "hits = 2" + counted_tail, {"d2"}},
      {counted + "1 = hits" + counted_tail, {"d1", "d6"}},
      {counted + "hits = 3" + counted_tail, {"d3"}},
      {counted + "hits = 0" + counted_tail, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cypher);
    EXPECT_TRUE(takes_one_step_search(c.cypher));
    const Cells fast = on_route(c.cypher, true);
    EXPECT_EQ(fast, on_route(c.cypher, false));
    ASSERT_FALSE(fast.empty());
    const std::size_t columns = static_cast<std::size_t>(
        std::count_if(fast.begin(), fast.end(), [](const std::string& cell) { return cell.rfind("column:", 0) == 0; }));
    Cells titles;
    for (std::size_t i = columns; i < fast.size(); i += columns) titles.push_back(fast[i].substr(fast[i].find(':') + 1));
    EXPECT_EQ(titles, c.titles);
  }
}

TEST_F(FilteredVectorSearchTest, OtherShapesKeepTheStagedPipeline) {
  const std::string match = std::string(kCall) + "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.name IN ['a'] ";
  for (const std::string& cypher : {
           match + "WITH DISTINCT node, score RETURN node, score",
           match + "WITH DISTINCT node, score RETURN node.title, score ORDER BY score ASC",
           match + "WITH DISTINCT node AS m, score RETURN m.title, score",
           match + "WITH DISTINCT node, score RETURN node.title AS score, score AS s ORDER BY score DESC",
           std::string(kCall) + "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.name IN ['a', 1] " + kAnyTarget,
           std::string(kCall) + "MATCH (node)<-[:TAGGED]-(t:Topic) WHERE t.name IN ['c'] " + kAnyTarget,
       }) {
    SCOPED_TRACE(cypher);
    EXPECT_FALSE(takes_one_step_search(cypher));
    EXPECT_EQ(on_route(cypher, true), on_route(cypher, false));
  }
}

TEST_F(FilteredVectorSearchTest, TraceReportsTheAllowedSetAndTheSearch) {
  const std::string cypher =
      std::string(kCall) + "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.name IN ['a', 'b'] " + kAnyTarget + " LIMIT 2";
  db();
  EnvScope trace("ZARN_VECTOR_TRACE", "1");
  StderrCapture capture;
  EXPECT_EQ(zarn_test::query_cells(db(), cypher.c_str()), (Cells{"text:d1", "float:-1.000000", "text:d2",
                                                                 "float:-4.000000"}));
  EXPECT_EQ(capture.lines(),
            (Cells{"[vector-trace] filtered-query index=docs index_size=7 allowed=3 procedure_limit=10 "
                   "output_limit=2 matched=2",
                   "[vector-trace] filtered-node-set index=docs targets=2 allowed=3"}));
}

TEST_F(FilteredVectorSearchTest, TraceReportsTheAllowedSetOfAFailedSearch) {
  const std::string cypher =
      std::string(kCall) + "MATCH (node)-[:TAGGED]->(t:Topic) WHERE t.name IN ['c'] " + kAnyTarget;
  zarn_tx* tx = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_tx_begin(db(), &tx, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:Doc {title: 'd8', embedding: [8.0]})", &err), ZARN_OK) << zarn_test::take(err);
  {
    EnvScope trace("ZARN_VECTOR_TRACE", "1");
    StderrCapture capture;
    zarn_tx_stream* stream = nullptr;
    zarn_table* table = nullptr;
    int32_t has_table = 0;
    int32_t status = zarn_tx_exec_start(tx, cypher.c_str(), &stream, &err);
    if (status == ZARN_OK) status = zarn_stream_tx_next_table(stream, &table, &has_table, &err);
    EXPECT_NE(status, ZARN_OK);
    EXPECT_EQ(zarn_test::take(err), "Index error: vector index 'docs' has pending updates and is not queryable");
    zarn_table_close(table);
    zarn_exec_tx_close(stream);
    EXPECT_EQ(capture.lines(), (Cells{"[vector-trace] filtered-node-set index=docs targets=1 allowed=2"}));
  }
  EXPECT_EQ(zarn_tx_rollback(tx, &err), ZARN_OK) << zarn_test::take(err);
}

}  // namespace filtered_vector_search_test
