// WHERE on the read path through the C interface: list membership, filters
// after WITH, OPTIONAL MATCH without a match, odd key names, keys another
// connection added, and the index a property filter uses, on the node that
// drives the read and on a node the pattern reaches.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace {

using Cells = std::vector<std::string>;

struct FilterCase {
  const char* cypher;
  Cells cells;
};

// P nodes: x 2 with `a"b` 7, x true, x 'two'; one Q node without keys.
class ReadFiltersTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:P {x: 2, `a\"b`: 7}), (:P {x: true}), (:P {x: 'two'}), (:Q)"), "ok");
  }
};

TEST_F(ReadFiltersTest, FiltersKeepCypherSemantics) {
  const FilterCase cases[] = {
      {"MATCH (n) WHERE n.x IN [false, true] RETURN n.x", {"bool:true"}},
      {"MATCH (n) WHERE n.x IN [] RETURN n.x", {}},
      {"MATCH (n) WHERE n.x IS NULL RETURN labels(n) AS l", {"json:[\"Q\"]"}},
      // An integer is not ordered against a text or a boolean: null, no row.
      {"MATCH (n) WHERE n.x > 1 RETURN n.x", {"int:2"}},
      {"MATCH (n) WHERE n.x < 'z' RETURN n.x", {"text:two"}},
      {"MATCH (n) WHERE n.`a\"b` = 7 RETURN n.x", {"int:2"}},
      {"MATCH (n) WITH n WHERE n.`a\"b` > 1 RETURN n.`a\"b` AS v", {"int:7"}},
      {"MATCH (n:P) WITH n.`a\"b` AS v WHERE v > 1 RETURN v", {"int:7"}},
      {"MATCH (a) WITH a WHERE a.x > 1 RETURN a.x", {"int:2"}},
      // An alias of a node is that node in the WITH's WHERE.
      {"MATCH (n:P) WITH n AS m WHERE m.x > 1 RETURN m.x", {"int:2"}},
      {"MATCH (n:P) WITH n AS `m\"n` WHERE `m\"n`.x > 1 RETURN `m\"n`.x", {"int:2"}},
      {"MATCH (n:P) WITH n AS m WHERE CASE WHEN m.x > 1 THEN true END RETURN m.x", {"int:2"}},
      {"MATCH (n:P) CREATE (:Z) WITH n AS m WHERE m.x > 1 RETURN m.x", {"int:2"}},
      {"MATCH (n:P), (m:Q) WITH n AS m, m AS n WHERE m.x > 1 RETURN m.x, labels(n) AS l",
       {"int:2", "json:[\"Q\"]"}},
      {"MATCH (n:Q) OPTIONAL MATCH (n)-[:NOPE]->(m) RETURN labels(n) AS l, m", {"json:[\"Q\"]", "null"}},
      // Every text starts, ends with and contains '', in WHERE and in values.
      {"MATCH (n) WHERE n.x STARTS WITH '' AND n.x ENDS WITH '' RETURN n.x STARTS WITH '' AS s, "
       "n.x ENDS WITH '' AS e, '' STARTS WITH '' AS ee, n.x CONTAINS '' AS c",
       {"bool:true", "bool:true", "bool:true", "bool:true"}},
      {"MATCH (n:P) RETURN sum(CASE WHEN n.x STARTS WITH '' THEN 1 ELSE 0 END) AS s", {"int:1"}},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher;
}

TEST_F(ReadFiltersTest, PropertyFilterSeeksTheKeyValueIndex) {
  const std::string plan = zarn_test::compact_explain(db_, "MATCH (n:P) WHERE n.x = 2 RETURN n");
  EXPECT_NE(plan.find("USING COVERING INDEX idx_np_key_num (key_id=? AND value=?)"), std::string::npos) << plan;
  const std::string text = zarn_test::compact_explain(db_, "MATCH (n:P) WHERE n.x STARTS WITH 'tw' RETURN n");
  EXPECT_NE(text.find("idx_np_key_txt12"), std::string::npos) << text;
}

// N nodes 1..6, each with id, name 'n<id>' and flag (even id), in a chain
// of T relationships from id 1 to id 6.
class ReachedNodeFiltersTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("UNWIND range(1, 6) AS i CREATE (:N {id: i, name: 'n' + toString(i), flag: false})"), "ok");
    ASSERT_EQ(run("MATCH (n:N) WHERE n.id % 2 = 0 SET n.flag = true"), "ok");
    ASSERT_EQ(run("MATCH (a:N), (b:N) WHERE b.id = a.id + 1 CREATE (a)-[:T]->(b)"), "ok");
  }
};

