// A node, relationship or path that UNWIND takes out of a list literal, or
// that a list literal UNWIND unpacks holds inside a list or map, is the same
// value the variable itself is: put into a list or map again it reads as
// RETURN gives the variable there, on both read routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace unwound_values_in_lists_test {

// The rows as JSON texts (entity objects with their keys in one order),
// the same on both read routes.
std::vector<std::string> unwound_rows_on_both_routes(zarn_db* db, const char* cypher) {
  std::vector<std::string> fast;
  {
    zarn_test::SwitchScope scope("1", zarn_test::kReadFastPathSwitch);
    fast = zarn_test::sorted_rows(db, cypher);
  }
  zarn_test::SwitchScope scope("0", zarn_test::kReadFastPathSwitch);
  EXPECT_EQ(fast, zarn_test::sorted_rows(db, cypher)) << cypher;
  return fast;
}

struct SameValueCase {
  const char* statement;
  const char* without_unwind;  // the same values, built from the variables themselves
};

TEST(UnwoundValuesInLists, ReadAsTheVariablesTheyCameFrom) {
  const SameValueCase cases[] = {
      // an entity unwound from a list literal, in a list or map again
      {"MATCH (n) UNWIND [n] AS m RETURN n.k, [m, 1], {e: m} ORDER BY n.k",
       "MATCH (n) RETURN n.k, [n, 1], {e: n} ORDER BY n.k"},
      {"MATCH (n) UNWIND [n] AS m WITH n, [m] AS l RETURN n.k, l ORDER BY n.k",
       "MATCH (n) RETURN n.k, [n] ORDER BY n.k"},
      {"MATCH ()-[r]->(b) UNWIND [r] AS m RETURN b.k, [m] ORDER BY b.k",
       "MATCH ()-[r]->(b) RETURN b.k, [r] ORDER BY b.k"},
      {"MATCH (n) UNWIND [n] AS m UNWIND [[m]] AS x RETURN n.k, x ORDER BY n.k",
       "MATCH (n) RETURN n.k, [n] ORDER BY n.k"},
      {"MATCH p = (a:C)-->(b) UNWIND [p] AS q RETURN b.k, [q] ORDER BY b.k",
       "MATCH p = (a:C)-->(b) RETURN b.k, [p] ORDER BY b.k"},
      // a path inside a list or map of the list literal UNWIND unpacks
      {"MATCH p = (a:C)-->(a) UNWIND [{k: p}] AS x RETURN x", "MATCH p = (a:C)-->(a) RETURN {k: p}"},
      {"MATCH p = (a:C)-->(a) UNWIND [[p]] AS x RETURN x", "MATCH p = (a:C)-->(a) RETURN [p]"},
      {"MATCH p = (a:C)-[*]->(b) UNWIND [[p, 1]] AS x RETURN b.k, x ORDER BY b.k",
       "MATCH p = (a:C)-[*]->(b) RETURN b.k, [p, 1] ORDER BY b.k"},
      {"MATCH p = (a:C)-[*]->(b) UNWIND [{k: [p]}] AS x RETURN b.k, x ORDER BY b.k",
       "MATCH p = (a:C)-[*]->(b) RETURN b.k, {k: [p]} ORDER BY b.k"},
  };
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_test::run_text(db, "CREATE (a:C {k: 1})-[:R {w: 5}]->(:C {k: 2}), (a)-[:R {w: 6}]->(a)"), "ok");
  for (const SameValueCase& c : cases) {
    const std::vector<std::string> rows = unwound_rows_on_both_routes(db, c.statement);
    EXPECT_EQ(rows, unwound_rows_on_both_routes(db, c.without_unwind)) << c.statement;
    EXPECT_FALSE(rows.empty()) << c.statement;
  }
  zarn_close(db);
}

}  // namespace unwound_values_in_lists_test
