// Patterns inside expressions (EXISTS with a pattern body, pattern
// predicates, size() of a pattern comprehension) must agree with the same
// pattern matched by MATCH, on both read routes: EXISTS { MATCH ... WHERE w }
// holds for exactly the rows MATCH ... WHERE w finds (its NOT for the
// others), and size([pattern | ...]) is the number of paths MATCH finds.
// A WHERE the subquery cannot translate is refused, never answered wrongly.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace pattern_subqueries_test {

using Strings = std::vector<std::string>;

// Keeps the graph in one in-memory database per test, so a graph is created once before
// on_both_routes and then read on each route. Checks passed to it should only read, since a write
// on the first route would change what the second one sees.
class PatternSubqueriesTest : public zarn_test::MemoryDbTest {
 protected:
  // Runs `check` once per read route.
  template <class Check>
  void on_both_routes(const Check& check) {
    for (const char* fast : {"1", "0"}) {
      // Declared inside the loop body so that the switch is in force for the whole check and ends
      // before the next value is set. An ASSERT that fails in a check leaves only that call of the
      // lambda; the other route still runs.
      const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
      check(std::string(" (ZARN_READ_FAST_PATH=") + fast + ")");
    }
  }
};

TEST_F(PatternSubqueriesTest, ExistsWhereHoldsForTheRowsMatchFinds) {
  // B and E have no outgoing relationship, so no predicate can make EXISTS hold for them and they
  // belong to each negated result. D is the one named node without the label P.
  ASSERT_EQ(run("CREATE (a:P {name: 'A', n: 1})-[:K {w: 1}]->(b:P:Admin {name: 'B', tags: ['dev', 'ops'], "
                "age: 40, n: 2}), (a)-[:K {w: 2}]->(c:P {name: 'C', tags: ['ops'], n: 3}), (c)-[:K {w: 3}]->(a), "
                "(c)-[:J]->(d:Q {name: 'D', age: 7, flag: true}), (d)-[:K]->(d), (:P {name: 'E'})"),
            "ok");
  // Kept in name order, because std::set_difference below needs both of its ranges sorted the same
  // way.
  const Strings everyone{"text:A", "text:B", "text:C", "text:D", "text:E"};
  // Many of these are null for some b, and a null WHERE counts as no match. For b.n > a.n only A
  // holds (2 > 1 and 3 > 1); C and D meet a null or a false, so NOT EXISTS must return them along
  // with B and E.
  const char* const predicates[] = {
      "b:Admin", "NOT b:Admin", "NOT b:P", "b:Admin OR b.name = 'C'", "NOT (b:Admin AND b:P)",
      "'dev' IN b.tags", "NOT 'dev' IN b.tags", "'ops' IN b.tags",
      "b.age = 40", "b.age <> 40", "b.age > 10", "b.age IS NULL", "b.age IS NOT NULL", "b.n + 1 = 3",
      "b.n % 2 = 0", "b.flag = true", "(b.age > 10) = true", "(b.age > 10) IS NULL", "b.name = a.name",
      "b.n > a.n", "type(r) = 'J'", "r.w > 1 AND b:P", "NOT b.missing = 1"};
  // What the subquery's WHERE does not translate is refused.
  const char* const refused[] = {"b.age IN [40]", "b.name STARTS WITH 'B'", "toUpper(b.name) = 'B'",
                                 "b.tags = ['ops']", "1 IN [b.age]"};
  on_both_routes([&](const std::string& route) {
    // The copy into std::string is needed: a literal + p on two char pointers would not compile.
    for (const std::string p : refused) {
      const std::string exists = "MATCH (a) WHERE EXISTS { MATCH (a)-[r]->(b) WHERE " + p + " } RETURN a.name";
      const Strings got = cells(exists.c_str());
      EXPECT_TRUE(got.size() == 1 && got.front().starts_with("error: Invalid query: ")) << exists << route;
    }
    for (const std::string p : predicates) {
      // DISTINCT because A can match through both B and C, while EXISTS returns each a once.
      const std::string match = "MATCH (a)-[r]->(b) WHERE " + p + " RETURN DISTINCT a.name AS n ORDER BY n";
      const Strings holding = cells(match.c_str());
      // Without this check, a predicate failing with the same error in both queries would compare
      // equal and pass. An empty result is valid, as for NOT b.missing = 1, so emptiness is tested
      // before front().
      ASSERT_FALSE(!holding.empty() && holding.front().starts_with("error")) << match << route;
      const std::string exists = "MATCH (a) WHERE EXISTS { MATCH (a)-[r]->(b) WHERE " + p + " } RETURN a.name ORDER BY a.name";
      EXPECT_EQ(cells(exists.c_str()), holding) << exists << route;
      Strings others;
      std::set_difference(everyone.begin(), everyone.end(), holding.begin(), holding.end(), std::back_inserter(others));
      const std::string negated =
          "MATCH (a) WHERE NOT EXISTS { MATCH (a)-[r]->(b) WHERE " + p + " } RETURN a.name ORDER BY a.name";
      EXPECT_EQ(cells(negated.c_str()), others) << negated << route;
    }
    // The cases as reported.
    EXPECT_EQ(cells("MATCH (a:P) WHERE EXISTS { MATCH (a)-->(b) WHERE b:Admin } RETURN a.name"), Strings{"text:A"})
        << route;
    EXPECT_EQ(cells("MATCH (a:P) WHERE EXISTS { MATCH (a)-->(b) WHERE NOT b:P } RETURN a.name"), Strings{"text:C"})
        << route;
    EXPECT_EQ(cells("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b:P) WHERE 'dev' IN b.tags } RETURN a.name"),
              Strings{"text:A"})
        << route;
    // C is in the result because its only K relationship leads to A, which has no tags: the IN is
    // null there, so the subquery finds nothing.
    EXPECT_EQ(cells("MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-[:K]->(b:P) WHERE 'dev' IN b.tags } RETURN a.name "
                    "ORDER BY a.name"),
              (Strings{"text:B", "text:C", "text:E"}))
        << route;
    // Pins the full message, where the loop above checks only its prefix.
    EXPECT_EQ(cells("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b:P) WHERE b.age IN [40] } RETURN a.name"),
              Strings{"error: Invalid query: unsupported predicate in existential subquery WHERE: IN"})
        << route;
    EXPECT_EQ(cells("MATCH (a:P {name: 'A'}) RETURN size([(a)-->(b) WHERE b:Admin | b])"), Strings{"int:1"}) << route;
  });
}

