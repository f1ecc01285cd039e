// Patterns whose joins take more tables than SQLite joins in one SELECT
// (64): long chains of typed relationships between labelled nodes with
// property maps, each hop joining several tables. Every route answers them,
// reads and writes alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace wide_patterns_test {

// "(a{first}:N {v: 1})-[:R {w: 1}]->(a{first+1}:N {v: 1})..." over `hops`
// relationships.
std::string chain(std::size_t first, std::size_t hops) {
  std::string text = "(a" + std::to_string(first) + ":N {v: 1})";
  for (std::size_t i = first + 1; i <= first + hops; ++i) {
    text += "-[:R {w: 1}]->(a" + std::to_string(i) + ":N {v: 1})";
  }
  return text;
}

// The same chain as MATCH clauses of at most four relationships each.
std::string chain_in_clauses(std::size_t hops) {
  std::string text;
  for (std::size_t first = 0; first < hops; first += 4) {
    text += "MATCH " + chain(first, std::min<std::size_t>(4, hops - first)) + " ";
  }
  return text;
}

// "-->()" `hops` times.
std::string anonymous_hops(std::size_t hops) {
  std::string text;
  for (std::size_t i = 0; i < hops; ++i) text += "-->()";
  return text;
}

struct WideCase {
  std::string statement;
  std::vector<std::string> rows;  // JSON rows, sorted
};

class WidePatternsTest : public zarn_test::MemoryDbTest {
 protected:
  // A directed cycle of 41 :N nodes (i = 0..40) joined by :R: each walk of
  // at most 41 hops starts once from every node.
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("UNWIND range(0, 40) AS i CREATE (:N {i: i, v: 1})"), "ok");
    ASSERT_EQ(run("MATCH (a:N), (b:N) WHERE b.i = (a.i + 1) % 41 CREATE (a)-[:R {w: 1}]->(b)"), "ok");
  }
};

TEST_F(WidePatternsTest, ReadsAnswerOnBothRoutes) {
  const std::vector<WideCase> cases{
      {"MATCH " + chain(0, 15) + " RETURN count(*) AS n", {"[41]"}},
      {"MATCH " + chain(0, 22) + " RETURN count(*) AS n", {"[41]"}},
      {"MATCH " + chain(0, 40) + " RETURN count(*) AS n", {"[41]"}},
      {chain_in_clauses(40) + "RETURN count(*) AS n", {"[41]"}},
      {"MATCH " + chain(0, 30) + " WITH a0, a30 WHERE a0.i = 0 RETURN a30.i AS n", {"[30]"}},
      {"MATCH (a0:N {i: 3}) WITH a0 MATCH " + chain(0, 30) + " RETURN a30.i AS n", {"[33]"}},
      {"UNWIND [0, 5] AS x MATCH (a0:N {i: x})-[:R]->" + chain(1, 30) + " RETURN x, a31.i AS n",
       {"[0,31]", "[5,36]"}},
      {"MATCH " + chain(0, 30) + "-[:R*2..3]->(z) WHERE a0.i = 0 RETURN z.i AS n", {"[32]", "[33]"}},
      {"MATCH (a0:N {i: 0}) OPTIONAL MATCH " + chain(0, 40) + " RETURN count(a40) AS n", {"[1]"}},
      // Past the documented bound every route refuses alike.
      {"MATCH (a0)" + anonymous_hops(100) + " RETURN count(*) AS n",
       {"error: Invalid query: MATCH pattern is too long: 201 nodes and relationships, at most 199 are supported"}},
  };
  for (const char* fast : {"1", "0"}) {
    const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
    for (const WideCase& c : cases) {
      EXPECT_EQ(zarn_test::sorted_rows(db_, c.statement), c.rows)
          << c.statement << " (ZARN_READ_FAST_PATH=" << fast << ")";
    }
  }
}

TEST_F(WidePatternsTest, WriteThroughAWidePattern) {
  for (const char* small_write : {"1", "0"}) {
    const zarn_test::SwitchScope write_switch(small_write);
    const std::string set = "MATCH " + chain(0, 40) + " WHERE a0.i = 0 SET a40.reached = true RETURN a40.i AS n";
    EXPECT_EQ(zarn_test::sorted_rows(db_, set), std::vector<std::string>{"[40]"}) << "small writes " << small_write;
    EXPECT_EQ(zarn_test::sorted_rows(db_, "MATCH (n:N {reached: true}) RETURN n.i"), std::vector<std::string>{"[40]"});
    ASSERT_EQ(run("MATCH (n:N) REMOVE n.reached"), "ok");
  }
}

}  // namespace wide_patterns_test
