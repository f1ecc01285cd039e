// A MATCH WHERE holding conjuncts that read no row and have one value
// (toBoolean('false'), 1 - 'x' = 1): false and null keep no row, true leaves
// the other conjuncts to decide, and a failing one fails the statement only
// where a whole row reaches it, after the conjuncts that read the row. The
// same on both read routes, over one pattern or several unconnected ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain_texts.h"
#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

// kTwoChains: (:A {k: 1})-[:E]->(:B {k: 2})-[:E]->(:C {k: 3}) and (:A {k: 4})-[:F]->(:B {k: 5}).
TEST(MatchConstantWhere, DecidesLikeATestOnEachRow) {
  const std::vector<std::string> none{"[0]"};
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a)-->(b) WHERE toBoolean('false') RETURN count(*)", none},
          {"MATCH (a)-->(b) WHERE toBoolean('maybe') RETURN count(*)", none},
          {"MATCH (a)-->(b) WHERE toBoolean('true') RETURN count(*)", {"[3]"}},
          {"MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('false') RETURN count(*)", none},
          {"MATCH (a)-->(b), (c)-->(d) WHERE size([1, 2]) = 2 RETURN count(*)", {"[6]"}},
          {"MATCH (a)-->(b) WHERE a.k < 2 MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
           none},
          {"MATCH (a)-->(b) WHERE a.k < 2 MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('true') RETURN count(*)",
           {"[6]"}},
          // Beside conjuncts that read the row, before or after them.
          {"MATCH (a)-[:E]->(b) WHERE toBoolean('true') AND b.k > 2 RETURN a.k, b.k", {"[2,3]"}},
          {"MATCH (a)-[:E]->(b) WHERE b.k > 2 AND toBoolean('false') RETURN a.k, b.k", {}},
          {"MATCH (a)-[:E]->(b) WHERE b.k * 2 = 6 AND toBoolean('true') RETURN a.k, b.k", {"[2,3]"}},
          {"MATCH (a)-[:E]->(b) WHERE toBoolean('true') AND a.k + 1 = b.k RETURN a.k, b.k", {"[1,2]", "[2,3]"}},
          {"MATCH (a)-[r]->(b) WHERE toBoolean('false') AND type(r) = 'E' RETURN count(*)", none},
          // A failing conjunct: only where a whole row reaches it, after
          // the conjuncts that read the row hold.
          {"MATCH (a)-->(b) WHERE 1 - 'x' = 1 RETURN count(*)", {kSubtractionError}},
          {"MATCH (a)-->(b), (c)-->(d) WHERE 1 - 'x' = 1 RETURN count(*)", {kSubtractionError}},
          {"MATCH (a)-[:E]->(b:A) WHERE 1 - 'x' = 1 RETURN count(*)", none},
          {"MATCH (a)-[:E]->(b) WHERE b.k > 9 AND 1 - 'x' = 1 RETURN count(*)", none},
          {"MATCH (a)-[:E]->(b) WHERE b.k - 'x' = 1 AND toBoolean('false') RETURN count(*)", {kSubtractionError}},
          {"MATCH (a)-[:E]->(b), (c:Z) WHERE 1 - 'x' = 1 RETURN count(*)", none},
          // Literals alone decide before the loops, whatever their place.
          {"MATCH (a)-->(b) WHERE [{name: 1}, 'a'][1].name = 1 AND 'ab' ENDS WITH 'a b' RETURN count(*)", none},
          // Over variable-length walks.
          {"MATCH (a)-[*1..2]->(b), (c)-->(d) WHERE toBoolean('false') RETURN count(*)", none},
          {"MATCH (a)-[*1..2]->(b), (c)-->(d) WHERE false RETURN count(*)", none},
          {"MATCH (a)-[*1..2]->(b), (c)-->(d) WHERE toBoolean('true') RETURN count(*)", {"[7]"}},
          {"MATCH (a)-[*1..2]->(b), (c)-->(d) WHERE 1 - 'x' = 1 RETURN count(*)", {kSubtractionError}},
          {"MATCH (a)-[*1..2]->(b:Z), (c)-->(d) WHERE 1 - 'x' = 1 RETURN count(*)", none},
      });
}

