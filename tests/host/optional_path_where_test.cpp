// The WHERE of an OPTIONAL MATCH may read the path that OPTIONAL MATCH
// names (its length, nodes, relationships, the path itself) and paths of
// the MATCH before it: a row whose optional part fails the WHERE keeps its
// outer variables with nulls, on both read routes and with a write after.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace optional_path_where_test {

using zarn_test::EnvScope;
using zarn_test::MemoryDbTest;

struct OptionalPathCase {
  const char* query;
  std::vector<std::string> expected;  // cells in row order
};

const std::vector<std::string> kFirstMatches{"int:1", "int:2", "int:3", "null"};
const std::vector<std::string> kNoneMatch{"int:1", "null", "int:3", "null"};

const OptionalPathCase kCases[] = {
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-->(b) WHERE length(p) = 1 RETURN a.k, b.k ORDER BY a.k", kFirstMatches},
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-->(b) WHERE length(p) = 2 RETURN a.k, b.k ORDER BY a.k", kNoneMatch},
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-[*1..2]->(b) WHERE length(p) >= 1 RETURN a.k, b.k ORDER BY a.k",
     kFirstMatches},
    {"MATCH q = (a:A) OPTIONAL MATCH p = (a)-->(b) WHERE length(p) > length(q) RETURN a.k, b.k ORDER BY a.k",
     kFirstMatches},
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-[r]->(b) WHERE size(nodes(p)) = 2 RETURN a.k, b.k ORDER BY a.k",
     kFirstMatches},
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-[r]->(b) WHERE relationships(p)[0].w = 9 RETURN a.k, b.k ORDER BY a.k",
     kFirstMatches},
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-[r]->(b) WHERE nodes(p)[1].k = 5 RETURN a.k, b.k ORDER BY a.k",
     kNoneMatch},
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-[r]->(b) WHERE p IS NOT NULL RETURN a.k, b.k ORDER BY a.k",
     kFirstMatches},
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-->(b) WHERE length(p) = 1 SET a.seen = true "
     "RETURN a.k, b.k ORDER BY a.k",
     kFirstMatches},
    {"MATCH (a:A) OPTIONAL MATCH p = (a)-->(b) WHERE length(p) = 2 CREATE (:Log {k: a.k}) "
     "RETURN a.k, b.k ORDER BY a.k",
     kNoneMatch},
};

class OptionalPathWhere : public MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:A {k: 1})-[:R {w: 9}]->(:B {k: 2}), (:A {k: 3})"), "ok");
  }
};

TEST_F(OptionalPathWhere, ReadsItsOwnAndOuterPaths) {
  for (const char* write_switch : {"1", "0"}) {
    const EnvScope writes(zarn_test::kSmallWriteSwitch, write_switch);
    for (const char* read_switch : {"1", "0"}) {
      const EnvScope reads(zarn_test::kReadFastPathSwitch, read_switch);
      for (const OptionalPathCase& c : kCases) {
        EXPECT_EQ(cells(c.query), c.expected)
            << c.query << " (read fast path " << read_switch << ", small writes " << write_switch << ")";
      }
    }
  }
  EXPECT_EQ(cells("MATCH (a:A {seen: true}) RETURN count(a)"), std::vector<std::string>{"int:2"});
  EXPECT_EQ(cells("MATCH (l:Log) RETURN count(l)"), std::vector<std::string>{"int:8"});
}

}  // namespace optional_path_where_test
