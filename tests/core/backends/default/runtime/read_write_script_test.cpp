// The script driver's numbering of temporary tables, its one transaction per
// statement, and the shapes it refuses before touching the dictionaries.
#include "core/backends/default/runtime/read_write_script.h"

#include <gtest/gtest.h>

#include <string>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/database.h"
#include "core/statement_stream.h"
#include "core/transaction.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::read_write_script_test {

namespace op = engine::op;
using engine::Op;

std::int64_t count(Database& db, const char* sql) { return sqlite::query_int(db.connection(), sql); }

TEST(ReadWriteScript, TempNumbersStartAboveTheLargestBindsTable) {
  Database db = Database::open_in_memory();
  // With no binds table present, numbering starts at 1.
  EXPECT_EQ(first_temp_number(db.connection()), 1u);
  // Only __binds_2 and __binds_7 may count. __binds_people has no number, and the name with 99
  // ends in a space. __bindsX90 would slip through a LIKE pattern whose underscores aren't
  // escaped, since an underscore there matches any character. __binds_50 is a view.
  sqlite::exec_batch(db.connection(),
                     "CREATE TEMP TABLE __binds_2(x); CREATE TEMP TABLE __binds_7(x);"
                     "CREATE TEMP TABLE __binds_people(x); CREATE TEMP TABLE __bindsX90(x);"
                     "CREATE TEMP TABLE \"__binds_99 \"(x); CREATE TEMP VIEW __binds_50 AS SELECT 1;");
  // The largest number is 7, so the next free one is 8. Gaps such as 3 to 6 aren't filled.
  EXPECT_EQ(first_temp_number(db.connection()), 8u);
}

// Step kinds: B immediate begin, D deferred begin, C commit, E exec.
std::string kinds(const std::vector<Op>& steps) {
  std::string out;
  for (const Op& step : steps) {
    // Any step that is neither a begin nor a commit is written as E, so the string shows
    // transaction borders and step count but not the SQL.
    if (std::holds_alternative<op::BeginImmediate>(step)) out += 'B';
    else if (std::holds_alternative<op::BeginDeferred>(step)) out += 'D';
    else if (std::holds_alternative<op::Commit>(step)) out += 'C';
    else out += 'E';
  }
  return out;
}

// The reverse of kinds(). The Exec steps carry placeholder SQL that these tests never run.
std::vector<Op> steps_of(std::string_view kinds_text) {
  std::vector<Op> steps;
  for (char k : kinds_text) {
    if (k == 'B') steps.emplace_back(op::BeginImmediate{});
    else if (k == 'D') steps.emplace_back(op::BeginDeferred{});
    else if (k == 'C') steps.emplace_back(op::Commit{});
    else steps.emplace_back(op::Exec{"SELECT 1"});
  }
  return steps;
}

TEST(ReadWriteScript, OneTransactionAroundTheBlocks) {
  // Inner begins and commits are dropped and one pair goes around the rest. EEBEECEBEC has six E
  // steps, so BEEEEEEC comes out. One B anywhere makes the outer begin immediate, even after a D
  // as in EEDECBEC. That takes SQLite's write lock at the start, where a deferred begin would have
  // to gain it midway and could find it taken. An empty script stays empty and gets no
  // transaction.
  const std::pair<const char*, const char*> cases[] = {
      {"EEBEECEBEC", "BEEEEEEC"},  // two writing blocks, each with its own reads first
      {"EDEC", "DEEC"},
      {"EEDECBEC", "BEEEEC"},
      {"EE", "DEEC"},  // stages that only read still read one state
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    std::vector<Op> steps = steps_of(in);
    run_script_in_one_transaction(steps);
    EXPECT_EQ(kinds(steps), out) << in;
  }
}

