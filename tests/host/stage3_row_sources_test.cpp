// Writing blocks end to end with the small-write switch off: rows from host
// sources, SETs whose rows read what earlier rows wrote, and WHERE clauses
// over row fields and variable-length paths before writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "memory_db_test.h"
#include "owned_text.h"
#include "zarn.h"

namespace stage3_row_sources_test {

using Cells = std::vector<std::string>;

struct WriteCase {
  const char* setup;
  const char* write;
  const char* read;
  Cells expected;
};

class Stage3RowSources : public zarn_test::StagedWritesDbTest {
 protected:
  // Binds rows of the columns v (integer) and name (text) under `source`.
  void bind_people(const char* source, const std::vector<std::pair<std::int64_t, std::string>>& rows) {
    const zarn_str_view columns[] = {{"v", 1}, {"name", 4}};
    std::vector<zarn_cell> cells;
    for (const auto& [v, name] : rows) {
      cells.push_back(zarn_cell{ZARN_CELL_INT, v, 0, nullptr, 0});
      cells.push_back(
          zarn_cell{ZARN_CELL_TEXT, 0, 0, reinterpret_cast<const uint8_t*>(name.data()), name.size()});
    }
    char* err = nullptr;
    ASSERT_EQ(zarn_bind_cells(db_, source, columns, 2, cells.data(), rows.size(), &err), ZARN_OK)
        << zarn_test::take(err);
  }
  // Each case on a fresh database.
  void check(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
      reopen();
      ASSERT_EQ(run(c.setup), "ok") << c.setup;
      EXPECT_EQ(run(c.write), "ok") << c.write;
      EXPECT_EQ(cells(c.read), c.expected) << c.write;
    }
  }
};

TEST_F(Stage3RowSources, SetSeesTheWritesOfEarlierRows) {
  const std::vector<WriteCase> cases = {
      // Each A is bound in two rows: both increments count.
      {"CREATE (:A), (:A)", "MATCH (n:A), (m:A) SET n.c = coalesce(n.c, 0) + 1", "MATCH (n:A) RETURN n.c",
       {"int:2", "int:2"}},
      {"CREATE (:A), (:A)", "CREATE (:B) WITH 1 AS one MATCH (n:A), (m:A) SET n.c = coalesce(n.c, 0) + 1",
       "MATCH (n:A) RETURN n.c", {"int:2", "int:2"}},
      // Rows apply in ascending order; a NULL removes the property for the
      // rows after it.
      {"CREATE (:A {c: 10})",
       "UNWIND [1, 2, 3] AS x MATCH (n:A) SET n.c = CASE WHEN x = 2 THEN null ELSE coalesce(n.c, 0) * 10 + x END",
       "MATCH (n:A) RETURN n.c", {"int:3"}},
      // Relationships, and a value reading the property through another
      // variable bound to the same node.
      {"CREATE (:A)-[:T]->(:B)", "UNWIND [1, 2, 3] AS x MATCH ()-[r:T]->() SET r.w = coalesce(r.w, 0) + x",
       "MATCH ()-[r:T]->() RETURN r.w", {"int:6"}},
      {"CREATE (:A)", "UNWIND [1, 2] AS x MATCH (n:A), (m:A) SET n.c = coalesce(m.c, 1) * 3",
       "MATCH (n:A) RETURN n.c", {"int:9"}},
      // One row per entity, and values that read other keys, stay set-based
      // with the same results.
      {"CREATE (:A {c: 5}), (:A {c: 7})", "MATCH (n:A) SET n.c = n.c * 2", "MATCH (n:A) RETURN n.c ORDER BY n.c",
       {"int:10", "int:14"}},
      {"CREATE (:A {c: 5})", "UNWIND [1, 2] AS x MATCH (n:A) SET n.d = n.c + x", "MATCH (n:A) RETURN n.d",
       {"int:7"}},
  };
  check(cases);
  // The graph-shape counts follow the row-by-row writes.
  reopen();
  ASSERT_EQ(run("CREATE (:A {c: 'x'}), (:A)"), "ok");
  ASSERT_EQ(run("MATCH (n:A), (m:A) SET n.c = 1 + coalesce(toInteger(n.c), 0)"), "ok");
  EXPECT_EQ(cells("SHOW CURRENT GRAPH SHAPE YIELD element_kind, observed_type, present_count "
                  "WHERE element_kind = 'node_property' RETURN observed_type, present_count"),
            (Cells{"text:INTEGER", "int:2"}));
}

// Lists longer than SQLite's 500 compound SELECT terms: maps, and integers
// that are no progression.
TEST_F(Stage3RowSources, LongListsDriveWrites) {
  std::string maps;
  std::string integers;
  for (int i = 0; i < 1200; ++i) {
    maps += (i == 0 ? "" : ", ") + std::string("{v: ") + std::to_string(i * i % 7) + "}";
    integers += (i == 0 ? "" : ", ") + std::to_string(i * i);
  }
  ASSERT_EQ(run(("UNWIND [" + maps + "] AS r CREATE (:N {v: r.v})").c_str()), "ok");
  ASSERT_EQ(run(("UNWIND [" + integers + "] AS x CREATE (:M {x: x})").c_str()), "ok");
  EXPECT_EQ(cells("MATCH (n:N) RETURN count(n), sum(n.v)"), (Cells{"int:1200", "int:2399"}));
  EXPECT_EQ(cells("MATCH (m:M) WITH m ORDER BY id(m) RETURN collect(m.x)[..3], count(*)"),
            (Cells{"json:[0,1,4]", "int:1200"}));
}

