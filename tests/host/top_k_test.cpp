// A WITH before an ordered, limited RETURN hands over only the rows the
// RETURN can keep, and a WITH that orders or pages before a RETURN it cannot
// merge into hands its rows to a block of their own. Both end to end: the
// rows must be those of the query as written. A SET in the WITH's block
// sends each statement through the staged pipeline.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace top_k_test {

struct QueryCase {
  const char* query;
  std::vector<std::string> cells;  // row after row, or {"error: <message>"}
};

class TopKTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    ASSERT_EQ(zarn_run(db_,
                       "CREATE (:P {name: 'c', v: 3, k: 'x'}), (:P {name: 'a', v: 1, k: 'y'}), "
                       "(:P {name: 'd', v: 4, k: 'x'}), (:P {name: 'b', v: 2, k: 'x'}), (:P {name: 'e', v: 2, k: 'y'})",
                       &err),
              ZARN_OK)
        << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  std::vector<std::string> cells(const char* query) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    if (zarn_exec_one(db_, query, &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    std::vector<std::string> out = zarn_test::table_cells(table);
    zarn_table_close(table);
    return out;
  }

  void expect_rows(const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query;
  }

  zarn_db* db_ = nullptr;
};

TEST_F(TopKTest, RewrittenWithKeepsTheRowsOfTheReturn) {
  expect_rows({
      {"MATCH (p:P) SET p.seen = true WITH p RETURN p.name AS n ORDER BY n DESC LIMIT 2", {"text:e", "text:d"}},
      {"MATCH (p:P) SET p.seen = true WITH p.v AS x RETURN x * 10 AS y ORDER BY y DESC LIMIT 2",
       {"int:40", "int:30"}},
      // The RETURN's x is not the WITH's x: the lowest -v is kept.
      {"MATCH (p:P) SET p.seen = true WITH p.v AS x RETURN -x AS x ORDER BY x LIMIT 1", {"int:-4"}},
      {"MATCH (p:P) SET p.seen = true WITH p.v AS v, p.name AS n RETURN n ORDER BY v DESC, n LIMIT 3",
       {"text:d", "text:c", "text:b"}},
      {"MATCH (p:P) SET p.seen = true WITH p.k AS k, count(*) AS c RETURN k, c ORDER BY c DESC LIMIT 1",
       {"text:x", "int:3"}},
      // More LIMIT than rows.
      {"MATCH (p:P) SET p.seen = true WITH p RETURN p.v AS v ORDER BY v LIMIT 10",
       {"int:1", "int:2", "int:2", "int:3", "int:4"}},
  });
}

TEST_F(TopKTest, QueriesTheRewriteLeavesAloneKeepTheirRows) {
  expect_rows({
      {"MATCH (p:P) SET p.seen = true WITH p RETURN p.name AS n ORDER BY n SKIP 1 LIMIT 2", {"text:b", "text:c"}},
      {"MATCH (p:P) SET p.seen = true WITH p RETURN DISTINCT p.k AS k ORDER BY k LIMIT 2", {"text:x", "text:y"}},
      // Sorted by a name the RETURN does not project.
      {"MATCH (p:P) SET p.seen = true WITH p.v AS v, p.name AS n RETURN n ORDER BY v DESC, n SKIP 1 LIMIT 2",
       {"text:c", "text:b"}},
      {"MATCH (p:P) SET p.seen = true WITH p WHERE p.v > 1 RETURN p.name AS n ORDER BY n LIMIT 2",
       {"text:b", "text:c"}},
      {"MATCH (p:P) SET p.seen = true WITH p.k AS k, count(*) AS c RETURN k, c * 10 AS s ORDER BY s LIMIT 1",
       {"text:y", "int:20"}},
  });
}

TEST_F(TopKTest, PagingWithHandsItsRowsToTheReturn) {
  expect_rows({
      {"UNWIND range(1, 10) AS i WITH i LIMIT 3 RETURN sum(i) AS s", {"int:6"}},
      {"UNWIND range(1, 10) AS i WITH i ORDER BY i DESC LIMIT 3 RETURN i ORDER BY i LIMIT 2", {"int:8", "int:9"}},
      {"MATCH (p:P) SET p.seen = true WITH p ORDER BY p.v SKIP 1 LIMIT 3 RETURN collect(p.name) AS l",
       {"json:[\"b\",\"e\",\"c\"]"}},
      {"MATCH (p:P) SET p.seen = true WITH p.k AS k ORDER BY p.v DESC LIMIT 2 RETURN k, count(*) AS c",
       {"text:x", "int:2"}},
      {"UNWIND range(1000000, 1010000) AS i WITH i LIMIT 3000 RETURN sum(i) AS s", {"int:3004498500"}},
  });
}

}  // namespace top_k_test
