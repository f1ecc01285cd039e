// An UNWIND that reads a variable of an earlier MATCH of the block, followed
// by another MATCH: the unwound rows drive the later MATCH, and a node
// unwound from a list anchors its pattern, as with a WITH between them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace unwound_entity_anchors_test {

struct AnchorCase {
  const char* statement;
  const char* with_between;  // the same statement with a WITH * before the later MATCH
};

TEST(UnwoundEntityAnchors, LaterMatchRunsAsWithAWithBetween) {
  const AnchorCase cases[] = {
      {"MATCH (a:C) UNWIND [a] AS x MATCH (x)-->(y) RETURN a.k, y.k",
       "MATCH (a:C) UNWIND [a] AS x WITH * MATCH (x)-->(y) RETURN a.k, y.k"},
      {"MATCH (a:C) UNWIND [a.k] AS v MATCH (y:C {k: v}) RETURN a.k, y.k",
       "MATCH (a:C) UNWIND [a.k] AS v WITH * MATCH (y:C {k: v}) RETURN a.k, y.k"},
      {"MATCH (a:C) WHERE a.k = 1 UNWIND [a, a] AS x MATCH (x)-[r]->(y) WHERE r.w > 5 RETURN y.k",
       "MATCH (a:C) WHERE a.k = 1 UNWIND [a, a] AS x WITH * MATCH (x)-[r]->(y) WHERE r.w > 5 RETURN y.k"},
      {"MATCH (a:C) UNWIND [a] AS x MATCH (x)-->(y) SET y.seen = true RETURN count(*)",
       "MATCH (a:C) UNWIND [a] AS x WITH * MATCH (x)-->(y) SET y.seen = true RETURN count(*)"},
  };
  for (const AnchorCase& c : cases) {
    for (const char* fast : {"1", "0"}) {
      zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, fast,
                               "CREATE (a:C {k: 1})-[:R {w: 5}]->(:C {k: 2}), (a)-[:R {w: 6}]->(a)");
      const std::vector<std::string> rows = zarn_test::sorted_rows(db.db(), c.statement);
      EXPECT_EQ(rows, zarn_test::sorted_rows(db.db(), c.with_between)) << c.statement;
      EXPECT_FALSE(rows.empty()) << c.statement;
      EXPECT_EQ(rows.front().rfind("error", 0), std::string::npos) << c.statement << ": " << rows.front();
    }
  }
}

}  // namespace unwound_entity_anchors_test