// A write after the MATCH goes by the staged route on either switch: a
// false gate leaves nothing for it to do, a true one every row.
TEST(MatchConstantWhere, WritesAfterItSeeOnlyTheRowsItKeeps) {
  const std::string marks = "MATCH (x:X) RETURN count(x)";
  const std::string merged = "MATCH ()-[m:M]->() RETURN count(m)";
  const std::string set = "MATCH (n) WHERE n.z IS NOT NULL RETURN count(n)";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('false') CREATE (:X) RETURN count(*)", {"[0]"}, marks, {"[0]"}},
          {"MATCH (a)-->(b), (c)-->(d) WHERE 1 > 2 CREATE (:X) RETURN count(*)", {"[0]"}, marks, {"[0]"}},
          {"MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('true') CREATE (:X) RETURN count(*)", {"[6]"}, marks, {"[6]"}},
          {"MATCH (a:A) WITH a MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('false') CREATE (:X) RETURN count(*)",
           {"[0]"}, marks, {"[0]"}},
          {"MATCH (a:A) WITH a MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('true') CREATE (:X) RETURN count(*)",
           {"[4]"}, marks, {"[4]"}},
          {"MATCH (a)-->(b) MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') CREATE (:X) RETURN count(*)",
           {"[0]"}, marks, {"[0]"}},
          {"MATCH (a:A), (c)-->(d) WHERE toBoolean('false') MERGE (a)-[:M]->(d) RETURN count(*)",
           {"[0]"}, merged, {"[0]"}},
          {"MATCH (a:A), (c)-->(d) WHERE toBoolean('true') MERGE (a)-[:M]->(d) RETURN count(*)",
           {"[6]"}, merged, {"[6]"}},
          {"MATCH (a:A), (c:C) WHERE toBoolean('false') SET c.z = a.k RETURN count(*)", {"[0]"}, set, {"[0]"}},
          {"MATCH (a:A), (c:C) WHERE toBoolean('maybe') SET c.z = a.k RETURN count(*)", {"[0]"}, set, {"[0]"}},
          // A failing gate fails the write only where a row reaches it.
          {"MATCH (a)-->(b), (c)-->(d) WHERE 1 - 'x' = 1 CREATE (:X) RETURN count(*)",
           {kSubtractionError}, marks, {"[0]"}},
          {"MATCH (a)-->(b), (c:Z) WHERE 1 - 'x' = 1 CREATE (:X) RETURN count(*)", {"[0]"}, marks, {"[0]"}},
          {"MATCH (a:A) WITH a MATCH (a)-->(b), (c:Z) WHERE 1 - 'x' = 1 CREATE (:X) RETURN count(*)",
           {"[0]"}, marks, {"[0]"}},
      });
}

// On the staged route the INSERT crossing the parts tests such conjuncts
// on its first row before it makes any other; one that varies from row to
// row (rand()) is still tested on each.
TEST(MatchConstantWhere, StagedCrossTestsTheGateOnItsFirstRow) {
  struct PlanCase {
    const char* statement;
    bool gated;
  };
  const PlanCase cases[] = {
      {"MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('false') RETURN count(*)", true},
      {"MATCH (a)-->(b) WHERE a.k < 2 MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)", true},
      {"MATCH (a:A) WITH a MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('false') RETURN count(*)", true},
      {"MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('false') CREATE (:X)", true},
      {"MATCH (a)-->(b), (c)-->(d) WHERE rand() > 2 RETURN count(*)", false},
      {"MATCH (a)-->(b), (c)-->(d) WHERE a.k > 2 RETURN count(*)", false},
  };
  SwitchedDb db(kReadFastPathSwitch, "0", kTwoChains);
  for (const PlanCase& c : cases) {
    const std::string sql = explained_sql(db.db(), c.statement);
    const std::size_t cross = sql.find("Disconnected components CROSS JOIN");
    ASSERT_NE(cross, std::string::npos) << c.statement << "\n" << sql;
    const std::size_t gate = sql.find("__first_row_holds", cross);
    EXPECT_EQ(gate != std::string::npos, c.gated) << c.statement << "\n" << sql;
  }
}

}  // namespace
}  // namespace zarn_test
