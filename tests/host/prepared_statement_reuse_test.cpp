// A text that runs again reuses the SQLite statement of its result SELECT:
// its rows must stay those of a fresh preparation after the schema changed
// in between and after a run that failed while stepping. A read whose
// parameter values are bound keeps its plan for the next values: every call
// must give the rows of the text with the value written in, whatever the
// kinds of values that came before and whatever changed in between.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace {

using Cells = std::vector<std::string>;
using zarn_test::take;

// The cells of every table of the text run with $v (and $w when given) set
// from JSON, or {"error: <message>"}.
Cells param_cells(zarn_db* db, const std::string& text, const std::string& v_json,
                  const std::string& w_json = "") {
  zarn_query_params* params = zarn_query_params_new();
  char* err = nullptr;
  EXPECT_EQ(zarn_query_params_set_json(params, "v", 1, v_json.data(), v_json.size(), &err), ZARN_OK) << take(err);
  if (!w_json.empty()) {
    EXPECT_EQ(zarn_query_params_set_json(params, "w", 1, w_json.data(), w_json.size(), &err), ZARN_OK) << take(err);
  }
  const zarn_exec_options options{0, 0, params};
  zarn_stream* stream = nullptr;
  Cells out;
  int32_t status = zarn_exec_start_with_options(db, text.c_str(), &options, &stream, &err);
  zarn_table* table = nullptr;
  int32_t has_table = 0;
  while (status == ZARN_OK && (status = zarn_stream_next_table(stream, &table, &has_table, &err)) == ZARN_OK &&
         has_table != 0) {
    const Cells cells = zarn_test::table_cells(table);
    out.insert(out.end(), cells.begin(), cells.end());
    zarn_table_close(table);
  }
  if (status != ZARN_OK) out = {"error: " + take(err)};
  zarn_exec_close(stream);
  zarn_query_params_free(params);
  return out;
}

// The text with every `$name` replaced by a Cypher literal: a text of its
// own, planned afresh with the value written in.
std::string with_literal(std::string text, const std::string& name, const std::string& literal) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + literal.size()))
    text.replace(at, name.size(), literal);
  return text;
}

struct ValueCase {
  const char* json;
  const char* cypher;
};
// Kinds change from call to call; some values repeat so that a kept plan
// serves them.
constexpr ValueCase kValues[] = {
    {"1", "1"},         {"2", "2"},       {"2", "2"},     {"2.5", "2.5"},        {"\"p1\"", "'p1'"},
    {"1", "1"},         {"null", "null"}, {"3", "3"},     {"[1, 2]", "[1, 2]"},  {"2.0", "2.0"},
    {"-1", "-1"},       {"\"p3\"", "'p3'"}, {"0.5", "0.5"}, {"9007199254740993", "9007199254740993"},
    {"true", "true"},   {"\"\"", "''"}, {"7", "7"},     {"1", "1"},
};

constexpr const char* kBoundQueries[] = {
    "MATCH (p:P {k: $v}) RETURN p.name AS name ORDER BY name",
    "MATCH (p:P)-[r:R {w: $v}]->(q) RETURN p.name AS a, q.name AS b ORDER BY a, b",
    "MATCH (p:P)-[r:R]->(q:P) WHERE r.w >= $v AND q.name <> 'p3' RETURN q.name AS name ORDER BY name",
    "MATCH (p:P) WHERE $v < p.k RETURN count(*) AS n",
    "MATCH (p:P) OPTIONAL MATCH (p)-[:R]->(q {name: $v}) RETURN p.name AS a, q.name AS b ORDER BY a, b",
    // The native walk's step holds its start; a carried map folds against $v.
    "MATCH (p:P {k: $v})-[:R*1..2]->(q) RETURN q.name AS name ORDER BY name",
    "WITH {k: 1} AS m MATCH (p:P {k: $v}) WHERE m.k = $v RETURN p.name AS name",
};

class BoundParameterPlansTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("UNWIND range(1, 4) AS i CREATE (:P {k: i, name: 'p' + toString(i)})"), "ok");
    ASSERT_EQ(run("CREATE (:P {k: 2.5, name: 'half'}), (:P {k: 'p1', name: 'text'}), (:P {name: 'none'}), "
                  "(:P {k: 9007199254740993, name: 'big'}), (:P {k: -1, name: 'neg'}), (:P {k: '', name: 'empty'})"),
              "ok");
    ASSERT_EQ(run("MATCH (a:P), (b:P) WHERE a.k = 1 AND b.k IN [2, 3] CREATE (a)-[:R {w: b.k}]->(b)"), "ok");
    ASSERT_EQ(run("MATCH (a:P {k: 2}), (b:P {k: 2.5}) CREATE (a)-[:R {w: 2.5}]->(b)"), "ok");
    ASSERT_EQ(run("MATCH (a:P {k: 3}), (b:P {name: 'text'}) CREATE (a)-[:R {w: 'p1'}]->(b)"), "ok");
  }

  // Every value of kValues in turn, twice over, against a fresh plan of the
  // value written into the text.
  void expect_fresh_rows(const char* query) {
    for (int round = 0; round < 2; ++round) {
      for (const ValueCase& value : kValues) {
        SCOPED_TRACE(std::string(query) + " with $v = " + value.json);
        const Cells fresh = cells(with_literal(query, "$v", value.cypher).c_str());
        EXPECT_EQ(param_cells(db_, query, value.json), fresh);
      }
    }
  }
};

TEST_F(BoundParameterPlansTest, ValuesOfEveryKindGiveTheRowsOfAFreshPlanOnBothReadRoutes) {
  for (const char* route : {"1", "0"}) {
    zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    for (const char* query : kBoundQueries) expect_fresh_rows(query);
  }
}

TEST_F(BoundParameterPlansTest, TwoParametersBindInNameOrder) {
  const char* query = "MATCH (p:P) WHERE p.k >= $w AND p.name <> $v RETURN p.name AS name ORDER BY name";
  const ValueCase pairs[][2] = {{{"\"p2\"", "'p2'"}, {"1", "1"}}, {{"\"p3\"", "'p3'"}, {"2", "2"}},
                                {{"\"p3\"", "'p3'"}, {"2", "2"}}, {{"\"p2\"", "'p2'"}, {"1.5", "1.5"}},
                                {{"\"p4\"", "'p4'"}, {"3", "3"}}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& pair : pairs) {
      SCOPED_TRACE(std::string(pair[0].json) + ", " + pair[1].json);
      const std::string fresh =
          with_literal(with_literal(query, "$v", pair[0].cypher), "$w", pair[1].cypher);
      EXPECT_EQ(param_cells(db_, query, pair[0].json, pair[1].json), cells(fresh.c_str()));
    }
  }
}

// A kept plan names dictionary ids and was built against the graph as it
// was: writes (committed, rolled back, of this handle or another) must not
// leave a later call with the rows of the old graph.
TEST_F(BoundParameterPlansTest, ChangesBetweenCallsAreSeen) {
  const char* query = "MATCH (n:N {k: $v}) RETURN n.name AS name ORDER BY name";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(param_cells(db_, query, "1"), Cells{});  // label N unknown yet
  ASSERT_EQ(run("CREATE (:N {k: 1, name: 'a'}), (:N {k: 2, name: 'b'})"), "ok");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(param_cells(db_, query, "1"), Cells{"text:a"});
    EXPECT_EQ(param_cells(db_, query, "2"), Cells{"text:b"});
  }
  // Writes with parameters between the reads.
  const char* rename = "MATCH (n:N {k: $v}) SET n.name = $w";
  for (const char* name : {"\"x\"", "\"y\""}) {
    EXPECT_EQ(param_cells(db_, rename, "1", name), Cells{});
    EXPECT_EQ(param_cells(db_, query, "1"), Cells{"text:" + std::string(name).substr(1, 1)});
  }
  char* err = nullptr;
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_tx_run(tx, "MATCH (n:N) DETACH DELETE n", &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_tx_rollback(tx, &err), ZARN_OK) << take(err);
  zarn_tx_close(tx);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(param_cells(db_, query, "2"), Cells{"text:b"});
  ASSERT_EQ(run("MATCH (n:N {k: 2}) DELETE n"), "ok");
  EXPECT_EQ(param_cells(db_, query, "2"), Cells{});
}