// Two writing blocks as the stages emit them; the second fails when it runs.
std::vector<Op> two_block_script() {
  std::vector<Op> steps;
  steps.emplace_back(op::BeginImmediate{});
  steps.emplace_back(op::Exec{"INSERT INTO notes(v) VALUES (1);"});
  steps.emplace_back(op::Commit{});
  steps.emplace_back(op::BeginImmediate{});
  steps.emplace_back(op::Exec{"INSERT INTO notes(v) VALUES (2);"});
  steps.emplace_back(op::Exec{"INSERT INTO missing_table VALUES (3);"});
  steps.emplace_back(op::Commit{});
  // Without this call the first commit would make the row with 1 permanent before the insert into
  // missing_table fails.
  run_script_in_one_transaction(steps);
  return steps;
}

TEST(ReadWriteScript, AFailingLaterBlockLeavesNothingOfTheEarlierOnes) {
  Database db = Database::open_in_memory();
  sqlite::exec_batch(db.connection(), "CREATE TABLE notes(v)");
  std::vector<engine::StatementPlan> plans;
  plans.push_back({two_block_script(), false});
  StatementStream stream(db, std::move(plans), {});
  // The statements run when a table is asked for, so the error comes from next_table() and not
  // from building the stream.
  EXPECT_THROW(stream.next_table(), EngineError);
  EXPECT_EQ(count(db, "SELECT count(*) FROM notes"), 0);
  // The clock table of the transaction must be gone after the failure as well.
  EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_temp_master WHERE name = '__zarn_tx_clock'"), 0);

  // Inside a host transaction the host decides: its rollback takes all.
  auto tx = Transaction::begin(db);
  std::vector<engine::StatementPlan> in_tx;
  in_tx.push_back({two_block_script(), false});
  StatementStream tx_stream(tx, std::move(in_tx), {});
  // The script fails inside a transaction it didn't open. That transaction must still be open
  // afterwards, or the host's rollback below would have nothing to end.
  EXPECT_THROW(tx_stream.next_table(), EngineError);
  tx->rollback();
  EXPECT_EQ(count(db, "SELECT count(*) FROM notes"), 0);
}

// Each outcome has its own text: a parse error is prefixed, success gives "planned", and a refusal
// gives the rendered error. A failed comparison then shows how far the query got.
std::string plan_error(Database& db, const std::string& cypher) {
  auto statements = ql::parse_and_analyze(cypher);
  if (!statements) return "parse: " + statements.error();
  try {
    // The plan is thrown away. The call matters for its error and for names it might have stored
    // while planning.
    plan_read_write_script(db.store(), std::get<ql::QueryStatement>(statements->front()).clauses);
    return "planned";
  } catch (const EngineError& e) {
    return e.rendered();
  }
}

TEST(ReadWriteScript, RefusesUnbuiltShapesBeforeWritingNames) {
  Database db = Database::open_in_memory();
  // The queries use labels and a key that a new database doesn't know, so a name stored before the
  // refusal would be counted below.
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE (a:Fresh {k: 1}) RETURN percentileCont(DISTINCT a.k, 0.5)",
       "Invalid query: percentileCont(DISTINCT ...) is not supported"},
      {"MATCH (a:Fresh) OPTIONAL MATCH (a)-->(c) WHERE EXISTS { MATCH (c)-->(b) WITH b RETURN b } CREATE (:Other)",
       "Invalid query: EXISTS subqueries in staged queries are not supported yet"},
      {"MATCH (a:Fresh) WHERE EXISTS { MATCH (a)-->(b) RETURN count(b) } CREATE (:Other)",
       "Invalid query: full existential subquery final RETURN with aggregates is not supported yet"},
  };
  for (const auto& [cypher, error] : cases) EXPECT_EQ(plan_error(db, cypher), error) << cypher;
  EXPECT_EQ(count(db, "SELECT count(*) FROM label_type WHERE type IN ('Fresh', 'Other')"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM key_dict WHERE name = 'k'"), 0);
  try {
    plan_read_write_script(db.store(), {});
    // Without this line the test would pass when no exception is thrown.
    ADD_FAILURE() << "an empty clause list was planned";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.rendered(), "Invalid query: empty read-write script");
  }
}

}  // namespace zarn::runtime::read_write_script_test