// The property searches of a plan that read a range of the key's values, or
// all of its rows, once per row of a loop outside them: not the first search
// of a statement (which drives it) and not the body of a list subquery
// (which runs once). A search for one node's row, or for listed values, is
// fine anywhere.
std::vector<std::string> key_scans_in_loops(const std::string& plan) {
  std::vector<std::string> out;
  std::istringstream lines(plan);
  std::string line, previous;
  bool first = false;
  while (std::getline(lines, line)) {
    if (line == "SQLITE") first = true;
    if (line.rfind("  - ", 0) != 0) continue;
    const std::size_t at = line.find("(key_id=?");
    const bool one_row = line.find("(key_id=? AND node_id=?)") != std::string::npos ||
                         line.find("(key_id=? AND value=?)") != std::string::npos;
    if (at != std::string::npos && !one_row && !first && previous.find("LIST SUBQUERY") == std::string::npos)
      out.push_back(line.substr(4));
    first = false;
    previous = line;
  }
  return out;
}

struct ReachedCase {
  const char* cypher;
  Cells cells;
  bool staged;  // also on the staged route
};

// A range, list or boolean test on a node the pattern reaches is checked on
// that node's own row; scanning the key's rows for every row joined before
// it multiplies the read by the size of the graph.
TEST_F(ReachedNodeFiltersTest, ReachedNodeReadsItsOwnPropertyRow) {
  const ReachedCase cases[] = {
      {"MATCH (a:N)-[:T]->()-[:T]->(b) WHERE b.id > 3 RETURN count(*) AS c", {"int:3"}, true},
      {"MATCH (a:N)-[:T]->(b) WHERE b.id > 3 AND b.id <= 5 RETURN count(*) AS c", {"int:2"}, true},
      {"MATCH (a:N)-[:T*2]->(b) WHERE b.id > 3 RETURN count(*) AS c", {"int:3"}, false},
      {"MATCH (a:N)-[*2]->(b) WHERE b.id > 3 RETURN count(*) AS c", {"int:3"}, false},
      {"MATCH (a:N)-[:T]->()-[:T]->(b) WHERE b.id IN [3, 5, 9] RETURN count(*) AS c", {"int:2"}, true},
      {"MATCH (a:N)-[:T]->(b) WHERE b.name >= 'n4' RETURN count(*) AS c", {"int:3"}, true},
      {"MATCH (a:N)-[:T]->()-[:T]->(b) WHERE b.flag = true RETURN count(*) AS c", {"int:2"}, true},
  };
  for (const bool staged : {false, true}) {
    const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, staged ? "0" : "1");
    for (const ReachedCase& c : cases) {
      if (staged && !c.staged) continue;
      const std::string where = std::string(c.cypher) + (staged ? " (staged)" : " (fast path)");
      EXPECT_EQ(cells(c.cypher), c.cells) << where;
      const std::string plan = zarn_test::compact_explain(db_, c.cypher);
      EXPECT_EQ(key_scans_in_loops(plan), Cells{}) << where << "\n" << plan;
    }
  }
}

// Where the filtered node drives the read, its range or list seeks the
// value index.
TEST_F(ReachedNodeFiltersTest, DrivingNodeSeeksTheValueIndex) {
  const char* const cases[] = {
      "MATCH (n:N) WHERE n.id > 4 RETURN n.id",
      "MATCH (n:N) WHERE n.id > 2 AND n.id < 5 RETURN n.id",
      "MATCH (n:N) WHERE n.id IN [1, 2] RETURN n.id",
  };
  for (const char* fast : {"1", "0"}) {
    const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, fast);
    for (const char* cypher : cases) {
      const std::string plan = zarn_test::compact_explain(db_, cypher);
      EXPECT_NE(plan.find("(key_id=? AND value"), std::string::npos) << cypher << " (fast path " << fast << ")\n"
                                                                      << plan;
    }
  }
}

// A key first written through another handle is read even though this
// handle planned reads before the key existed.
TEST(ReadFiltersSharedFile, KeyAddedByAnotherConnectionIsRead) {
  zarn_test::ScratchDir dir;
  const std::string path = dir.file("shared.db");
  zarn_db* reader = nullptr;
  zarn_db* writer = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &reader, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_open(path.c_str(), &writer, &err), ZARN_OK) << zarn_test::take(err);
  EXPECT_EQ(zarn_test::run_text(reader, "CREATE (:P {x: 1})"), "ok");
  EXPECT_EQ(zarn_test::query_cells(reader, "MATCH (n:P) WHERE n.fresh = 1 RETURN n.x"), Cells{});
  EXPECT_EQ(zarn_test::run_text(writer, "MATCH (n:P) SET n.fresh = 1"), "ok");
  EXPECT_EQ(zarn_test::query_cells(reader, "MATCH (n:P) WHERE n.fresh = 1 RETURN n.x"), Cells{"int:1"});
  EXPECT_EQ(zarn_test::query_cells(reader, "MATCH (n:P) RETURN n.fresh"), Cells{"int:1"});
  zarn_close(writer);
  zarn_close(reader);
}

}  // namespace
