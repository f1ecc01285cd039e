// Variable-length relationships and named paths in statements that write,
// end to end: walks reach every node in hop range and stop on cycles,
// relationship lists and paths feed the writes and the RETURN, and paths go
// on through WITH.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "zarn.h"

namespace varlen_write_test {

using Cells = std::vector<std::string>;

class VarLenWriteTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    // a -> b -> c -> d over T, and the cycle x -> y -> x.
    ASSERT_EQ(run("CREATE (:N {name: 'a'})-[:T {i: 1}]->(:N {name: 'b'})-[:T {i: 2}]->(:N {name: 'c'})"
                  "-[:T {i: 3}]->(:N {name: 'd'}), "
                  "(x:N {name: 'x'})-[:T]->(:N {name: 'y'})-[:T]->(x)"),
              "ok");
  }
  Cells seen() { return cells("MATCH (n)-[:SEEN]->(:Log) RETURN n.name ORDER BY n.name"); }
};

TEST_F(VarLenWriteTest, WalksDriveWritesForEveryNodeInRange) {
  const struct {
    const char* query;
    Cells reached;
  } cases[] = {
      {"MATCH (a {name: 'a'})-[:T*]->(x) CREATE (x)-[:SEEN]->(:Log)", {"text:b", "text:c", "text:d"}},
      {"MATCH (a {name: 'a'})-[:T*0..0]->(x) CREATE (x)-[:SEEN]->(:Log)", {"text:a"}},
      {"MATCH (a {name: 'a'})-[:T*70..]->(x) CREATE (x)-[:SEEN]->(:Log)", {}},
      {"MATCH (x)<-[:T*2..]-(a {name: 'a'}) CREATE (x)-[:SEEN]->(:Log)", {"text:c", "text:d"}},
      // The walk around the cycle ends when a relationship would repeat.
      {"MATCH (a {name: 'x'})-[:T*]->(x) CREATE (x)-[:SEEN]->(:Log)", {"text:x", "text:y"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run("MATCH (n:Log) DETACH DELETE n"), "ok");
    ASSERT_EQ(run(c.query), "ok") << c.query;
    EXPECT_EQ(seen(), c.reached) << c.query;
  }
}

TEST_F(VarLenWriteTest, RelationshipListsAndPathsReachTheReturn) {
  EXPECT_EQ(cells("MATCH (a {name: 'a'})-[r:T*2]->(x) CREATE (:Log) RETURN x.name, size(r), "
                  "[e IN r | e.i]"),
            (Cells{"text:c", "int:2", "json:[1,2]"}));
  EXPECT_EQ(cells("MATCH p = (a {name: 'd'})<-[:T*]-(x {name: 'b'}) CREATE (:Log) "
                  "RETURN length(p), [n IN nodes(p) | n.name], size(relationships(p))"),
            (Cells{"int:2", "json:[\"d\",\"c\",\"b\"]", "int:2"}));
  EXPECT_EQ(cells("MATCH p = (a {name: 'a'})-[:T*0..0]->(x) CREATE (:Log) RETURN length(p), size(nodes(p))"),
            (Cells{"int:0", "int:1"}));
}

TEST_F(VarLenWriteTest, NamedPathNodesDriveWrites) {
  ASSERT_EQ(run("CREATE (:A {k: 1})-[:R]->(:B {k: 2}), (:C {k: 3})"), "ok");
  ASSERT_EQ(run("MATCH p = (a:A)-[:R]->(b) UNWIND nodes(p) AS x SET x.s = 1"), "ok");
  EXPECT_EQ(cells("MATCH (n) WHERE n.s = 1 RETURN n.k ORDER BY n.k"), (Cells{"int:1", "int:2"}));
}

TEST_F(VarLenWriteTest, PathsGoOnThroughWith) {
  ASSERT_EQ(run("CREATE (:A {k: 1})-[:R]->(:B {k: 2})"), "ok");
  EXPECT_EQ(cells("MATCH p = (a:A)-[:R]->(b) CREATE (:Log) WITH p, a MATCH (a) "
                  "RETURN length(p), [n IN nodes(p) | n.k], size(relationships(p))"),
            (Cells{"int:1", "json:[1,2]", "int:1"}));
}

}  // namespace varlen_write_test
