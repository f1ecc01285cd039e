// EXPLAIN through the C interface: the tables an explained statement
// yields, the trace of zarn_explain and its kin, its accessors and its
// compact text, and that explaining never changes the graph.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "owned_text.h"
#include "raw_sqlite.h"
#include "memory_db_test.h"
#include "zarn.h"

namespace explain_host_test {

using zarn_test::take;

// Explains statements through the C interface on a scratch database file and compares the trace
// that comes back with literal text. SetUp opens the file and stores two Person nodes joined by
// KNOWS. explain() hands back an owned trace, which step_summaries, plan_cypher and compact turn
// into strings. Whether the graph changed is judged from two sides: stored_state reads the file's
// tables, and cells queries the open handle. text_of turns a null pointer into an empty string, so
// a test that must tell absent from empty looks at the pointer itself.
std::string text_of(const char* ptr, size_t len) { return ptr == nullptr ? std::string() : std::string(ptr, len); }

struct TraceCloser {
  // A trace belongs to the library, so it goes back through its own close function, never through
  // delete.
  void operator()(zarn_explain_trace* trace) const { zarn_explain_trace_close(trace); }
};
using Trace = std::unique_ptr<zarn_explain_trace, TraceCloser>;

// One step of a trace as text: "title [kind, kind]".
std::vector<std::string> step_summaries(const zarn_explain_trace* trace, size_t plan) {
  std::vector<std::string> out;
  // An out-of-range plan has a step count of 0, so it gives an empty list rather than a failure.
  for (size_t s = 0; s < zarn_explain_trace_step_count(trace, plan); ++s) {
    // Zeroed because EXPECT does not stop the loop: after a failed call the step still reads as an
    // empty title with no statements.
    zarn_explain_step_meta step{};
    EXPECT_EQ(zarn_explain_trace_step_meta(trace, plan, s, &step), 0);
    std::string line = text_of(step.title_ptr, step.title_len) + " [";
    for (size_t k = 0; k < step.statement_count; ++k) {
      zarn_explain_statement_meta statement{};
      EXPECT_EQ(zarn_explain_trace_statement_meta(trace, plan, s, k, &statement), 0);
      // The separator goes before every kind but the first, so a step with kinds INSERT and SELECT
      // ends as "title [INSERT, SELECT]".
      line += (k > 0 ? ", " : "") + text_of(statement.kind_ptr, statement.kind_len);
    }
    out.push_back(line + "]");
  }
  return out;
}

std::string plan_cypher(const zarn_explain_trace* trace, size_t plan) {
  zarn_explain_plan_meta meta{};
  EXPECT_EQ(zarn_explain_trace_plan_meta(trace, plan, &meta), 0);
  return text_of(meta.cypher_ptr, meta.cypher_len);
}

std::string compact(const zarn_explain_trace* trace) {
  uint8_t* ptr = nullptr;
  size_t len = 0;
  EXPECT_EQ(zarn_explain_trace_compact_malloc(trace, &ptr, &len, nullptr), ZARN_OK);
  std::string out(reinterpret_cast<const char*>(ptr), len);
  // The buffer is the caller's to release, with the length it came with, and only after its bytes
  // are copied into out.
  zarn_free(ptr, len);
  return out;
}

class ExplainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here, or in the run below, makes gtest skip the test body, so no test works
    // on a database that did not open or lacks its two people.
    ASSERT_EQ(zarn_open(path_.c_str(), &db_, nullptr), ZARN_OK);
    run("CREATE (:Person {name: 'Ada'})-[:KNOWS]->(:Person {name: 'Bob'})");
  }
  void TearDown() override { zarn_close(db_); }

  // ASSERT returns from this helper only; a test body that calls it carries on after a failure.
  // The message is taken just when the assertion fails.
  void run(const char* cypher) {
    char* err = nullptr;
    ASSERT_EQ(zarn_run(db_, cypher, &err), ZARN_OK) << take(err);
  }

  // Cells come back as one flat list of typed text, such as "int:0" or "text:fig".
  std::vector<std::string> cells(const char* cypher) { return zarn_test::query_cells(db_, cypher); }

  // What an explained statement must leave as it was: the graph, its
  // dictionaries and the id counters.
  std::string stored_state() {
    // Reads the file apart from db_, so nothing the handle caches can hide a change. The names are
    // listed as well as counted, and sqlite_sequence would show an id used up by an insert whose
    // row is gone.
    zarn_test::RawDb raw(path_);
    return raw.rows(
               "SELECT (SELECT count(*) FROM node), (SELECT count(*) FROM edge), (SELECT count(*) FROM label_group), "
               "(SELECT group_concat(type) FROM label_type), (SELECT group_concat(type) FROM edge_type), "
               "(SELECT group_concat(name) FROM key_dict)") +
           "/" + raw.rows("SELECT name, seq FROM sqlite_sequence ORDER BY name");
  }

  Trace explain(const char* cypher, bool analyze = false) {
    zarn_explain_trace* trace = nullptr;
    char* err = nullptr;
    const int32_t status =
        analyze ? zarn_explain_analyze(db_, cypher, &trace, &err) : zarn_explain(db_, cypher, &trace, &err);
    // EXPECT, since ASSERT needs a function returning void. A failed call therefore still returns
    // a Trace, normally an empty one.
    EXPECT_EQ(status, ZARN_OK) << take(err);
    return Trace(trace);
  }

  // Must stay declared before path_, whose initializer calls it: members are built in declaration
  // order.
  zarn_test::ScratchDir dir_;
  std::string path_ = dir_.file("explain.db");
  zarn_db* db_ = nullptr;
};

