// Variable-length reads walked in memory, end to end: over a small graph with
// a cycle, parallel relationships and self-loops every statement must give
// the rows of the read SELECT (the same statement with a WHERE the walk does
// not take) and of the staged script (a write in front), in the same key
// order when it has an ORDER BY. EXPLAIN shows which route answered.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_db_test.h"
#include "explain_texts.h"
#include "owned_text.h"
#include "zarn.h"

namespace native_varlen_test {

using zarn_test::explained_sql;
using zarn_test::take;
using Rows = std::vector<std::string>;

// Each row as its cells joined by " | ", in result order.
Rows table_rows(zarn_table* table) {
  Rows out;
  zarn_rows* rows = nullptr;
  EXPECT_EQ(zarn_table_rows_open(table, &rows, nullptr), ZARN_OK);
  std::vector<zarn_cell> cells(zarn_table_column_count(table));
  size_t written = 0;
  while (zarn_rows_next(rows, cells.data(), cells.size(), &written, nullptr) == 1) {
    std::string row;
    for (size_t i = 0; i < written; ++i) row += (i == 0 ? "" : " | ") + zarn_test::cell_text(cells[i]);
    out.push_back(row);
  }
  zarn_rows_close(rows);
  return out;
}

Rows query_rows(zarn_db* db, const std::string& cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher.c_str(), &table, &err) != ZARN_OK) return {"error: " + take(err)};
  Rows out = table_rows(table);
  zarn_table_close(table);
  return out;
}

Rows sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The first cell of every row, in result order: the ORDER BY key.
Rows first_cells(const Rows& rows) {
  Rows out;
  for (const std::string& row : rows) out.push_back(row.substr(0, row.find(" | ")));
  return out;
}

bool answered_natively(zarn_db* db, const std::string& cypher) {
  return explained_sql(db, cypher).find("__zarn_native_varlen") != std::string::npos;
}

// The statement with a WHERE the walk declines and the read SELECT keeps.
std::string read_twin(std::string cypher) {
  const auto ret = cypher.find(" RETURN ");
  const auto where = cypher.find(" WHERE ");
  if (where != std::string::npos && where < ret) {
    cypher.insert(ret, " AND 1 = 1");
  } else {
    cypher.insert(ret, " WHERE 1 = 1");
  }
  return cypher;
}

// a -T-> b -T-> c -T-> a (w 1, 1, 2), a second a -T-> b (w 1), b -S-> b,
// a -L-> a, c -S-> d:Q, d -T-> e (unlabelled).
class NativeVarlenTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:P {name: 'a', k: 1}), (b:P {name: 'b', k: 2}), (c:P {name: 'c', k: 3}), "
                  "(d:Q {name: 'd'}), (e {name: 'e'}), "
                  "(a)-[:T {w: 1}]->(b), (b)-[:T {w: 1}]->(c), (c)-[:T {w: 2}]->(a), (a)-[:T {w: 1}]->(b), "
                  "(b)-[:S]->(b), (a)-[:L]->(a), (c)-[:S]->(d), (d)-[:T]->(e)"),
              "ok");
  }

  // The statement is answered by the walk with the rows of the read SELECT
  // and of the staged script (the ORDER BY key in the same order).
  void expect_native_rows(const std::string& cypher, bool ordered) {
    EXPECT_TRUE(answered_natively(db_, cypher)) << cypher;
    const std::string twin = read_twin(cypher);
    EXPECT_FALSE(answered_natively(db_, twin)) << twin;
    const Rows native = query_rows(db_, cypher);
    ASSERT_FALSE(!native.empty() && native.front().starts_with("error")) << cypher << ": " << native.front();
    const Rows read = query_rows(db_, twin);
    const Rows staged = staged_rows(cypher);
    EXPECT_EQ(sorted(native), sorted(read)) << cypher;
    EXPECT_EQ(sorted(native), sorted(staged)) << cypher;
    if (ordered) {
      EXPECT_EQ(first_cells(native), first_cells(read)) << cypher;
      EXPECT_EQ(first_cells(native), first_cells(staged)) << cypher;
    }
  }

  // The statement's rows through the staged script: a write in front, undone after.
  Rows staged_rows(const std::string& cypher) {
    Rows rows = query_rows(db_, "CREATE (:Zz) WITH 1 AS zz_one " + cypher);
    EXPECT_EQ(run("MATCH (z:Zz) DELETE z"), "ok");
    return rows;
  }
};

