// An OPTIONAL MATCH's inline property map may read a node or relationship
// an earlier MATCH of the block bound: it means what the same comparison in
// the OPTIONAL MATCH's WHERE means, on both read routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace optional_outer_properties_test {

struct OuterPropertyCase {
  const char* statement;
  const char* as_where;  // the inline entries that read the earlier MATCH written as a WHERE
};

TEST(OptionalOuterProperties, InlineValuesReadingAnEarlierMatchRunAsItsWhere) {
  const OuterPropertyCase cases[] = {
      {"MATCH (a:A) OPTIONAL MATCH (b:B {k: a.k}) RETURN a.k, b.name",
       "MATCH (a:A) OPTIONAL MATCH (b:B) WHERE b.k = a.k RETURN a.k, b.name"},
      {"MATCH (a:A) OPTIONAL MATCH (:B {k: a.k})-[r:R {w: a.k * 10}]->(c) RETURN a.k, r.w, c.name",
       "MATCH (a:A) OPTIONAL MATCH (x:B)-[r:R]->(c) WHERE x.k = a.k AND r.w = a.k * 10 RETURN a.k, r.w, c.name"},
      {"MATCH (a:A)-[s:S]->() OPTIONAL MATCH (b:B {k: s.k, name: 'b1'}) WHERE b.k > 0 RETURN a.k, b.name",
       "MATCH (a:A)-[s:S]->() OPTIONAL MATCH (b:B {name: 'b1'}) WHERE b.k > 0 AND b.k = s.k RETURN a.k, b.name"},
      {"MATCH (a:A) OPTIONAL MATCH (b:B {k: a.k}) OPTIONAL MATCH (c {k: b.k + 1}) RETURN a.k, b.name, c.name",
       "MATCH (a:A) OPTIONAL MATCH (b:B) WHERE b.k = a.k OPTIONAL MATCH (c) WHERE c.k = b.k + 1 "
       "RETURN a.k, b.name, c.name"},
      // Anonymous elements of a named path.
      {"MATCH (a:A) OPTIONAL MATCH p = (x)-[:R]->({k: a.k + 1}) RETURN a.k, [n IN nodes(p) | n.name]",
       "MATCH (a:A) OPTIONAL MATCH p = (x)-[:R]->(y) WHERE y.k = a.k + 1 RETURN a.k, [n IN nodes(p) | n.name]"},
      {"MATCH (a:A) OPTIONAL MATCH p = ({k: a.k})-[{w: a.k * 10}]->() RETURN a.k, length(p)",
       "MATCH (a:A) OPTIONAL MATCH p = (x)-[r]->() WHERE x.k = a.k AND r.w = a.k * 10 RETURN a.k, length(p)"},
  };
  for (const OuterPropertyCase& c : cases) {
    for (const char* fast : {"1", "0"}) {
      zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, fast,
                               "CREATE (:A {k: 1})-[:S {k: 2}]->(:A {k: 3}), (b1:B {name: 'b1', k: 1}), "
                               "(b2:B {name: 'b2', k: 2}), (b1)-[:R {w: 10}]->(b2)");
      const std::vector<std::string> rows = zarn_test::sorted_rows(db.db(), c.statement);
      EXPECT_EQ(rows, zarn_test::sorted_rows(db.db(), c.as_where)) << c.statement;
      EXPECT_FALSE(rows.empty()) << c.statement;
      EXPECT_EQ(rows.front().rfind("error", 0), std::string::npos) << c.statement << ": " << rows.front();
    }
  }
}

}  // namespace optional_outer_properties_test
