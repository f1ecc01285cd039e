// A run of MATCH clauses whose patterns share no variable is matched on the
// staged script part by part, then the parts are crossed. A WHERE conjunct
// that reads one part alone (an earlier clause's WHERE) drops that part's
// rows before the cross; one reading several parts, a value of an earlier
// clause or a path, or one of a part whose relationships the cross compares
// with another's, waits for the crossed rows. The rows stay those of the
// read fast path, and no conjunct is tested when some part has no row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"
#include "route_twins.h"
#include "zarn.h"

namespace part_filters_before_cross_test {

using zarn_test::EnvScope;
using zarn_test::explained_sql;
using zarn_test::sorted_rows;

// a -T-> b -T-> c -S-> d:Q, every node but d labelled P.
class PartFiltersBeforeCrossTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:P {name: 'a', i: 1}), (b:P {name: 'b', i: 2}), (c:P {name: 'c', i: 3}), "
                  "(d:Q {name: 'd', i: 4}), (a)-[:T]->(b), (b)-[:T]->(c), (c)-[:S]->(d)"),
              "ok");
  }
};

TEST_F(PartFiltersBeforeCrossTest, EachPartDropsRowsOnlyByItsOwnConjuncts) {
  const struct {
    const char* cypher;
    bool first_part_filtered;
    bool second_part_filtered;
  } cases[] = {
      {"MATCH (a)-[:T]->(b) WHERE toUpper(a.name) = 'A' MATCH (c)-[:S]->(d) WHERE size([x IN [d] | x]) = 1 "
       "RETURN a.name, d.name",
       true, true},
      // Reads both parts.
      {"MATCH (a)-[:T]->(b) WHERE toUpper(a.name) < 'B' MATCH (c)-[:T]->(d) WHERE c.name > a.name AND size([x IN [1] | x]) = 1 "
       "RETURN a.name, c.name",
       true, false},
      // Parts of one MATCH: the cross keeps their relationships apart.
      {"MATCH (a)-[:T]->(b), (c)-[:S]->(d) WHERE toUpper(a.name) = 'A' AND size([x IN [1] | x]) = 1 "
       "RETURN a.name, d.name",
       false, false},
      // Reads the path of its part: tested on the crossed rows, paths built.
      {"MATCH (a)-[:T]-(b) WHERE toUpper(a.name) = 'C' MATCH p = ()-[:S]->(d) WHERE [q IN [p] | q][0] IS NOT NULL "
       "RETURN a.name, b.name, d.name",
       true, false},
  };
  const EnvScope staged(zarn_test::kReadFastPathSwitch, "0");
  for (const auto& c : cases) {
    const std::string sql = explained_sql(db_, c.cypher);
    EXPECT_EQ(sql.find("__c0\" AS b WHERE EXISTS") != std::string::npos, c.first_part_filtered) << c.cypher << "\n" << sql;
    EXPECT_EQ(sql.find("__c1\" AS b WHERE EXISTS") != std::string::npos, c.second_part_filtered) << c.cypher << "\n" << sql;
  }
}

TEST_F(PartFiltersBeforeCrossTest, RowsAreTheFastPathRows) {
  const struct {
    const char* cypher;
    std::vector<std::string> rows;
  } cases[] = {
      {"MATCH (a)-[:T]->(b) WHERE toUpper(a.name) = 'A' MATCH (c)-[:S]->(d) WHERE d.name + '' = 'd' "
       "RETURN a.name, b.name, c.name, d.name",
       {R"(["a","b","c","d"])"}},
      {"MATCH (a)-[:T]->(b) WHERE toUpper(a.name) < 'B' MATCH (c)-[:T]->(d) WHERE c.name > a.name RETURN a.name, c.name",
       {R"(["a","b"])"}},
      {"MATCH (a:P) WHERE toUpper(a.name) = 'A' AND [1, 'x'][1] = 'x' MATCH (c:Q) RETURN a.name, c.name",
       {R"(["a","d"])"}},
      {"MATCH (a)-[:T]-(b) WHERE toUpper(a.name) = 'C' MATCH p = ()-[:S]->(d) WHERE [q IN [p] | q][0] IS NOT NULL "
       "RETURN a.name, b.name, d.name",
       {R"(["c","b","d"])"}},
      // A value of an earlier clause waits for the crossed rows.
      {"UNWIND ['a', 'b'] AS k MATCH (a)-[:T]->(b) WHERE toUpper(a.name) = toUpper(k) MATCH (c)-[:S]->(d) RETURN k, b.name, d.name",
       {R"(["a","b","d"])", R"(["b","c","d"])"}},
      {"UNWIND [1, 2] AS k MATCH (a)-[:T]->(b) WHERE a.i * 2 = 4 MATCH (c)-[:S]->(d) RETURN k, b.name",
       {R"([1,"c"])", R"([2,"c"])"}},
      // No cross row: the failing conjunct is never tested.
      {"MATCH (a:P) WHERE a.name - 1 > 0 MATCH (x:Missing) RETURN a.name", {}},
      {"MATCH (x:Missing) MATCH (a:P) WHERE a.name - 1 > 0 RETURN a.name", {}},
      // The one S relationship cannot be both.
      {"MATCH (a)-[:S]->(b), (c)-[:S]->(d) WHERE a.name - 1 > 0 RETURN a.name", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted_rows(db_, c.cypher), c.rows) << c.cypher;
    const EnvScope staged(zarn_test::kReadFastPathSwitch, "0");
    EXPECT_EQ(sorted_rows(db_, c.cypher), c.rows) << "staged: " << c.cypher;
  }
}

}  // namespace part_filters_before_cross_test