TEST_F(Stage3RowSources, HostRowsDriveWrites) {
  const struct {
    const char* write;
    const char* read;
    Cells expected;
  } cases[] = {
      {"UNWIND BIND('people') AS r CREATE (:N {v: r.v, name: r.name})", "MATCH (n:N) RETURN n.v, n.name ORDER BY n.v",
       {"int:1", "text:ann", "int:2", "text:bob"}},
      // MATCH and MERGE after the host rows; a column the host did not bind
      // reads null.
      {"UNWIND BIND('people') AS r MATCH (p:P) WHERE p.v = r.v SET p.name = r.name, p.age = r.age",
       "MATCH (p:P) RETURN p.v, p.name, p.age ORDER BY p.v", {"int:1", "text:ann", "null", "int:3", "null", "null"}},
      {"UNWIND BIND('people') AS r MERGE (p:P {v: r.v}) ON CREATE SET p.made = true",
       "MATCH (p:P) RETURN p.v, p.made ORDER BY p.v", {"int:1", "null", "int:2", "bool:true", "int:3", "null"}},
      {"MATCH (p:P {v: 3}) UNWIND BIND('people') AS r CREATE (p)-[:K {name: r.name}]->(:Q)",
       "MATCH (:P)-[k:K]->() RETURN k.name ORDER BY k.name", {"text:ann", "text:bob"}},
      // The whole row is a map, also in the next block.
      {"UNWIND BIND('people') AS r WITH r WHERE r.v > 1 CREATE (:M {name: r.name, v: r.v})",
       "MATCH (m:M) RETURN m.name, m.v", {"text:bob", "int:2"}},
      // Two aliases over one source, and a source name that needs quoting.
      {"UNWIND BIND('people') AS a UNWIND BIND('people') AS b CREATE (:Pair {a: a.v, b: b.name})",
       "MATCH (x:Pair) RETURN x.a, x.b ORDER BY x.a, x.b",
       {"int:1", "text:ann", "int:1", "text:bob", "int:2", "text:ann", "int:2", "text:bob"}},
      {"UNWIND BIND('odd \"name\"; --') AS r CREATE (:O {v: r.v})", "MATCH (o:O) RETURN o.v", {"int:7"}},
  };
  for (const auto& c : cases) {
    reopen();
    bind_people("people", {{1, "ann"}, {2, "bob"}});
    bind_people("odd \"name\"; --", {{7, "x"}});
    ASSERT_EQ(run("CREATE (:P {v: 1}), (:P {v: 3})"), "ok");
    EXPECT_EQ(run(c.write), "ok") << c.write;
    EXPECT_EQ(cells(c.read), c.expected) << c.write;
  }
  // Reading the rows back, and a name nothing was bound under.
  EXPECT_EQ(cells("UNWIND BIND('people') AS r RETURN r.v, r.name, r"),
            (Cells{"int:1", "text:ann", "json:{\"v\":1,\"name\":\"ann\"}", "int:2", "text:bob",
                   "json:{\"v\":2,\"name\":\"bob\"}"}));
  EXPECT_EQ(run("UNWIND BIND('nobody') AS r CREATE (:N {v: r.v})").rfind("Invalid query: BIND('nobody') not provided", 0) !=
                std::string::npos,
            true);
  EXPECT_EQ(cells("MATCH (n) RETURN count(n)"), Cells{"int:3"});
}

TEST_F(Stage3RowSources, WhereBeforeWritesReadsRowFieldsAndPaths) {
  check({
      // Members of members of a row value.
      {"CREATE (:B {x: 2})", "UNWIND [{k: {m: 1}}, {k: {m: 2}}] AS r MATCH (n:B) WHERE r.k.m = 1 SET n.q = r.k.m",
       "MATCH (n:B) RETURN n.q", {"int:1"}},
      {"CREATE (:B {x: 2})", "UNWIND [{k: {m: 3}}] AS r MATCH (n:B) WHERE r.k.m > n.x CREATE (:C {m: r.k.m})",
       "MATCH (c:C) RETURN c.m", {"int:3"}},
      // The length of a path with a variable-length part: its hops plus its
      // fixed relationships.
      {"CREATE (:A)-[:T]->(:B)-[:T]->(:C)", "MATCH p = (a:A)-[r:T*]->(c) WHERE length(p) > 1 SET c.m = 1",
       "MATCH (c) WHERE c.m = 1 RETURN labels(c)", {"json:[\"C\"]"}},
      {"CREATE (:A)-[:T]->(:B)-[:T]->(:C)",
       "MATCH p = (a:A)-[:T]->(b)-[:T*0..]->(c) WHERE length(p) = 1 SET c.m = 1",
       "MATCH (c) WHERE c.m = 1 RETURN labels(c)", {"json:[\"B\"]"}},
      // A property compared with a row field.
      {"CREATE (:B {x: 2}), (:B {x: 0})", "UNWIND [{k: 1}] AS r MATCH (n:B) WHERE n.x > r.k SET n.y = 1",
       "MATCH (n:B) RETURN n.x, n.y ORDER BY n.x", {"int:0", "null", "int:2", "int:1"}},
  });
  reopen();
  ASSERT_EQ(run("CREATE (:B {x: 2})"), "ok");
  EXPECT_EQ(cells("UNWIND [{k: 1}] AS r MATCH (n:B) WHERE n.x > r.k RETURN n.x"), Cells{"int:2"});
}

}  // namespace stage3_row_sources_test