TEST_F(NativeVarlenTest, SameRowsAsTheReadSelectAndTheStagedScript) {
  struct Case {
    const char* cypher;
    bool ordered;  // the first column is the ORDER BY key
  };
  const Case cases[] = {
      // Path values (up to 64 hops).
      {"MATCH (a {name: 'a'})-[:T*1..3]->(b) RETURN b.name AS n", false},
      {"MATCH (a {name: 'a'})-[:T*1..6]->(b) RETURN b.name AS n", false},
      {"MATCH p = (a:P {name: 'a'})-[*1..2]-(b) RETURN p, length(p)", false},
      {"MATCH p = (a)-[r:T|S*1..3]->(b:P {name: 'c'}) RETURN nodes(p), relationships(p), r, size(r)", false},
      {"MATCH p = ({name: 'b'})-[*0..2]-() RETURN p", false},
      {"MATCH (a:P)<-[:T*1..2]-(b {name: 'c'}) RETURN a.name, b.name", false},
      {"MATCH p = (a {name: 'a'})-[*1..3]->(b) RETURN length(p) AS l, b.name ORDER BY l DESC, b.name LIMIT 4", true},
      {"MATCH (a {name: 'a'})-[*1..3]-(b) RETURN b.name AS n, id(b) AS i ORDER BY n SKIP 2 LIMIT 5", true},
      {"MATCH (a)-[:T*1..2 {w: 1}]->(b) WHERE a.name IN ['a', 'b'] RETURN a.name, b.name", false},
      {"MATCH (a {name: 'a'})-[:T*1..2]->(b:P {k: 3}) RETURN b.name", false},
      // Projected rows.
      {"MATCH (a {name: 'a'})-[:T*1..3]->(b) RETURN id(b) AS i, b.name", false},
      {"MATCH (a)-[:T*1..3]->(b) WHERE id(a) = 0 RETURN b.name ORDER BY b.k DESC", true},
      {"MATCH (a {k: 1})-[*2..3]-(b) RETURN b.k AS k, b.missing ORDER BY k", true},
      // Endpoint, length and count.
      {"MATCH (a)-[:T*1..2]->(b) RETURN a.name", false},
      {"MATCH (a:P)-[*0..1]-(b:Q) RETURN id(a) AS i", false},
      {"MATCH (a)-[:T*1..2]->(b:P) RETURN a.name AS n ORDER BY n DESC", true},
      {"MATCH p = (a)-[:T*1..2]->(b) RETURN length(p) AS len ORDER BY len DESC", true},
      {"MATCH p = (a)-[:S*1..3]-(b) WHERE b.name = 'b' RETURN length(p)", false},
      {"MATCH (a {k: 1})-[:T*1..3]->(b) RETURN count(*)", false},
      {"MATCH (a {k: 1})-[*1..5]-(b) RETURN count(*) AS c", false},
      {"MATCH (a {k: 9})-[*1..5]-(b) RETURN count(*) AS c", false},
      // MATCH, WITH, RETURN.
      {"MATCH (a {k: 1})-[:T*1..2]->(b) WITH b.name AS n RETURN n ORDER BY n", true},
      // RETURN DISTINCT of an endpoint value.
      {"MATCH (a:P {name: 'a'})-[:T*1..3]->(b) RETURN DISTINCT b.name", false},
      {"MATCH (a {k: 2})-[*1..2]-(b) RETURN DISTINCT id(b) AS i ORDER BY i DESC", true},
  };
  for (const Case& c : cases) expect_native_rows(c.cypher, c.ordered);
}

