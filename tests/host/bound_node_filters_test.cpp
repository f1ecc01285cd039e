// The own filter of a node that does not drive its pattern is tested as soon
// as the node is bound, when none of its tests can raise an error: a walk
// over three relationships reads the relationships of the nodes that pass,
// not of every node the walk reaches. Both read routes give the same rows,
// whatever the types of the values tested, and a condition that can raise
// still fails on both routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace zarn_test {
namespace {

using Cells = std::vector<std::string>;

// A chain (:P {id: 1})-[:T]->(:P {id: 2})-[:T]->... of eight nodes whose
// `v` values differ in type: integers, a float, a text, a boolean, a list
// and none at all.
class BoundNodeFiltersTest : public MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (n1:P {id: 1, v: 10, s: 'ab'}), (n2:P:Q {id: 2, v: 20, s: 'abc'}), "
                  "(n3:P {id: 3, v: 2.5, s: 'b'}), (n4:P {id: 4, v: '5'}), (n5:P {id: 5, v: true}), "
                  "(n6:P {id: 6, v: [1]}), (n7:P {id: 7}), (n8:P:Q {id: 8, v: 30, s: 'a'}), "
                  "(n1)-[:T]->(n2), (n2)-[:T]->(n3), (n3)-[:T]->(n4), (n4)-[:T]->(n5), (n5)-[:T]->(n6), "
                  "(n6)-[:T]->(n7), (n7)-[:T]->(n8)"),
              "ok");
  }

  Cells cells_on_both_routes(const char* cypher) {
    Cells staged_cells;
    {
      const EnvScope off(kReadFastPathSwitch, "0");
      staged_cells = cells(cypher);
    }
    const Cells fast_cells = cells(cypher);
    EXPECT_EQ(fast_cells, staged_cells) << cypher;
    return fast_cells;
  }
};

TEST_F(BoundNodeFiltersTest, AMiddleNodesFilterIsTestedBeforeTheNextRelationshipIsRead) {
  const std::string plan =
      compact_explain(db_, "MATCH (p:P {id: 1})-[:T]-(f:P)-[:T]-(g:P)-[:T]-(h:P) WHERE f.v < 25 AND g.v >= 2 "
                           "RETURN count(*) AS n");
  // SQLite's plan lists the loops outermost first: the test of f's value
  // comes before the loop over the relationships of f.
  const auto f_test = plan.find("EXISTS USING");
  const auto second_hop = plan.find("SEARCH e1 ");
  ASSERT_NE(f_test, std::string::npos) << plan;
  ASSERT_NE(second_hop, std::string::npos) << plan;
  EXPECT_LT(f_test, second_hop) << plan;
  EXPECT_EQ(plan.find("LEFT JOIN node_property"), std::string::npos) << plan;
}

TEST_F(BoundNodeFiltersTest, BothRoutesKeepTheSameRowsWhateverTheValuesTypes) {
  struct Case {
    const char* where;
    Cells ids;  // the ids of m (2 to 7), in order
  };
  const Case cases[] = {
      {"m.v < 25", {"int:2", "int:3"}},
      {"m.v <= 2.5", {"int:3"}},
      {"m.v = 20", {"int:2"}},
      {"m.v <> 20", {"int:3", "int:4", "int:5", "int:6"}},
      {"m.v > '4'", {"int:4"}},
      {"m.v = true", {"int:5"}},
      {"m.v IN [10, 30, '5']", {"int:4"}},
      {"m.v IS NULL", {"int:7"}},
      {"m.v IS NOT NULL AND m.v < 100", {"int:2", "int:3"}},
      {"m.v < null", {}},
      {"m.s STARTS WITH 'ab'", {"int:2"}},
      {"m.s ENDS WITH 'b'", {"int:3"}},
      {"m.s CONTAINS 'bc'", {"int:2"}},
      {"m:Q AND m.v > 5", {"int:2"}},
      {"NOT m:Q AND m.v >= 2", {"int:3"}},
      {"m.v > 5 AND m.v < 25 AND m.s >= 'ab'", {"int:2"}},
  };
  for (const Case& c : cases) {
    // m sits between two relationships, so its filter is tested where it is
    // bound; the other end of each relationship has no filter.
    const std::string cypher =
        std::string("MATCH (a:P)-[:T]-(m:P)-[:T]-(b:P) WHERE a.id < b.id AND ") + c.where + " RETURN m.id ORDER BY m.id";
    EXPECT_EQ(cells_on_both_routes(cypher.c_str()), c.ids) << c.where;
  }
}

// A test that cannot raise may run before one that can: rows it drops never
// meet the other, on either route, and the rows it keeps still do.
TEST_F(BoundNodeFiltersTest, AConditionThatCanRaiseStillMeetsTheRowsTheOthersKeep) {
  const char* kept = "MATCH (a:P {id: 1})-[:T]-(m:P)-[:T]-(b:P) WHERE m.v = 20 AND duration({days: m.v}) IS NOT NULL "
                     "RETURN b.id";
  EXPECT_EQ(cells_on_both_routes(kept), (Cells{"int:3"}));
  const char* failing = "MATCH (a:P {id: 3})-[:T]-(m:P)-[:T]-(b:P) WHERE m.v = '5' AND "
                        "duration({days: m.v}) IS NOT NULL RETURN b.id";
  EXPECT_EQ(cells_on_both_routes(failing),
            (Cells{"error: ArgumentError: temporal constructor field 'days' must be numeric"}));
}

}  // namespace
}  // namespace zarn_test