TEST(BoundParameterPlansFileTest, CommitsOfAnotherHandleAreSeen) {
  zarn_test::ScratchDir dir;
  const std::string path = dir.file("g.db");
  zarn_db* reader = nullptr;
  zarn_db* writer = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &reader, &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_open(path.c_str(), &writer, &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_test::run_text(writer, "CREATE (:N {k: 1, name: 'a'})"), "ok");
  const char* query = "MATCH (n:N {k: $v}) RETURN n.name AS name ORDER BY name";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(param_cells(reader, query, "1"), Cells{"text:a"});
  ASSERT_EQ(zarn_test::run_text(writer, "CREATE (:N {k: 1, name: 'b'})"), "ok");
  EXPECT_EQ(param_cells(reader, query, "1"), (Cells{"text:a", "text:b"}));
  ASSERT_EQ(zarn_test::run_text(writer, "CREATE INDEX FOR (n:N) ON n.k"), "ok");
  ASSERT_EQ(zarn_test::run_text(writer, "MATCH (n:N {name: 'a'}) DELETE n"), "ok");
  EXPECT_EQ(param_cells(reader, query, "1"), Cells{"text:b"});
  zarn_close(writer);
  zarn_close(reader);
}

// EXPLAIN shows the values in the SQL, also once the text's plan is kept.
TEST_F(BoundParameterPlansTest, ExplainShowsTheValues) {
  const char* query = "MATCH (p:P {k: $v}) RETURN p.name AS name";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(param_cells(db_, query, "3"), Cells{"text:p3"});
  const Cells explained = param_cells(db_, std::string("EXPLAIN ") + query, "987654");
  bool shows_value = false;
  for (const std::string& cell : explained) {
    EXPECT_EQ(cell.find("?1"), std::string::npos) << cell;
    shows_value = shows_value || cell.find("987654") != std::string::npos;
  }
  EXPECT_TRUE(shows_value);
}

class PreparedStatementReuseTest : public zarn_test::MemoryDbTest {};

TEST_F(PreparedStatementReuseTest, RowsStayRightAcrossSchemaChangesBetweenRuns) {
  ASSERT_EQ(run("UNWIND range(1, 4) AS i CREATE (:P {k: i, name: 'p' + toString(i)})"), "ok");
  const char* query = "MATCH (p:P) WHERE p.k > 2 RETURN p.name AS name ORDER BY name";
  const Cells expected = {"text:p3", "text:p4"};
  ASSERT_EQ(cells(query), expected);
  for (const char* change : {"CREATE INDEX FOR (n:P) ON n.name", "CREATE INDEX FOR (n:P) ON n.k"}) {
    SCOPED_TRACE(change);
    ASSERT_EQ(run(change), "ok");
    EXPECT_EQ(cells(query), expected);
  }
  ASSERT_EQ(run("CREATE (:P {k: 7, name: 'p7'})"), "ok");
  EXPECT_EQ(cells(query), (Cells{"text:p3", "text:p4", "text:p7"}));
}

TEST_F(PreparedStatementReuseTest, ARunThatFailsWhileSteppingLeavesTheNextRunWhole) {
  ASSERT_EQ(run("UNWIND [4, 0, 2] AS k CREATE (:Q {k: k})"), "ok");
  const char* query = "MATCH (q:Q) RETURN 8 / q.k AS r ORDER BY r";
  const Cells failed = cells(query);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find("error: "), std::string::npos);
  EXPECT_EQ(cells(query), failed);  // the same fault again, not rows of a half-run
  ASSERT_EQ(run("MATCH (q:Q) WHERE q.k = 0 SET q.k = 1"), "ok");
  EXPECT_EQ(cells(query), (Cells{"int:2", "int:4", "int:8"}));
}

}  // namespace
