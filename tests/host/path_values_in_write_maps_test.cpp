// A path held in a value (carried by WITH, unwound from a list) or matched
// by the same statement can be read inside the property map of a CREATE or
// MERGE and in a SET value as in a RETURN: its length, nodes and
// relationships, on both read routes and both write routes. A node variable
// is no path there either.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace path_values_in_write_maps_test {

using zarn_test::EnvScope;
using zarn_test::MemoryDbTest;

struct WriteMapCase {
  const char* query;
  std::vector<std::string> expected;
};

const WriteMapCase kCases[] = {
    {"MATCH p = (:A)-->() WITH collect(p) AS ps UNWIND ps AS q "
     "CREATE (n:N {v: length(q), k: size(nodes(q))}) RETURN n.v, n.k",
     {"int:1", "int:2"}},
    {"MATCH p = (:A)-->() WITH p CREATE (n:N {r: size(relationships(p)), l: length(p)}) RETURN n.r, n.l",
     {"int:1", "int:1"}},
    {"MATCH p = (:A)-->() WITH collect(p) AS ps UNWIND ps AS q MERGE (n:M {k: size(nodes(q))}) RETURN n.k",
     {"int:2"}},
    {"MATCH p = (:A)-->() WITH collect(p) AS ps UNWIND ps AS q "
     "CREATE (n:N {t: size(nodes(q)) + length(q) * 10}) RETURN n.t",
     {"int:12"}},
    {"MATCH p = (:A)-->() WITH collect(p) AS ps UNWIND ps AS q MATCH (a:A) SET a.v = size(nodes(q)) RETURN a.v",
     {"int:2"}},
    {"MATCH p = (:A)-->() WITH p MATCH (b:B) SET b.r = size(relationships(p)) * 10 + length(p) RETURN b.r",
     {"int:11"}},
    {"MATCH p = (a:A)-->(b) CREATE (n:N {v: length(p), k: size(nodes(p))}) RETURN n.v, n.k",
     {"int:1", "int:2"}},
    {"MATCH p = (a:A)-->(b) MERGE (n:M {r: size(relationships(p))}) RETURN n.r", {"int:1"}},
    {"MATCH p = (a:A)-[:R*]->(b) CREATE (b)-[r:S {v: length(p)}]->(:X) RETURN r.v", {"int:1"}},
    {"MATCH (a:A)-[rs:R*]->(b) CREATE (n:W {v: size(rs)}) RETURN n.v", {"int:1"}},
    {"MATCH p = (a:A)-->(b:B) MERGE (n:M {r: 1}) ON MATCH SET n.l = length(p) RETURN n.l", {"int:1"}},
    // A node variable holds no path.
    {"MATCH (a:A) CREATE (n:N {s: size(nodes(a))}) RETURN n.s",
     {"error: Invalid query: unsupported dynamic expr: nodes(a)"}},
    {"MATCH (a:A) SET a.s = size(nodes(a)) RETURN a.s",
     {"error: Invalid query: Unsupported expression in SET: nodes(a)"}},
};

class PathValuesInWriteMaps : public MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:A {k: 1})-[:R {w: 9}]->(:B {k: 2})"), "ok");
  }
};

TEST_F(PathValuesInWriteMaps, ReadLikeReturn) {
  for (const char* write_switch : {"1", "0"}) {
    const EnvScope writes(zarn_test::kSmallWriteSwitch, write_switch);
    for (const char* read_switch : {"1", "0"}) {
      const EnvScope reads(zarn_test::kReadFastPathSwitch, read_switch);
      for (const WriteMapCase& c : kCases) {
        EXPECT_EQ(cells(c.query), c.expected)
            << c.query << " (read fast path " << read_switch << ", small writes " << write_switch << ")";
      }
    }
  }
}

}  // namespace path_values_in_write_maps_test
