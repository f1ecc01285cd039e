/*
 * Checks the path from query text to planned statements: a text is parsed, validated and cached,
 * its parameters are bound for the call, and planning follows separately for each statement. The
 * cached script is shared between calls, so binding must leave it untouched.
 */
#include "core/statement_preparation.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/database.h"

namespace zarn {
namespace {

// "" when the text prepares, else the message.
std::string prepare_error(Database& db, std::string_view text, const SharedQueryParams& params = nullptr) {
  try {
    prepare_statements(db, text, params);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(PrepareStatements, CachesTextsThatParseAndValidate) {
  Database db = Database::open_in_memory();
  EXPECT_EQ(prepare_error(db, "PRAGMA cache_size"), "");
  // Texts are compared exactly, so the lower-case spelling takes an entry of its own, while the
  // third call finds the first one again. That makes two entries for three calls.
  EXPECT_EQ(prepare_error(db, "pragma cache_size"), "");
  EXPECT_EQ(prepare_error(db, "PRAGMA cache_size"), "");
  EXPECT_EQ(db.statement_cache().size(), 2u);

  EXPECT_NE(prepare_error(db, "RETURN ("), "");  // parse error
  // This text parses but fails validation. Neither kind of failure may leave an entry, so the
  // count below is still 2.
  EXPECT_EQ(prepare_error(db, "MATCH (n) WHERE 1 RETURN n"),
            "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got 1");
  EXPECT_EQ(db.statement_cache().size(), 2u);

  // Preparation plans nothing: planning failures come later, when the
  // statement's turn comes.
  EXPECT_EQ(prepare_error(db, "MATCH (n) WITH n RETURN n"), "");
  EXPECT_TRUE(db.statement_cache().contains("MATCH (n) WITH n RETURN n"));
}

TEST(PrepareStatements, BindsParametersIntoPrivateCopies) {
  Database db = Database::open_in_memory();
  auto params = std::make_shared<QueryParams>();
  set_query_param(params, "x", ParamValue{std::int64_t{1}});
  EXPECT_EQ(prepare_error(db, "RETURN $x", params), "");
  // The call before succeeded with x = 1, yet the same text without parameters must fail: the
  // bound value may not leak into the cached script.
  EXPECT_EQ(prepare_error(db, "RETURN $x"), "Usage error: missing query parameter $x");
  const SharedScript script = checked_script(db, "RETURN $x");
  ASSERT_EQ(script->statements.size(), 1u);
  EXPECT_TRUE(script->statements[0].takes_params);
  // The cached statement still holds the parameter, not the bound literal.
  const auto& query = std::get<ql::QueryStatement>(script->statements[0].statement);
  const auto& projection = std::get<ql::ReturnClause>(query.clauses.back());
  EXPECT_TRUE(std::holds_alternative<ql::ParameterE>(projection.exprs.at(0).node));
}

TEST(PrepareStatements, CacheHitsShareTheCheckedStatements) {
  Database db = Database::open_in_memory();
  const SharedScript first = checked_script(db, "PRAGMA cache_size; MATCH (n) WHERE n.x = $x RETURN n");
  ASSERT_EQ(first->statements.size(), 2u);
  EXPECT_FALSE(first->statements[0].takes_params);
  EXPECT_TRUE(first->statements[1].takes_params);
  // A failed binding must neither evict nor replace the cached script; the pointer comparison
  // below would notice either.
  EXPECT_EQ(prepare_error(db, "PRAGMA cache_size; MATCH (n) WHERE n.x = $x RETURN n"),
            "Usage error: missing query parameter $x");
  const SharedScript again = checked_script(db, "PRAGMA cache_size; MATCH (n) WHERE n.x = $x RETURN n");
  EXPECT_EQ(again, first);  // the same statements object: no copy per call
}

TEST(PrepareStatements, StatementsArePlannedOneByOne) {
  Database db = Database::open_in_memory();
  // The third statement cannot be planned, but preparation still succeeds for the whole script.
  // Its error appears only when that statement itself is planned, after the first two have been
  // planned without trouble.
  const PreparedScript script =
      prepare_statements(db, "PRAGMA cache_size = 10; ANALYZE; MATCH p = (n)-[*]->(m) CREATE () RETURN size(p)", nullptr);
  ASSERT_EQ(script.statements.size(), 3u);
  EXPECT_EQ(script.summary, (engine::ScriptSummary{3, 0, 0, engine::AccessMode::ReadWrite}));
  EXPECT_EQ(plan_prepared(db, *script.statements[0]).ops.size(), 1u);
  EXPECT_EQ(plan_prepared(db, *script.statements[1]).ops.size(), 5u);
  EXPECT_THROW(plan_prepared(db, *script.statements[2]), EngineError);
}

}  // namespace
}  // namespace zarn