// An EXPLAIN already in the text counts in any letter case and after leading blanks, and it wins
// over the entry point: zarn_explain_analyze adds no ANALYZE to it. Where a newline follows the
// keyword, the plan's Cypher is expected without the keyword.
TEST_F(ExplainTest, EntryPointsPrefixExplainOnlyWhenMissing) {
  const struct {
    const char* text;
    bool analyze;
    const char* cypher;
  } cases[] = {
      {"MATCH (n) RETURN n", false, "EXPLAIN MATCH (n) RETURN n"},
      {"MATCH (n) RETURN n", true, "EXPLAIN ANALYZE MATCH (n) RETURN n"},
      {"  explain MATCH (n) RETURN n", false, "explain MATCH (n) RETURN n"},
      {"EXPLAIN MATCH (n) RETURN n", true, "EXPLAIN MATCH (n) RETURN n"},
      {"EXPLAIN\nMATCH (n)\nRETURN n", false, "MATCH (n)\nRETURN n"},
  };
  for (const auto& c : cases) {
    const Trace trace = explain(c.text, c.analyze);
    ASSERT_EQ(zarn_explain_trace_plan_count(trace.get()), 1u) << c.text;
    EXPECT_EQ(plan_cypher(trace.get(), 0), c.cypher);
    EXPECT_EQ(step_summaries(trace.get(), 0), std::vector<std::string>{"Return result [SELECT]"}) << c.text;
  }
}

