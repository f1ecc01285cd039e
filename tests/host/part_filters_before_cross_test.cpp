// A run of MATCH clauses whose patterns share no variable is matched on the
// staged script part by part, then the parts are crossed. A WHERE conjunct
// that reads one part alone (an earlier clause's WHERE) drops that part's
// rows before the cross; one reading several parts, a value of an earlier
// clause or a path, or one of a part whose relationships the cross compares
// with another's, waits for the crossed rows. A conjunct a part applied is
// not tested again on the crossed rows. The rows stay those of the read
// fast path (of either write route, in a transaction too), and no conjunct
// is tested when some part has no row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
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

// The rows an UNWIND multiplies after the cross are tested only by the
// conjuncts no part applied.
TEST_F(PartFiltersBeforeCrossTest, UnwoundRowsAreNotTestedAgainByPartConjuncts) {
  const struct {
    const char* cypher;
    bool crossed_rows_tested;
  } cases[] = {
      {"MATCH p = (a)-[:T]->(b) WHERE a = [x IN [a] | x][0] MATCH (c)-[:S]->(d) WHERE toUpper(d.name) = 'D' "
       "UNWIND [n IN nodes(p) | n.name] AS k RETURN k, d.name",
       false},
      {"MATCH (a)-[:T]->(b) WHERE toUpper(a.name) = 'A' MATCH (c)-[:T]->(d) WHERE c.name > a.name "
       "UNWIND [a.i, c.i] AS k RETURN a.name, c.name, k",
       true},
  };
  const EnvScope staged(zarn_test::kReadFastPathSwitch, "0");
  for (const auto& c : cases) {
    const std::string sql = explained_sql(db_, c.cypher);
    EXPECT_EQ(sql.find("\" AS b WHERE COALESCE(") != std::string::npos, c.crossed_rows_tested) << c.cypher << "\n"
                                                                                                << sql;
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
      // Parts' conjuncts beside conjuncts of the crossed rows, with rows an
      // UNWIND multiplies.
      {"MATCH p = (a)-[:T]->(b) WHERE a = [x IN [a] | x][0] MATCH (c)-[:S]->(d) WHERE toUpper(d.name) = 'D' "
       "UNWIND [n IN nodes(p) | n.name] AS k RETURN k, d.name",
       {R"(["a","d"])", R"(["b","d"])", R"(["b","d"])", R"(["c","d"])"}},
      {"MATCH (a)-[:T]->(b) WHERE toUpper(a.name) = 'A' MATCH (c)-[:T]->(d) WHERE c.name > a.name "
       "AND size([x IN [1] | x]) = 1 UNWIND [a.i, c.i] AS k RETURN a.name, c.name, k",
       {R"(["a","b",1])", R"(["a","b",2])"}},
      {"UNWIND [1, 2] AS k MATCH (a)-[:T]->(b) WHERE a.i = k MATCH (c)-[:S]->(d) WHERE toUpper(d.name) = 'D' "
       "UNWIND [k, 10] AS z RETURN k, a.name, d.name, z",
       {R"([1,"a","d",10])", R"([1,"a","d",1])", R"([2,"b","d",10])", R"([2,"b","d",2])"}},
      {"MATCH (a:P) WHERE toUpper(a.name) = 'A' OR a.i = 3 MATCH (d:Q) WHERE NOT d.name STARTS WITH 'x' AND d.i = 4 "
       "UNWIND range(1, a.i) AS k RETURN a.name, k",
       {R"(["a",1])", R"(["c",1])", R"(["c",2])", R"(["c",3])"}},
      {"MATCH (a:P) WHERE toUpper(a.name) IN ['A', 'C'] MATCH (d:Q) WHERE d.i + 0 = 4 RETURN a.name, d.name",
       {R"(["a","d"])", R"(["c","d"])"}},
      {"MATCH (a:P) WHERE a.name - 1 > 0 MATCH (x:Missing) UNWIND [1, 2] AS k RETURN a.name", {}},
      // A failing conjunct fails the statement, tested on a part or not.
      {"MATCH (a:P) WHERE a.name - 1 > 0 MATCH (d:Q) UNWIND [1] AS k RETURN a.name",
       {"error: TypeError: subtraction operands must be numeric"}},
      {"MATCH (a:P) WHERE toUpper(a.name) = 'A' MATCH (d:Q) WHERE d.name - 1 > 0 UNWIND [1] AS k RETURN a.name",
       {"error: TypeError: subtraction operands must be numeric"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted_rows(db_, c.cypher), c.rows) << c.cypher;
    const EnvScope staged(zarn_test::kReadFastPathSwitch, "0");
    EXPECT_EQ(sorted_rows(db_, c.cypher), c.rows) << "staged: " << c.cypher;
  }
}

// The rows a write reads, on either write route and in a transaction.
TEST(PartFiltersBeforeCrossWrites, WritesSeeTheSameRows) {
  const char* setup =
      "CREATE (a:P {name: 'a', i: 1}), (b:P {name: 'b', i: 2}), (c:P {name: 'c', i: 3}), "
      "(d:Q {name: 'd', i: 4}), (a)-[:T]->(b), (b)-[:T]->(c), (c)-[:S]->(d)";
  const char* write =
      "MATCH p = (a)-[:T]->(b) WHERE a = [x IN [a] | x][0] AND toUpper(a.name) <> 'B' "
      "MATCH (c)-[:S]->(d) WHERE toUpper(d.name) = 'D' "
      "UNWIND [n IN nodes(p) | n.name] AS k CREATE (:W {k: k, d: d.name})";
  const char* read = "MATCH (w:W) RETURN w.k, w.d ORDER BY w.k";
  for (const char* route : {"1", "0"}) {
    zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, setup);
    EXPECT_EQ(db.run(write), "ok") << route;
    EXPECT_EQ(db.cells(read), (std::vector<std::string>{"text:a", "text:d", "text:b", "text:d"})) << route;
    zarn_tx* tx = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_tx_begin(db.db(), &tx, &err), ZARN_OK) << zarn_test::take(err);
    EXPECT_EQ(zarn_tx_run(tx, write, &err), ZARN_OK) << zarn_test::take(err);
    EXPECT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << zarn_test::take(err);
    EXPECT_EQ(db.cells(read), (std::vector<std::string>{"text:a", "text:d", "text:a", "text:d", "text:b", "text:d", "text:b",
                                                        "text:d"}))
        << route;
  }
}

}  // namespace part_filters_before_cross_test
