#include "core/backends/default/runtime/statement_planner.h"

#include <gtest/gtest.h>

#include <string>

#include "../../../engine/cypher_trees.h"
#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/pragma_step.h"
#include "core/database.h"

namespace zarn::runtime {
namespace {

using namespace zarn::trees;
namespace op = engine::op;

// Returns "" when planning succeeds, so a statement that is unexpectedly accepted fails against
// the error its case names.
std::string plan_error(Database& db, const engine::EngineStatement& statement) {
  try {
    plan_statement(db.store(), statement);
    return "";
  } catch (const EngineError& e) {
    return e.rendered();
  }
}

// Step kinds and SQL, one per line.
std::string describe(const engine::StatementPlan& plan) {
  std::string out;
  for (const engine::Op& step : plan.ops) {
    if (const auto* exec = std::get_if<op::Exec>(&step)) {
      out += "Exec " + exec->sql;
    } else if (const auto* yield = std::get_if<op::YieldSelect>(&step)) {
      out += "Yield " + yield->select_sql + " flags " + std::to_string(yield->column_flags.size());
    } else {
      // Steps without SQL text appear as their position in the Op variant. Adding or moving an
      // alternative there changes the numbers expected below.
      out += "step " + std::to_string(step.index());
    }
    out += "\n";
  }
  return out;
}

TEST(PlanStatement, MaintenancePlans) {
  Database db = Database::open_in_memory();
  // The order of steps is part of the check: the message row comes before the ANALYZE statements.
  // Its flag list is empty.
  EXPECT_EQ(describe(plan_statement(db.store(), AnalyzeStatement{})),
            "Yield SELECT 'ANALYZE done' AS msg flags 0\nstep 1\nExec ANALYZE;\nExec PRAGMA optimize;\nstep 2\n");
  EXPECT_EQ(describe(plan_statement(db.store(), Command(VacuumCommand{}))),
            "step 9\nYield SELECT 'VACUUM done' AS msg flags 0\n");
  // The step before the Yield has to come first, because the SELECT reads a report from a
  // temporary table. The four flags match its four columns.
  EXPECT_EQ(describe(plan_statement(db.store(), Command(MigrateCommand{}))),
            "step 8\nYield SELECT from_version, to_version, status, detail FROM temp.__zarn_migration_report flags 4\n");
  const engine::StatementPlan pragma = plan_statement(db.store(), PragmaStatement{"cache_size", std::int64_t{10}});
  // ASSERT stops the test when the count is wrong, unlike the EXPECT checks around it.
  ASSERT_EQ(pragma.ops.size(), 1u);
  EXPECT_FALSE(pragma.explain);
}

TEST(PragmaSql, QuotesNamesAndValues) {
  struct Case {
    PragmaStatement pragma;
    const char* sql;  // "" when refused
  };
  // A dotted name is split and each part is quoted by itself, so main.cache_size becomes
  // "main"."cache_size". A word value gets double quotes, a text value single quotes with inner
  // ones doubled, and a number stays bare. A semicolon in a name or word, or a second dot, is
  // refused.
  const Case cases[] = {
      {{"cache_size", std::nullopt}, R"(PRAGMA "cache_size";)"},
      {{"cache_size", std::int64_t{-2000}}, R"(PRAGMA "cache_size"=-2000;)"},
      {{"main.cache_size", std::int64_t{10}}, R"(PRAGMA "main"."cache_size"=10;)"},
      {{"journal_mode", PragmaWord{"wal"}}, R"(PRAGMA "journal_mode"="wal";)"},
      {{"x", PragmaText{"O'Brien"}}, R"(PRAGMA "x"='O''Brien';)"},
      {{"cache_size; DROP TABLE node", std::nullopt}, ""},
      {{"a.b.c", std::nullopt}, ""},
      {{"journal_mode", PragmaWord{"wal; DROP TABLE node"}}, ""},
  };
  for (const Case& c : cases) {
    std::string sql;
    try {
      sql = pragma_sql(c.pragma);
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    }
    EXPECT_EQ(sql, c.sql) << c.pragma.name;
  }
}

TEST(PragmaSql, StepRunsExactlyOneStatement) {
  Database db = Database::open_in_memory();
  const engine::Op step = single_statement_step("PRAGMA cache_size = 123; DROP TABLE node_property;");
  // The step is a callback that gets the connection when it runs, so the second statement is
  // detected here and not when the step is built.
  EXPECT_THROW(std::get<op::CallbackFn>(step).f(db.connection()), EngineError);
  // The table still exists, so the DROP after the first semicolon didn't run.
  EXPECT_EQ(sqlite::query_int(db.connection(), "SELECT count(*) FROM sqlite_master WHERE name = 'node_property'"),
            1);
  // A closing semicolon with nothing after it still counts as one statement.
  std::get<op::CallbackFn>(single_statement_step("PRAGMA cache_size = 123;")).f(db.connection());
  // cache_size belongs to the connection, so it has to be read back through the same one.
  EXPECT_EQ(sqlite::query_int(db.connection(), "PRAGMA cache_size"), 123);
}

TEST(PlanStatement, QueriesAndUnsupportedKinds) {
  Database db = Database::open_in_memory();
  // Used twice below, because EXPLAIN of a query must be refused with the same error as the query
  // itself.
  const std::vector<Clause> create_then_match{create({n("a")}), match({n("b")}), ret({var("b")})};
  struct Case {
    engine::EngineStatement statement;
    const char* error;
  };
  // The refusals come from planning alone, as no step is run. The two index commands fail because
  // this database lives in memory, while the constraint commands are turned down as a kind. The
  // SHOW case lists the accepted yield columns in its message, so a new column there changes this
  // text.
  const Case cases[] = {
      {query(create_then_match), "MATCH cannot appear after CREATE/MERGE/SET/DELETE in a single block"},
      {ExplainStatement{create_then_match, false},
       "MATCH cannot appear after CREATE/MERGE/SET/DELETE in a single block"},
      {UnionStatement{{ret({lit(true)})}, {}}, "UNION query must contain at least two branches"},
      {Command(ShowCommand{std::nullopt, std::vector<YieldItem>{{"nope", std::nullopt}}, std::nullopt}),
       "unknown SHOW CURRENT GRAPH SHAPE yield column 'nope'; available columns are: surface, element_kind, "
       "element_name, source_label, target_label, property_name, declared_type, observed_type, required, unique, "
       "key, owner_count, present_count, missing_count, status, detail, storage_class, tag"},
      {Command(CreateCommand{CreateFulltextIndex{}, false}),
       "CREATE FULLTEXT INDEX requires a file-backed database; in-memory databases cannot keep a Xapian sidecar"},
      {Command(CreateCommand{CreateVectorIndex{}, false}),
       "CREATE VECTOR INDEX requires a file-backed database; in-memory databases cannot keep a usearch sidecar"},
      {Command(CreateCommand{CreateConstraint{{}, std::nullopt, ConstraintNodeTarget{"n", "L"}}, false}),
       "CREATE CONSTRAINT is not supported yet"},
      {Command(DropCommand{DropKind::Constraint, "c", true}), "DROP CONSTRAINT is not supported yet"},
  };
  // The rendered error starts with its kind, which is the same in all cases and so is added here.
  for (const Case& c : cases) EXPECT_EQ(plan_error(db, c.statement), std::string("Invalid query: ") + c.error);
}

}  // namespace
}  // namespace zarn::runtime
