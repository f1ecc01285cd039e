// Named paths of fixed length, bound by a MATCH or by an OPTIONAL MATCH that
// multiplies the rows before it: each path lists its nodes and
// relationships in path order whatever the direction of each hop, a path of
// one node has no relationship, and a path beside a variable-length one
// keeps its own order; on both read routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"

namespace fixed_path_positions_test {

struct FixedPathCase {
  const char* query;
  std::vector<std::string> expected;  // cells in row order
};

constexpr const char* kFixedPathGraph =
    "CREATE (a:N {k: 1})-[:R {w: 1}]->(b:N {k: 2})<-[:R {w: 2}]-(c:N {k: 3})-[:R {w: 3}]->(d:N {k: 4}), "
    "(d)-[:S {w: 4}]->(:M {k: 5})";

const FixedPathCase kFixedPathCases[] = {
    {"MATCH p = (x {k: 1})-[]->()<-[]-()-[]->() RETURN [n IN nodes(p) | n.k], [r IN relationships(p) | r.w], "
     "length(p)",
     {"json:[1,2,3,4]", "json:[1,2,3]", "int:3"}},
    {"MATCH p = (x {k: 4})<-[]-()-[]-()-[]-() RETURN [n IN nodes(p) | n.k], [r IN relationships(p) | r.w]",
     {"json:[4,3,2,1]", "json:[3,2,1]"}},
    {"MATCH p = (x:M) RETURN [n IN nodes(p) | n.k], relationships(p), length(p)", {"json:[5]", "json:[]", "int:0"}},
    {"UNWIND [1, 2] AS i OPTIONAL MATCH p = (x {k: 1})-[]->()<-[]-(y) RETURN i, [n IN nodes(p) | n.k], "
     "[r IN relationships(p) | r.w] ORDER BY i",
     {"int:1", "json:[1,2,3]", "json:[1,2]", "int:2", "json:[1,2,3]", "json:[1,2]"}},
    {"OPTIONAL MATCH q = (:M)<-[]-() WITH q OPTIONAL MATCH p = (x {k: 3})-[]-(y) "
     "RETURN [n IN nodes(q) | n.k], [n IN nodes(p) | n.k], count(*) ORDER BY [n IN nodes(p) | n.k]",
     {"json:[5,4]", "json:[3,2]", "int:1", "json:[5,4]", "json:[3,4]", "int:1"}},
    {"OPTIONAL MATCH p = (x {k: 9})-[]->() RETURN p", {"null"}},
    {"MATCH p = (x {k: 4})-[]->(), v = (x)-[*2]-() RETURN [n IN nodes(p) | n.k], [n IN nodes(v) | n.k]",
     {"json:[4,5]", "json:[4,3,2]"}},
};

TEST(FixedPathPositions, ElementsKeepPathOrder) {
  zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, "1", kFixedPathGraph);
  for (const FixedPathCase& c : kFixedPathCases) {
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db.db(), c.query), c.expected) << c.query;
  }
}

}  // namespace fixed_path_positions_test
