// The items of one SET clause (or of a MERGE's ON MATCH) apply row by row:
// each row's items in order, each reading what the rows and items before it
// wrote, also when an entity is bound in several rows. Separate SET clauses
// apply one after the other over all rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace set_row_order_test {

using Cells = std::vector<std::string>;

struct OrderCase {
  const char* setup;
  const char* statement;
  const char* check;
  Cells expected;
};

constexpr const char* kNode = "CREATE (:N {a: 1})";
constexpr const char* kNodeCheck = "MATCH (n:N) RETURN n.a, n.b, n.hist";
constexpr const char* kEdge = "CREATE (:N)-[:R {a: 1}]->(:N)";

const OrderCase kCases[] = {
    {kNode, "UNWIND [10, 20] AS x MATCH (n:N) SET n.a = n.a + x, n.hist = coalesce(n.hist, []) + [n.a]", kNodeCheck,
     {"int:31", "null", "json:[11,31]"}},
    {kNode, "UNWIND [10, 20] AS x MATCH (n:N) SET n.a = n.a + x SET n.hist = coalesce(n.hist, []) + [n.a]",
     kNodeCheck, {"int:31", "null", "json:[31,31]"}},
    {kNode, "UNWIND [10, 20] AS x MATCH (n:N) SET n.b = n.a, n.a = n.a + x", kNodeCheck, {"int:31", "int:11", "null"}},
    {kNode, "MATCH (n:N) SET n.a = n.a + 1, n.b = n.a * 10", kNodeCheck, {"int:2", "int:20", "null"}},
    {kEdge, "UNWIND [1, 2] AS x MATCH ()-[r:R]->() SET r.a = r.a + x, r.log = coalesce(r.log, '') + toString(r.a)",
     "MATCH ()-[r:R]->() RETURN r.a, r.log", {"int:4", "text:24"}},
    {kNode, "UNWIND [10, 20] AS x MERGE (n:N) ON MATCH SET n.a = n.a + x, n.hist = coalesce(n.hist, []) + [n.a]",
     kNodeCheck, {"int:31", "null", "json:[11,31]"}},
};

TEST(SetRowOrder, ItemsOfOneClauseApplyRowByRow) {
  for (const OrderCase& c : kCases) {
    SCOPED_TRACE(c.statement);
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, c.setup);
      EXPECT_EQ(db.run(c.statement), "ok");
      EXPECT_EQ(db.cells(c.check), c.expected);
    }
    zarn_test::expect_routes_agree({c.statement, c.setup, c.statement, nullptr});
  }
}

}  // namespace set_row_order_test