// The stream itself yields the EXPLAIN tables: header, plan, then per step
// its row and per statement its row and SQLite's plan. The transaction
// steps yield nothing; the engine's cleanup callback yields its step row.
TEST_F(ExplainTest, ExplainedReadYieldsItsTablesFromTheStream) {
  zarn_stream* stream = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_exec_start(db_, "EXPLAIN MATCH (n:Person) RETURN n.name", &stream, &err), ZARN_OK) << take(err);
  std::vector<std::vector<std::string>> tables;
  for (;;) {
    zarn_table* table = nullptr;
    int32_t has = 0;
    ASSERT_EQ(zarn_stream_next_table(stream, &table, &has, &err), ZARN_OK) << take(err);
    // The end of the stream is a successful call with has at 0, so it is tested apart from the
    // status.
    if (has == 0) break;
    std::vector<std::string> read;
    // Each table is flattened to its column names followed by its cells, so with N columns, cell c
    // of the first row sits at N + c. The plan table has three columns: the name at 2 has its
    // value at 3 + 2 = 5.
    for (size_t c = 0; c < zarn_table_column_count(table); ++c) {
      const char* name = nullptr;
      size_t len = 0;
      ASSERT_EQ(zarn_table_column_name(table, c, &name, &len), ZARN_OK);
      read.emplace_back(name, len);
    }
    for (auto& cell : zarn_test::table_cells(table)) read.push_back(cell);
    tables.push_back(read);
    zarn_table_close(table);
  }
  zarn_exec_close(stream);
  // Header, plan, the callback's step row, then the step row, statement row and SQLite plan of the
  // SELECT. Fatal, because the checks below index up to 5.
  ASSERT_EQ(tables.size(), 6u);
  EXPECT_EQ(tables[0], (std::vector<std::string>{
                           "section", "note", "text:zarn EXPLAIN",
                           "text:Shows original Cypher, Zarn step groups, generated SQL, and SQLite EXPLAIN QUERY "
                           "PLAN; statements execute inside SAVEPOINT and are rolled back"}));
  EXPECT_EQ(tables[1].at(2), "cypher");
  EXPECT_EQ(tables[1].at(5), "text:EXPLAIN MATCH (n:Person) RETURN n.name");
  // Step tables have seven columns, with the title in column 4, then source and note. Statement
  // tables have six, with the kind in column 3.
  EXPECT_EQ(tables[2].at(7 + 4), "text:Runtime callback");
  EXPECT_EQ(std::vector<std::string>(tables[3].begin() + 7 + 4, tables[3].end()),
            (std::vector<std::string>{"text:Return result", "text:Op::YieldSelect", "text:Final projected SELECT"}));
  EXPECT_EQ(tables[4].at(6 + 3), "text:SELECT");
  EXPECT_EQ(tables[4].at(6 + 5), "null");
  EXPECT_EQ(std::vector<std::string>(tables[5].begin(), tables[5].begin() + 4),
            (std::vector<std::string>{"id", "parent", "notused", "detail"}));
  // More entries than the four column names means SQLite's plan has at least one row.
  EXPECT_GT(tables[5].size(), 4u);
}

// Writes run inside the savepoint, so the plans of later statements see
// the temporary tables of earlier ones; afterwards the graph is unchanged.
TEST_F(ExplainTest, ExplainedWritesLeaveTheGraphUnchanged) {
  const auto before = stored_state();
  // LIKES, Fruit and kind are all new to this graph, so a leftover would show in the type and key
  // lists as well as in the row counts.
  const Trace trace = explain("MATCH (a:Person {name: 'Ada'}) CREATE (a)-[:LIKES]->(:Fruit {kind: 'pear'})");
  EXPECT_EQ(stored_state(), before);
  EXPECT_EQ(cells("MATCH (f:Fruit) RETURN count(f)"), std::vector<std::string>{"int:0"});
  const auto steps = step_summaries(trace.get(), 0);
  std::string all;
  for (const auto& s : steps) all += s + "\n";
  EXPECT_NE(all.find("Create node rows"), std::string::npos) << all;
  EXPECT_NE(all.find("Create relationship rows"), std::string::npos) << all;
  // Each statement of a step keeps its own kind (every compiler).
  EXPECT_NE(all.find("INSERT"), std::string::npos) << all;
  // A statement whose temporary table was missing would leave this phrase in the text instead of a
  // plan.
  EXPECT_EQ(compact(trace.get()).find("prepare failed"), std::string::npos) << compact(trace.get());
  // The label and key the explained CREATE named are gone from the handle's
  // caches too.
  run("CREATE (:Fruit {kind: 'fig'})");
  EXPECT_EQ(cells("MATCH (f:Fruit) RETURN f.kind"), std::vector<std::string>{"text:fig"});
}

