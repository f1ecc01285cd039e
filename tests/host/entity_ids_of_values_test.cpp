// id() of a value that holds a node or relationship (a list element, an
// unwound element) gives the entity's id, as id() of the graph variable
// does. Both read routes, reads and writes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(EntityIdsOfValues, IdOfUnwoundAndListedEntities) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m RETURN id(m)", {"[1]", "[2]", "[3]", "[4]", "[5]"}},
          {"MATCH (n:A) WITH collect(n) AS ns UNWIND ns AS m RETURN id(m) AS i, labels(m) AS l",
           {R"([1,["A"]])", R"([4,["A"]])"}},
          {"MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS m RETURN id(m), type(m)",
           {R"([1,"E"])", R"([2,"E"])", R"([3,"F"])"}},
          {"MATCH (n:C) WITH collect(n) AS ns RETURN id(ns[0])", {"[3]"}},
          {"MATCH (n:C) WITH collect(n) AS ns RETURN id(ns[0]) + 1 AS next, id(null) AS none", {"[4,null]"}},
          {"MATCH (n:C) WITH collect(n) AS ns UNWIND ns AS m WITH m WHERE id(m) = 3 RETURN m.k", {"[3]"}},
          {"MATCH (n:C) WITH collect(n) AS ns UNWIND ns AS m CREATE (:X) RETURN id(m)", {"[3]"}},
          {"MATCH (n:C) WITH collect(n) AS ns UNWIND ns AS m MATCH (x:A {k: 1}) SET x.was = id(m) RETURN x.was",
           {"[3]"}, "MATCH (x:A {k: 1}) RETURN x.was", {"[3]"}},
          {"MATCH (n:C) WITH collect(n) AS ns UNWIND ns AS m MATCH (x) WHERE id(x) = id(m) RETURN x.k", {"[3]"}},
          {"RETURN id(1)", {"error: Invalid query: id() arg must be a variable"}},
          {"WITH [1] AS xs UNWIND xs AS m RETURN id(m)",
           {"error: TypeError: id() argument must be a node or a relationship"}},
      });
}

}  // namespace
}  // namespace zarn_test
