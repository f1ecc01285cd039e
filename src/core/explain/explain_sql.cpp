/*
 * Builds the SELECT text of each EXPLAIN table, with values written in as literals so that nothing
 * has to be bound. The query plan is the one case that needs the connection: its text is compiled
 * once as a probe and discarded, and a note row takes its place when no plan can be had. The
 * column names are a contract with the trace builder, which recognises tables by them.
 */
#include "core/explain/explain_sql.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/backends/default/sql/quote.h"
#include "core/engine/sql_batch.h"
#include "core/explain/explain_text_lines.h"

namespace zarn::explain {
namespace {

// A missing text becomes the bare keyword NULL, a real SQL null, while a present one is quoted.
std::string optional_literal(const std::optional<std::string>& text) {
  return text ? sql::sql_quote_string(*text) : "NULL";
}

// Uses the four column names of SQLite's own plan output, so a reader handles the note like a plan
// with one line.
std::string plan_note_row(std::string_view detail) {
  return fmt::format("SELECT NULL AS id, NULL AS parent, NULL AS notused, {} AS detail", sql::sql_quote_string(detail));
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_sql_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool has_query_plan(std::string_view keyword) {
  return keyword == "SELECT" || keyword == "INSERT" || keyword == "UPDATE" || keyword == "DELETE" ||
         keyword == "WITH";
}

// The database's message for a statement that does not prepare, or none.
std::optional<std::string> prepare_failure(sqlite3* db, const std::string& sql) {
  // Stays null when compilation fails, and finalizing null does nothing, so the error message is
  // still there to read afterwards.
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  sqlite3_finalize(stmt);
  if (rc == SQLITE_OK) return std::nullopt;
  return std::string(sqlite3_errmsg(db));
}

}  // namespace

std::string explain_header_sql() {
  return "SELECT 'zarn EXPLAIN' AS section, 'Shows original Cypher, Zarn step groups, generated SQL, and SQLite "
         "EXPLAIN QUERY PLAN; statements execute inside SAVEPOINT and are rolled back' AS note";
}

std::string explain_plan_row_sql(std::uint64_t plan_id, std::string_view cypher) {
  return fmt::format("SELECT {} AS plan_id, 'cypher' AS section, {} AS cypher", plan_id, sql::sql_quote_string(cypher));
}

std::string explain_step_row_sql(const ExplainStepRecord& record) {
  return fmt::format(
      "SELECT {} AS plan_id, {} AS group_id, {} AS op_index, {} AS phase, {} AS title, {} AS source, {} AS note",
      record.plan_id, record.group_id, record.op_index, sql::sql_quote_string(record.phase),
      sql::sql_quote_string(record.title), sql::sql_quote_string(record.source), optional_literal(record.note));
}

std::string explain_statement_row_sql(const ExplainStatementPayload& statement) {
  return fmt::format("SELECT {} AS plan_id, {} AS group_id, {} AS stmt_id, {} AS kind, {} AS sql, {} AS note",
                     statement.plan_id, statement.group_id, statement.stmt_id, sql::sql_quote_string(statement.kind),
                     sql::sql_quote_string(statement.sql), optional_literal(statement.note));
}

// Looks for the whole word followed by an opening parenthesis, with white space allowed between.
// "SELECT changes ()" matches; "total_changes()" does not, because the byte before the word is an
// underscore, and a column named changes fails for lack of the parenthesis.
bool reads_changes(std::string_view sql) {
  const std::string lower = ascii_lowercase(sql);
  constexpr std::string_view kWord = "changes";
  for (auto at = lower.find(kWord); at != std::string::npos; at = lower.find(kWord, at + 1)) {
    const std::size_t end = at + kWord.size();
    // A rejected hit moves the search on by one byte, so a later real call is still found.
    if (at > 0 && is_word_byte(lower[at - 1])) continue;
    if (end < lower.size() && is_word_byte(lower[end])) continue;
    std::size_t next = end;
    while (next < lower.size() && is_sql_space(lower[next])) ++next;
    if (next < lower.size() && lower[next] == '(') return true;
  }
  return false;
}

// The checks run from cheapest to the probe, and each early exit returns a note row in place of an
// error.
std::string explain_query_plan_sql(sqlite3* db, std::string_view sql) {
  const std::string_view statement = trim_blanks(sql);
  if (statement.empty()) return plan_note_row("empty statement");
  const std::string keyword = engine::leading_sql_keyword(statement);
  if (!has_query_plan(keyword))
    return plan_note_row(fmt::format("no EXPLAIN QUERY PLAN output for statement kind '{}'", keyword));
  // Must come before prepare_failure, since the probe itself is what could disturb the value.
  if (reads_changes(statement))
    return plan_note_row(
        "EXPLAIN QUERY PLAN skipped because this statement reads changes(); the planner probe could reset the value "
        "before execution");
  std::string explained = fmt::format("EXPLAIN QUERY PLAN {}", statement);
  if (const auto failure = prepare_failure(db, explained))
    return plan_note_row(fmt::format("prepare failed: {}; SQL: {}", *failure, explained));
  return explained;
}

}  // namespace zarn::explain