TEST_F(PatternSubqueriesTest, PatternCountsAndTestsFollowTheMatchedPaths) {
  // a -> b twice, b -> c, c -> a, a loop on b, c -> d, a loop on d.
  ASSERT_EQ(run("CREATE (a {name: 'a'}), (b {name: 'b'}), (c {name: 'c'}), (d {name: 'd'}), (a)-[:K]->(b), "
                "(b)-[:K]->(c), (c)-[:K]->(a), (a)-[:K]->(b), (b)-[:K]->(b), (c)-[:K]->(d), (d)-[:K]->(d)"),
            "ok");
  const char* const walks[] = {"-[:K*0..2]->", "<-[:K*1..1]-", "-[:K*1..3]-", "<-[:K*2..2]-", "-[:K]-"};
  const char* const fixed_before[] = {"", "-[:K]->()", "-[:K]-()"};
  const char* const fixed_after[] = {"", "<-[:K]-()", "-[:K]-()"};
  on_both_routes([&](const std::string& route) {
    for (const char* walk : walks) {
      for (const char* before : fixed_before) {
        for (const char* after : fixed_after) {
          const std::string pattern = std::string("(x)") + before + walk + "(y)" + after;
          // OPTIONAL MATCH keeps an x without a match as a row with a null p, which count(p)
          // counts as 0. A plain MATCH would drop that x, while the size() query still returns it.
          const std::string matched =
              "MATCH (x) OPTIONAL MATCH p = " + pattern + " RETURN x.name AS n, count(p) ORDER BY n";
          const Strings counts = cells(matched.c_str());
          // Four nodes with two cells each, name then count. The loop below relies on this pairing
          // when it reads counts[i + 1].
          ASSERT_EQ(counts.size(), 8u) << matched << route << ": " << counts.front();
          const std::string sized = "MATCH (x) RETURN x.name AS n, size([" + pattern + " | y]) ORDER BY n";
          EXPECT_EQ(cells(sized.c_str()), counts) << sized << route;
          Strings holding, failing;
          // Sorts names by whether their count is zero, keeping name order, so both lists compare
          // directly with the ordered queries below. With *0..2 and nothing before or after it,
          // each x has its own zero-length path, so failing is empty and the negated query must
          // return no rows.
          for (std::size_t i = 0; i < counts.size(); i += 2) (counts[i + 1] == "int:0" ? failing : holding).push_back(counts[i]);
          const std::string tested = "MATCH (x) WHERE " + pattern + " RETURN x.name AS n ORDER BY n";
          EXPECT_EQ(cells(tested.c_str()), holding) << tested << route;
          const std::string negated = "MATCH (x) WHERE NOT " + pattern + " RETURN x.name AS n ORDER BY n";
          EXPECT_EQ(cells(negated.c_str()), failing) << negated << route;
        }
      }
    }
    // One element per path: a reaches b by two relationships, then c or b's
    // loop from each.
    EXPECT_EQ(cells("MATCH (a {name: 'a'}) RETURN size([(a)-[:K*1..2]->(x) | x])"), Strings{"int:6"}) << route;
  });
}

TEST_F(PatternSubqueriesTest, PatternCountsInAWithProjectionAreValuesToGroupAndOrderBy) {
  // a -> b twice, b -> c; d has no relationship.
  ASSERT_EQ(run("CREATE (a {name: 'a'})-[:K]->(b {name: 'b'})-[:K]->({name: 'c'}), (a)-[:K]->(b), ({name: 'd'})"),
            "ok");
  // The sizes for a, b, c and d are 2, 1, 0 and 0. Grouping by size therefore gives 0 twice and 1
  // and 2 once each, the sum is 3, and descending order with LIMIT 1 leaves a.
  const struct {
    const char* query;
    Strings cells;
  } cases[] = {
      {"MATCH (x) WITH x, size([(x)-[:K]->(y) | y]) AS s RETURN x.name AS n, s ORDER BY n",
       {"text:a", "int:2", "text:b", "int:1", "text:c", "int:0", "text:d", "int:0"}},
      {"MATCH (x) WITH size([(x)-[:K]->(y) | y]) AS s, count(*) AS c RETURN s, c ORDER BY s",
       {"int:0", "int:2", "int:1", "int:1", "int:2", "int:1"}},
      {"MATCH (x) WITH sum(size([(x)-[:K]->(y) | y])) AS total RETURN total", {"int:3"}},
      {"MATCH (x) WITH x ORDER BY size([(x)-[:K]->(y) | y]) DESC LIMIT 1 RETURN x.name", {"text:a"}},
  };
  on_both_routes([&](const std::string& route) {
    for (const auto& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query << route;
  });
}

}  // namespace pattern_subqueries_test
