// Cypher text end to end: maintenance statements (PRAGMA, ANALYZE, VACUUM
// DATABASE, MIGRATE DATABASE), statement checks and parameter binding, as a
// host sees them.

#include <gtest/gtest.h>

#include <string>

#include "old_schema_fixtures.h"
#include "owned_text.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace {

using zarn_test::RawDb;
using zarn_test::ScratchDir;
using zarn_test::take;

// The error text of a failing run, or "" when it succeeded.
std::string run_error(zarn_db* db, const char* cypher, const zarn_exec_options* options = nullptr) {
  char* err = nullptr;
  const int32_t status = zarn_run_with_options(db, cypher, options, &err);
  // The message is taken before the status is looked at, so after a success this runs with err
  // still null.
  const std::string message = take(err);
  return status == ZARN_OK ? "" : message;
}

// The one table of the statement as JSON rows, or "error: <message>".
std::string one_table(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  // A statement that yields no table is a failure here as well, so callers see its usage error as
  // text. This return comes before there is a table to close.
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return "error: " + take(err);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  std::string out;
  if (zarn_table_json_rows_malloc(table, 0, &ptr, &len, &err) == ZARN_OK) {
    // The bytes come with a length, which is used for the copy and handed back to zarn_free; the
    // copy must be made before the buffer is released.
    out.assign(reinterpret_cast<const char*>(ptr), len);
    zarn_free(ptr, len);
  } else {
    out = "error: " + take(err);
  }
  zarn_table_close(table);
  return out;
}

// The caller owns the handle and closes it. EXPECT is used because gtest's fatal ASSERT can stand
// only in a function returning void, so a failed open is recorded and the test goes on.
zarn_db* open_path(const std::string& path) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  return db;
}

// TearDown runs before the members are destroyed, so the database is closed while its directory
// still exists. A test that looks at the file with RawDb closes db_ first and sets it to null;
// TearDown then passes null to zarn_close, which accepts it, instead of closing the same handle
// twice.
class CypherCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = open_path(dir_.file("g.db")); }
  void TearDown() override { zarn_close(db_); }
  std::string path() const { return dir_.file("g.db"); }

  ScratchDir dir_;
  zarn_db* db_ = nullptr;
};

TEST_F(CypherCommandsTest, PragmaRunsOneStatementWithQuotedParts) {
  // A string value stays one literal: nothing after it runs.
  EXPECT_EQ(run_error(db_, "PRAGMA application_id = 'x\\'; DROP TABLE node; --'"), "");
  // The form with a schema name overwrites what the string value left, so 42 is what the file must
  // hold at the end.
  EXPECT_EQ(run_error(db_, "PRAGMA main.application_id = 42"), "");
  EXPECT_EQ(run_error(db_, "PRAGMA journal_mode = wal"), "");
  EXPECT_EQ(one_table(db_, "PRAGMA cache_size"), "error: Usage error: query produced no result tables");
  zarn_close(db_);
  db_ = nullptr;
  RawDb raw(path());
  EXPECT_EQ(raw.rows("PRAGMA application_id"), "42");
  // The node table is still there, so the DROP inside the string above was never run.
  EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master WHERE name = 'node'"), "1");
}

// A sign is accepted after '=' and inside parentheses. The value -42 is the last one accepted, so
// finding it in the file also shows that the two refused statements after it wrote nothing.
TEST_F(CypherCommandsTest, PragmaTakesASignedInteger) {
  EXPECT_EQ(run_error(db_, "PRAGMA cache_size = -2000"), "");
  EXPECT_EQ(run_error(db_, "PRAGMA application_id(+7)"), "");
  EXPECT_EQ(run_error(db_, "PRAGMA application_id = -42"), "");
  EXPECT_NE(run_error(db_, "PRAGMA application_id = - 5"), "");  // the sign stands right before its digits
  EXPECT_NE(run_error(db_, "PRAGMA application_id = -x"), "");
  zarn_close(db_);
  db_ = nullptr;
  RawDb raw(path());
  EXPECT_EQ(raw.rows("PRAGMA application_id"), "-42");
}