// A walk reads a node's relationships and end test one node at a time until
// it has read some thousands of nodes, then reads the rest in one scan: a
// hub with 5,000 leaves, each leaf also linked to a second hub, crosses over
// within one walk and in a walk from many nodes.
TEST_F(NativeVarlenTest, WalksSpreadingOverTheGraphKeepTheirRows) {
  ASSERT_EQ(run("CREATE (h:H {id: 0}), (z:H {id: 1}) WITH h, z UNWIND range(1, 5000) AS i "
                "CREATE (h)-[:U]->(:Leaf {i: i, s: toString(i), odd: i % 2})-[:U]->(z)"),
            "ok");
  for (const char* cypher : {
           "MATCH (h:H {id: 0})-[:U*2]->(x) RETURN count(*)",
           "MATCH (h:H {id: 0})-[:U*1..2]-(x:H) RETURN count(*)",
           "MATCH (h:H {id: 0})-[:U*1..2]->(x:Leaf {odd: 0}) RETURN x.i",
           "MATCH (h {id: 1})<-[:U*1..2]-(x) RETURN x.i AS i ORDER BY i DESC LIMIT 3",
           "MATCH (x)-[:U*1..2]-(y) WHERE x.i IN [7, 8] RETURN x.i, y.i",
           "MATCH (x)-[:U*1..2]-(y) WHERE x.s IN ['7', '9'] RETURN count(*)",
           "MATCH (x)-[:U*0..1]->(y) WHERE x.odd IN [1] RETURN count(*)",
       }) {
    expect_native_rows(cypher, std::string(cypher).find("ORDER BY") != std::string::npos);
  }
  EXPECT_EQ(query_rows(db_, "MATCH (h:H {id: 0})-[:U*1..2]-(x:H) RETURN count(*)"), Rows{"int:5000"});
}

TEST_F(NativeVarlenTest, ShapesLeftToTheOtherRoutes) {
  for (const char* cypher : {
           "MATCH (a {name: 'a'})-[:T*]->(b) RETURN b.name AS n",
           "MATCH (a {name: 'a'})-[:T*2..]->(b) RETURN b.name AS n",
           "MATCH (a)-[:T*1..2]->(b) RETURN id(a)",
           "MATCH (a {k: 1})-[*1..2]-(b {k: 2}) RETURN count(*)",
           "MATCH (a {name: 'a'})-[:T*1..2]->(b)-[:S]->(c) RETURN c.name",
       }) {
    EXPECT_FALSE(answered_natively(db_, cypher)) << cypher;
    const Rows rows = query_rows(db_, cypher);
    EXPECT_FALSE(!rows.empty() && rows.front().starts_with("error")) << cypher << ": " << rows.front();
  }
  // a-b over either T relationship, or through a's loop first; b-b's loop then back.
  EXPECT_EQ(query_rows(db_, "MATCH (a {k: 1})-[*1..2]-(b {k: 2}) RETURN count(*)"), Rows{"int:7"});
}

// Two native statements of one mode in one text share their table name: each
// table handed out keeps its own rows, also when read after both are pulled;
// so do the branches of a UNION.
TEST_F(NativeVarlenTest, TwoStatementsOfOneTextKeepTheirOwnRows) {
  zarn_stream* stream = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_exec_start(db_,
                            "MATCH (a {name: 'a'})-[:T*1..1]->(b) RETURN b.name AS n; "
                            "MATCH (a {name: 'c'})-[:T*1..1]->(b) RETURN b.name AS n",
                            &stream, &err),
            ZARN_OK)
      << take(err);
  zarn_table* first = nullptr;
  zarn_table* second = nullptr;
  int32_t has_table = 0;
  ASSERT_EQ(zarn_stream_next_table(stream, &first, &has_table, &err), ZARN_OK) << take(err);
  ASSERT_EQ(has_table, 1);
  ASSERT_EQ(zarn_stream_next_table(stream, &second, &has_table, &err), ZARN_OK) << take(err);
  ASSERT_EQ(has_table, 1);
  EXPECT_EQ(table_rows(first), (Rows{"text:b", "text:b"}));
  EXPECT_EQ(table_rows(second), (Rows{"text:a"}));
  zarn_table_close(first);
  zarn_table_close(second);
  zarn_exec_close(stream);
  // Branches of one UNION walk one after the other into the same table.
  EXPECT_EQ(query_rows(db_,
                       "MATCH (a {name: 'a'})-[:T*1..1]->(b) RETURN b.name AS n UNION ALL "
                       "MATCH (a {name: 'c'})-[:T*1..1]->(b) RETURN b.name AS n"),
            (Rows{"text:b", "text:b", "text:a"}));
}

}  // namespace native_varlen_test
