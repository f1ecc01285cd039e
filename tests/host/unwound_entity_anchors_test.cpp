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

// The list reads a path the block matched: nodes, relationships, a path
// held in a map or list, on every read and write route.
TEST(UnwoundEntityAnchors, ElementsOfAMatchedPathAnchorTheLaterMatch) {
  const AnchorCase cases[] = {
      {"MATCH p = (a)-->(b) UNWIND nodes(p) AS x MATCH (x)--(y) RETURN a.k, x.k, y.k",
       "MATCH p = (a)-->(b) UNWIND nodes(p) AS x WITH * MATCH (x)--(y) RETURN a.k, x.k, y.k"},
      {"MATCH p = (a)-->(b) UNWIND nodes(p) AS x MATCH (x:C) RETURN count(*)",
       "MATCH p = (a)-->(b) UNWIND nodes(p) AS x WITH * MATCH (x:C) RETURN count(*)"},
      {"MATCH p = (a)-->(b) UNWIND relationships(p) AS r MATCH (s)-[r]->(t) RETURN s.k, r.w, t.k",
       "MATCH p = (a)-->(b) UNWIND relationships(p) AS r WITH * MATCH (s)-[r]->(t) RETURN s.k, r.w, t.k"},
      {"MATCH p = (a)-->(b) UNWIND nodes({k: p}.k) AS x MATCH (x)--(y)-[*1..2]->(z) RETURN count(*)",
       "MATCH p = (a)-->(b) UNWIND nodes({k: p}.k) AS x WITH * MATCH (x)--(y)-[*1..2]->(z) RETURN count(*)"},
      {"MATCH p = (a)-->(b) UNWIND [n IN nodes([p][0]) | n] AS x MATCH (x)-->(y) RETURN x.k, y.k",
       "MATCH p = (a)-->(b) UNWIND [n IN nodes([p][0]) | n] AS x WITH * MATCH (x)-->(y) RETURN x.k, y.k"},
      {"MATCH p = (a)-->(b) UNWIND [p] AS q MATCH (x) WHERE x IN nodes(q) RETURN x.k, length(q)",
       "MATCH p = (a)-->(b) UNWIND [p] AS q WITH * MATCH (x) WHERE x IN nodes(q) RETURN x.k, length(q)"},
      {"MATCH p = (a)-[*1..2]->(b) UNWIND nodes(p) AS x UNWIND [1, 2] AS i MATCH (x)-->(y) RETURN i, y.k, length(p)",
       "MATCH p = (a)-[*1..2]->(b) UNWIND nodes(p) AS x UNWIND [1, 2] AS i WITH * MATCH (x)-->(y) "
       "RETURN i, y.k, length(p)"},
      {"MATCH p = (a)-->(b) UNWIND nodes(p) AS x MATCH (x)-->(y) SET y.seen = true RETURN count(*)",
       "MATCH p = (a)-->(b) UNWIND nodes(p) AS x WITH * MATCH (x)-->(y) SET y.seen = true RETURN count(*)"},
      {"MATCH p = (a)-->(b) UNWIND nodes(p) AS x MATCH (x)-->(y) CREATE (x)-[:N]->(:M) RETURN count(*)",
       "MATCH p = (a)-->(b) UNWIND nodes(p) AS x WITH * MATCH (x)-->(y) CREATE (x)-[:N]->(:M) RETURN count(*)"},
  };
  for (const AnchorCase& c : cases) {
    for (const char* route : {zarn_test::kReadFastPathSwitch, zarn_test::kSmallWriteSwitch}) {
      for (const char* fast : {"1", "0"}) {
        // Each form on a graph of its own: a write must not feed the other.
        const char* setup = "CREATE (a:C {k: 1})-[:R {w: 5}]->(:C {k: 2}), (a)-[:R {w: 6}]->(a)";
        zarn_test::SwitchedDb db(route, fast, setup);
        zarn_test::SwitchedDb twin(route, fast, setup);
        const std::vector<std::string> rows = zarn_test::sorted_rows(db.db(), c.statement);
        EXPECT_EQ(rows, zarn_test::sorted_rows(twin.db(), c.with_between)) << c.statement << " " << route << "=" << fast;
        EXPECT_FALSE(rows.empty()) << c.statement;
        EXPECT_EQ(rows.front().rfind("error", 0), std::string::npos) << c.statement << ": " << rows.front();
      }
    }
  }
}

}  // namespace unwound_entity_anchors_test