// On a current schema MIGRATE changes nothing and still returns a row: version 9 before and after,
// the state, and a null in the last column.
TEST_F(CypherCommandsTest, AnalyzeAndVacuumReportDone) {
  EXPECT_EQ(one_table(db_, "ANALYZE"), R"([["ANALYZE done"]])");
  EXPECT_EQ(one_table(db_, "VACUUM DATABASE"), R"([["VACUUM done"]])");
  EXPECT_EQ(one_table(db_, "MIGRATE DATABASE"), R"([[9,9,"already_current",null]])");
  zarn_close(db_);
  db_ = nullptr;
  RawDb raw(path());
  // SQLite creates sqlite_stat1 when it analyzes, so its presence shows that ANALYZE reached the
  // file and did not just report done.
  EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), "1");
}

// The refusal leaves the transaction open: the second statement on it gets a refusal of its own.
// The transaction is closed here, before TearDown closes the database.
TEST_F(CypherCommandsTest, VacuumIsRefusedInsideATransaction) {
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  char* err = nullptr;
  EXPECT_EQ(zarn_tx_run(tx, "VACUUM DATABASE", &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Usage error: VACUUM DATABASE cannot run inside an open transaction");
  EXPECT_EQ(zarn_tx_run(tx, "MIGRATE DATABASE", &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Usage error: MIGRATE DATABASE cannot run inside an open transaction");
  zarn_tx_close(tx);
}

TEST(CypherOldSchema, MaintenanceRefusedUntilMigrate) {
  ScratchDir dir;
  const std::string path = dir.file("v8.db");
  zarn_test::build_schema_fixture(path, 8);
  zarn_db* db = open_path(path);
  const std::string refusal =
      "Invalid query: Zarn database schema version 8 is read-only in this runtime; run MIGRATE DATABASE to "
      "upgrade to schema version 9 before executing ";
  EXPECT_EQ(one_table(db, "ANALYZE"), "error: " + refusal + "ANALYZE");
  EXPECT_EQ(one_table(db, "VACUUM DATABASE"), "error: " + refusal + "VACUUM DATABASE");
  EXPECT_EQ(run_error(db, "CREATE (n)"), refusal + "write query");
  EXPECT_EQ(run_error(db, "PRAGMA cache_size = 100"), "");
  const std::string report = one_table(db, "MIGRATE DATABASE");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // ends at the opening quote of the last column, which holds a text after a migration and whose
  // content is not compared.
  EXPECT_EQ(report.rfind(R"([[8,9,"migrated",")", 0), 0u) << report;
  // The same handle accepts ANALYZE at once; no reopening is needed after the migration.
  EXPECT_EQ(one_table(db, "ANALYZE"), R"([["ANALYZE done"]])");
  zarn_close(db);
}

// Each statement of a text is planned when its turn comes: the ANALYZE after
// the MIGRATE is planned against the migrated schema. A statement that fails
// its checks still stops the whole text before anything runs.
TEST(CypherOldSchema, LaterStatementsArePlannedAfterEarlierOnesRun) {
  ScratchDir dir;
  const std::string path = dir.file("v8.db");
  zarn_test::build_schema_fixture(path, 8);
  zarn_db* db = open_path(path);
  // The syntax error stands in the second statement, yet version 8 below shows that the valid
  // MIGRATE before it did not run either.
  EXPECT_NE(run_error(db, "MIGRATE DATABASE; RETURN (; ANALYZE"), "");
  int32_t version = 0;
  ASSERT_EQ(zarn_schema_version(db, &version, nullptr), ZARN_OK);
  EXPECT_EQ(version, 8);
  // If both were planned up front, ANALYZE would meet the version 8 refusal that the test above
  // expects.
  EXPECT_EQ(run_error(db, "MIGRATE DATABASE; ANALYZE"), "");
  ASSERT_EQ(zarn_schema_version(db, &version, nullptr), ZARN_OK);
  EXPECT_EQ(version, 9);
  zarn_close(db);
}

// The database is empty, so MATCH (n) yields no row on which a WHERE could fail. The errors must
// therefore come from checks made on the statement itself, and they quote the offending expression
// as written, such as y + 1.
TEST_F(CypherCommandsTest, StatementChecksAndUnsupportedKinds) {
  struct Case {
    const char* cypher;
    const char* error;
  };
  const Case cases[] = {
      {"MATCH (n) WITH n WHERE n.a AND 'x' RETURN n",
       "Invalid query: InvalidArgumentType: AND expects boolean operands, got 'x'"},
      {"UNWIND [1] AS x RETURN [y IN [x] WHERE y + 1]",
       "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got y + 1"},
      {"RETURN 1 AS a UNION RETURN 2 AS b",
       "Invalid query: DifferentColumnsInUnion: expected columns [\"a\"], got [\"b\"]"},
      // A constraint accepted and not enforced would promise what is never checked.
      {"CREATE CONSTRAINT c FOR (n:P) REQUIRE n.k IS UNIQUE", "Invalid query: CREATE CONSTRAINT is not supported yet"},
      {"DROP CONSTRAINT c", "Invalid query: DROP CONSTRAINT is not supported yet"},
      {"MATCH (n) WHERE 1 RETURN n",
       "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got 1"},
      {"MATCH p = (a)-[*]->(b) RETURN size(p)",
       "Invalid query: InvalidArgumentType: size() of the path 'p'; length() gives its length"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_error(db_, c.cypher), c.error) << c.cypher;
}

// Every spelling of a constraint command gets the one refusal, whatever its
// options, its predicate or the type it names; a mistake in the command is
// still reported as such.
TEST_F(CypherCommandsTest, EverySpellingOfAConstraintCommandIsRefusedAlike) {
  const std::string create = "Invalid query: CREATE CONSTRAINT is not supported yet";
  const std::string drop = "Invalid query: DROP CONSTRAINT is not supported yet";
  const char* const creates[] = {
      "CREATE CONSTRAINT c IF NOT EXISTS FOR (n:P) REQUIRE n.k IS NOT NULL",
      "CREATE CONSTRAINT c IF NOT EXISTS FOR (n:P) REQUIRE n.k IS UNIQUE",
      "CREATE CONSTRAINT IF NOT EXISTS FOR (n:P) REQUIRE n.k IS UNIQUE",
      "CREATE OR REPLACE CONSTRAINT c IF NOT EXISTS FOR (n:P) REQUIRE n.k IS UNIQUE",
      "CREATE CONSTRAINT c IF NOT EXISTS FOR ()-[r:T]-() REQUIRE r.k IS NOT NULL",
      "CREATE CONSTRAINT c IF NOT EXISTS FOR (n:P) REQUIRE k :: INTEGER",
      "CREATE CONSTRAINT FOR (n:P) REQUIRE n.k IS UNIQUE",
      "CREATE OR REPLACE CONSTRAINT c FOR (n:P) REQUIRE n.k IS UNIQUE",
      "CREATE CONSTRAINT c FOR (n:P) REQUIRE (n.a, n.b) IS NODE KEY",
      "CREATE CONSTRAINT c FOR ()-[r:T]-() REQUIRE r.k IS REL UNIQUE",
      "CREATE CONSTRAINT c FOR (n:P) REQUIRE n.k IS :: INTEGER",
      "CREATE CONSTRAINT c FOR (n:P) REQUIRE n.k :: INTEGER | STRING",
      "CREATE CONSTRAINT c FOR (n:P) REQUIRE n.k IS TYPED LIST<INTEGER>",
      "CREATE CONSTRAINT c FOR (n:P) REQUIRE n.k IS :: DATE",
      "CREATE CONSTRAINT c FOR (n:P) REQUIRE k :: INTEGER, j :: LIST<STRING>",
  };
  // The whole message is compared, so no option, entity kind or type may add anything to it.
  for (const char* cypher : creates) EXPECT_EQ(run_error(db_, cypher), create) << cypher;
  for (const char* cypher : {"DROP CONSTRAINT c", "DROP CONSTRAINT c IF EXISTS"}) {
    EXPECT_EQ(run_error(db_, cypher), drop) << cypher;
  }
  // The pattern names n and the requirement names m. This mistake is reported in place of the
  // general refusal, so the command is checked before it is refused.
  const std::string mismatch = run_error(db_, "CREATE CONSTRAINT c IF NOT EXISTS FOR (n:P) REQUIRE m.k IS UNIQUE");
  EXPECT_NE(mismatch.find("The name of the node / relationship variable in command 'CREATE CONSTRAINT ...' differs"),
            std::string::npos)
      << mismatch;
}

// A name the engine uses for its own columns cannot be taken by a query.
TEST_F(CypherCommandsTest, ReservedNamesAreRefusedAtAnalysis) {
  // Only this part of the message is fixed. A query that was accepted would give an empty text and
  // fail the search too.
  const std::string error = run_error(db_, "UNWIND [1] AS __unwind RETURN __unwind");
  EXPECT_NE(error.find("Variable names starting with '__' are reserved: '__unwind'"), std::string::npos) << error;
}

// The key that marks nodes and relationships inside lists and maps: a map or
// property holding it read as the entity it named, so no query writes it.
TEST_F(CypherCommandsTest, TheEntityMarkerKeyIsRefusedAsAKey) {
  // This one node with its single key is the baseline: the refused writes below try to add nodes
  // beside it and keys to it.
  ASSERT_EQ(run_error(db_, "CREATE (:A {name: 'a'})"), "");
  const char* refused[] = {
      "RETURN {`__zarn$type`: 'node', identity: 1, name: 'x'}.name",
      "WITH {`__zarn$type`: 'date', value: '2020-01-01'} AS d RETURN d",
      "CREATE (:B {`__zarn$type`: 'node', identity: 1, name: 'b'})",
      "MERGE (:B {`__zarn$type`: 'node'})",
      "MATCH (n:A) SET n.`__zarn$type` = 'node'",
      "MATCH (n:A) SET n += {`__zarn$type`: 'node', identity: 1}",
  };
  for (const char* cypher : refused) {
    EXPECT_NE(run_error(db_, cypher).find("The key '__zarn$type' is reserved"), std::string::npos) << cypher;
  }
  // One node with only the key name is left, so no refused CREATE, MERGE or SET was partly
  // applied. The collected list arrives as JSON text inside a cell, hence the escaped quotes.
  EXPECT_EQ(one_table(db_, "MATCH (n) RETURN count(n), collect(keys(n))"), R"([[1,"[[\"name\"]]"]])");
  // Only the exact key is reserved. Keys that share its beginning pass, unlike variable names,
  // where the leading '__' is enough for a refusal.
  EXPECT_EQ(one_table(db_, "RETURN {`__zarn`: 1, `__zarn$kind`: 2} AS m"), R"([["{\"__zarn\":1,\"__zarn$kind\":2}"]])");

  // Nor does a host hand one in.
  zarn_query_params* params = zarn_query_params_new();
  ASSERT_NE(params, nullptr);
  char* err = nullptr;
  // The marker sits in a map inside a list inside a map, so a check of the outermost keys alone
  // would miss it.
  const std::string json = R"({"a": [{"__zarn$type": "node", "identity": 1, "name": "x"}]})";
  EXPECT_NE(zarn_query_params_set_json(params, "m", 1, json.data(), json.size(), &err), ZARN_OK);
  EXPECT_NE(take(err).find("query parameter map key '__zarn$type' is reserved"), std::string::npos);
  // Column names become the keys of the row maps, which is a second way to hand the key in. The
  // view carries its own length, 11 for this name, and must change with the text.
  const zarn_str_view column{"__zarn$type", 11};
  const zarn_cell cell{};
  EXPECT_NE(zarn_query_params_set_row_map_columns(params, "rows", 4, 1, &column, 1, &cell, nullptr, &err), ZARN_OK);
  EXPECT_NE(take(err).find("query parameter map key '__zarn$type' is reserved"), std::string::npos);
  zarn_query_params_free(params);
}

// With x bound, the error has to name y and not the first parameter of the query. Running with no
// options at all gives the same message.
TEST_F(CypherCommandsTest, MissingParameterIsNamed) {
  zarn_query_params* params = zarn_query_params_new();
  ASSERT_NE(params, nullptr);
  ASSERT_EQ(zarn_query_params_set_i64(params, "x", 1, 1, nullptr), ZARN_OK);
  // The options hold only a pointer to the parameters, so these are freed after the last run that
  // uses them.
  const zarn_exec_options options{0, 0, params};
  EXPECT_EQ(run_error(db_, "RETURN $x + $y", &options), "Usage error: missing query parameter $y");
  EXPECT_EQ(run_error(db_, "RETURN $y"), "Usage error: missing query parameter $y");
  zarn_query_params_free(params);
}

}  // namespace
