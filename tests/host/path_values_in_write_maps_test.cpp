// A path held in a value (carried by WITH, unwound from a list) can be read
// inside the property map of a CREATE or MERGE as in a RETURN: its length,
// nodes and relationships, on both read routes and both write routes. A
// node variable is no path there either.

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
    // A node variable holds no path.
    {"MATCH (a:A) CREATE (n:N {s: size(nodes(a))}) RETURN n.s",
     {"error: Invalid query: unsupported dynamic expr: nodes(a)"}},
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
