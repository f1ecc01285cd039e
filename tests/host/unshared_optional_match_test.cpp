// An OPTIONAL MATCH that shares no variable with the rows before it matches
// the same way for each row: every row gets each match (its WHERE may still
// read the row), a row without one gets nulls, and rows that are none stay
// none; on both read routes and with a write after. Grouping and ordering
// over such a product keys a value repeated over consecutive rows, then
// another: each group keeps its own rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"

namespace unshared_optional_match_test {

struct UnsharedOptionalCase {
  const char* query;
  std::vector<std::string> expected;  // cells in row order
};

constexpr const char* kUnsharedGraph =
    "CREATE (:A {k: 1})-[:R]->(:B {k: 10}), (:A {k: 2})-[:R]->(:B {k: 20}), (:A {k: 3})";

const UnsharedOptionalCase kUnsharedCases[] = {
    {"UNWIND [1, 2] AS i WITH i OPTIONAL MATCH (a:A)-[:R]->(b) WHERE a.k > 1 RETURN i, a.k, b.k",
     {"int:1", "int:2", "int:20", "int:2", "int:2", "int:20"}},
    {"UNWIND [2, 1] AS i WITH i OPTIONAL MATCH (a:A)-[:R]->(b) RETURN i, a.k, b.k ORDER BY i, a.k",
     {"int:1", "int:1", "int:10", "int:1", "int:2", "int:20", "int:2", "int:1", "int:10", "int:2", "int:2",
      "int:20"}},
    {"UNWIND [1, 2, 5] AS i WITH i OPTIONAL MATCH (a:A) WHERE a.k = i RETURN i, a.k ORDER BY i",
     {"int:1", "int:1", "int:2", "int:2", "int:5", "null"}},
    {"UNWIND [1, 2] AS i WITH i OPTIONAL MATCH (a:A)-[:R]->(b) WHERE NOT single(y IN range(0, 2) WHERE y = b.k % 6) "
     "RETURN i, a.k ORDER BY i, a.k",
     {"int:1", "int:1", "int:2", "int:1"}},
    {"UNWIND [1, 2] AS i WITH i OPTIONAL MATCH (a:Missing) RETURN i, a", {"int:1", "null", "int:2", "null"}},
    {"MATCH (x:Missing) WITH x OPTIONAL MATCH (a:A) RETURN count(*)", {"int:0"}},
    {"OPTIONAL MATCH p = (:A)-[:R]->(b) WITH p OPTIONAL MATCH (a:A) WHERE a.k < 3 "
     "RETURN length(p), count(a) ORDER BY length(p)",
     {"int:1", "int:4"}},
    {"UNWIND [1, 2] AS i WITH i OPTIONAL MATCH (a:A)-[:R]->(b) WHERE b.k > 15 SET b.seen = i "
     "RETURN i, b.k ORDER BY i",
     {"int:1", "int:20", "int:2", "int:20"}},
};

TEST(UnsharedOptionalMatch, EveryRowGetsEachMatch) {
  for (const char* write_route : {"1", "0"}) {
    SCOPED_TRACE(write_route);
    zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, write_route, kUnsharedGraph);
    for (const UnsharedOptionalCase& c : kUnsharedCases) {
      EXPECT_EQ(zarn_test::cells_on_both_read_routes(db.db(), c.query), c.expected) << c.query;
    }
    EXPECT_EQ(db.cells("MATCH (b:B) RETURN b.k, b.seen ORDER BY b.k"),
              (std::vector<std::string>{"int:10", "null", "int:20", "int:2"}));
  }
}

// Values repeated over consecutive rows, then changed, then seen again.
const UnsharedOptionalCase kRepeatedKeyCases[] = {
    {"OPTIONAL MATCH p = (:A)-[:R]->(:B) WITH p OPTIONAL MATCH (a:A) WITH nodes(p) AS ns, count(a) AS c "
     "RETURN [n IN ns | n.k] AS ks, c ORDER BY ks",
     {"json:[1,10]", "int:3", "json:[2,20]", "int:3"}},
    {"UNWIND [1, 2, 3] AS i UNWIND [{a: 1}, {a: [2]}, 'x'] AS m RETURN m, count(*) ORDER BY m",
     {"json:{\"a\":[2]}", "int:3", "json:{\"a\":1}", "int:3", "text:x", "int:3"}},
    {"UNWIND [[1, 2], [1, 2], {a: 1}, [2, 1], {a: 1}, {a: 'x'}, [1, 2], {b: 1}, {a: 1}] AS v "
     "RETURN v, count(*) ORDER BY v",
     {"json:{\"a\":\"x\"}", "int:1", "json:{\"a\":1}", "int:3", "json:{\"b\":1}", "int:1", "json:[1,2]", "int:3",
      "json:[2,1]", "int:1"}},
};

TEST(UnsharedOptionalMatch, RepeatedValuesGroupAndOrderApart) {
  zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, "1", kUnsharedGraph);
  for (const UnsharedOptionalCase& c : kRepeatedKeyCases) {
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db.db(), c.query), c.expected) << c.query;
  }
}

}  // namespace unshared_optional_match_test