// Every statement of an explained text is explained; one that cannot be
// fails the call before anything runs.
TEST_F(ExplainTest, EveryStatementOfTheTextIsExplained) {
  const auto before = stored_state();
  {
    const Trace trace = explain("MATCH (n) RETURN n; CREATE (:X)");
    ASSERT_EQ(zarn_explain_trace_plan_count(trace.get()), 2u);
    EXPECT_EQ(stored_state(), before);
    EXPECT_EQ(cells("MATCH (x:X) RETURN count(x)"), std::vector<std::string>{"int:0"});
  }
  zarn_explain_trace* trace = nullptr;
  char* err = nullptr;
  // The valid CREATE comes first on purpose: the unchanged state below shows that it left nothing
  // behind. Statements are numbered from 1 in the message, so VACUUM is statement 2.
  EXPECT_EQ(zarn_explain(db_, "CREATE (:X); VACUUM DATABASE", &trace, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Usage error: EXPLAIN applies to queries only; statement 2 of the text is not a query");
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(stored_state(), before);
}

TEST_F(ExplainTest, CompactText) {
  const Trace trace = explain("MATCH (n:Person) RETURN n.name ORDER BY n.name");
  const std::string text = compact(trace.get());
  // Stops right after "plan " because the plan's id follows; the comparison resumes at the closing
  // bracket.
  const std::string start =
      "\n== zarn EXPLAIN ==\nCypher -> Zarn steps -> transpiled SQL -> SQLite optimizer\n\n"
      "CYPHER  [plan ";
  EXPECT_EQ(text.substr(0, start.size()), start);
  EXPECT_NE(text.find("]\n  EXPLAIN MATCH (n:Person) RETURN n.name ORDER BY n.name\n\n== STEP 1: Return result ==\n"
                      "SQL      [SELECT]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nSQLITE\n  - "), std::string::npos) << text;

  // The second way to get the text: ask for the length, then fill a buffer of one's own. The
  // length counts no terminator, so an exact fit is enough and one byte less is refused.
  size_t len = 0;
  ASSERT_EQ(zarn_explain_trace_compact_len(trace.get(), &len, nullptr), ZARN_OK);
  EXPECT_EQ(len, text.size());
  std::vector<uint8_t> buffer(len);
  size_t written = 0;
  ASSERT_EQ(zarn_explain_trace_compact_write(trace.get(), buffer.data(), len, &written, nullptr), ZARN_OK);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), text);
  char* err = nullptr;
  EXPECT_EQ(zarn_explain_trace_compact_write(trace.get(), buffer.data(), len - 1, &written, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "Usage error: destination buffer too small");
  EXPECT_EQ(zarn_explain_trace_compact_len(nullptr, &len, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: null argument");
}

TEST_F(ExplainTest, AccessorsRefuseIndexesOutOfRange) {
  const Trace trace = explain("MATCH (n:Person) RETURN n.name");
  const zarn_explain_trace* t = trace.get();
  ASSERT_EQ(zarn_explain_trace_plan_count(t), 1u);

  zarn_explain_plan_meta plan{};
  // A marker value: it shows that a refused call leaves the caller's struct alone.
  plan.step_count = 99;
  EXPECT_EQ(zarn_explain_trace_plan_meta(t, 1, &plan), -1);
  EXPECT_EQ(plan.step_count, 99u);  // untouched
  EXPECT_EQ(zarn_explain_trace_plan_meta(t, 0, nullptr), -1);
  EXPECT_EQ(zarn_explain_trace_plan_meta(nullptr, 0, &plan), -1);

  zarn_explain_step_meta step{};
  ASSERT_EQ(zarn_explain_trace_step_meta(t, 0, 0, &step), 0);
  // Steps are numbered from 1 for the reader but indexed from 0, so index 1 below is already past
  // the only step.
  EXPECT_EQ(step.number, 1u);
  EXPECT_EQ(text_of(step.phase_ptr, step.phase_len), "runtime");
  EXPECT_EQ(text_of(step.source_ptr, step.source_len), "Op::YieldSelect");
  EXPECT_EQ(text_of(step.note_ptr, step.note_len), "Final projected SELECT");
  EXPECT_EQ(zarn_explain_trace_step_meta(t, 0, 1, &step), -1);
  EXPECT_EQ(zarn_explain_trace_step_meta(t, 1, 0, &step), -1);

  zarn_explain_statement_meta statement{};
  ASSERT_EQ(zarn_explain_trace_statement_meta(t, 0, 0, 0, &statement), 0);
  EXPECT_EQ(text_of(statement.stmt_id_ptr, statement.stmt_id_len), "1");
  EXPECT_EQ(statement.note_ptr, nullptr);  // statements never carry a note
  EXPECT_EQ(statement.note_len, 0u);
  EXPECT_GT(statement.sqlite_plan_count, 0u);
  // The count in this struct is used again below, so the refused call must not overwrite it.
  EXPECT_EQ(zarn_explain_trace_statement_meta(t, 0, 0, 1, &statement), -1);

  // The first row is the one existing statement; the others push step, plan and statement out of
  // range in turn. Counts answer 0 there, where the meta calls answer -1.
  const struct {
    size_t plan, step, statement;
    size_t count;
  } counts[] = {{0, 0, 0, statement.sqlite_plan_count}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
  for (const auto& c : counts)
    EXPECT_EQ(zarn_explain_trace_sqlite_plan_count(t, c.plan, c.step, c.statement), c.count);
  EXPECT_EQ(zarn_explain_trace_sqlite_plan_count(nullptr, 0, 0, 0), 0u);
  EXPECT_EQ(zarn_explain_trace_step_count(t, 1), 0u);
  EXPECT_EQ(zarn_explain_trace_statement_count(t, 0, 1), 0u);

  zarn_str_view detail{};
  ASSERT_EQ(zarn_explain_trace_sqlite_plan_detail(t, 0, 0, 0, 0, &detail), 0);
  EXPECT_GT(detail.len, 0u);
  // Valid indexes end at count - 1, so the count itself is the first one refused.
  EXPECT_EQ(zarn_explain_trace_sqlite_plan_detail(t, 0, 0, 0, statement.sqlite_plan_count, &detail), -1);
  zarn_explain_trace_close(nullptr);
}

TEST_F(ExplainTest, ArgumentsAreChecked) {
  zarn_explain_trace* trace = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_explain(db_, nullptr, &trace, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: null argument");
  EXPECT_EQ(zarn_explain_analyze(db_, "RETURN 1", nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: null argument");
  // The byte 0xFF cannot occur in UTF-8. The text is refused for its encoding, with a status of
  // its own, not as a syntax error.
  EXPECT_EQ(zarn_explain(db_, "RETURN '\xff'", &trace, &err), ZARN_EUTF);
  EXPECT_EQ(take(err), "Usage error: openCypher not utf-8");
  EXPECT_EQ(zarn_explain(db_, "MATCH (n RETURN n", &trace, &err), ZARN_EERR);
  EXPECT_FALSE(take(err).empty());
  // Covers all the failed calls above: none of them set the out pointer.
  EXPECT_EQ(trace, nullptr);
}

// Inside a host transaction: the transaction's own writes are seen and
// kept, the explained ones are not.
TEST_F(ExplainTest, InsideATransaction) {
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  char* err = nullptr;
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:Kept)", &err), ZARN_OK) << take(err);
  zarn_explain_trace* trace = nullptr;
  ASSERT_EQ(zarn_tx_explain(tx, "CREATE (:Gone)", &trace, &err), ZARN_OK) << take(err);
  EXPECT_EQ(zarn_explain_trace_plan_count(trace), 1u);
  // These traces come from the transaction's entry points, not from explain(), so they are closed
  // by hand, this one before the pointer is reused.
  zarn_explain_trace_close(trace);
  // Kept is not committed yet, so this explain has to run within the transaction to see it.
  ASSERT_EQ(zarn_tx_explain_analyze(tx, "MATCH (k:Kept) RETURN k", &trace, &err), ZARN_OK) << take(err);
  EXPECT_EQ(step_summaries(trace, 0), std::vector<std::string>{"Return result [SELECT]"});
  ASSERT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << take(err);
  EXPECT_EQ(cells("MATCH (k:Kept) RETURN count(k)"), std::vector<std::string>{"int:1"});
  EXPECT_EQ(cells("MATCH (g:Gone) RETURN count(g)"), std::vector<std::string>{"int:0"});
  // The trace outlives its transaction.
  EXPECT_EQ(zarn_explain_trace_step_count(trace, 0), 1u);
  zarn_explain_trace_close(trace);

  // The pointer still holds the closed trace; without this reset the null check at the end could
  // not pass.
  trace = nullptr;
  EXPECT_EQ(zarn_tx_explain(tx, "RETURN 1", &trace, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "Usage error: tx already consumed");
  EXPECT_EQ(trace, nullptr);
}

}  // namespace explain_host_test
