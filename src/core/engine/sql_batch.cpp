/*
 * Runs, splits and composes SQL text. run_sql_batch lets SQLite find the end of each statement,
 * while split_sql_batch finds the ends with its own character scan and needs no database. The
 * runner's failures all leave through fail_batch, which decides whether the error also names the
 * statement's place. The character helpers know ASCII only, so results do not depend on the
 * locale.
 */
#include "core/engine/sql_batch.h"

#include <fmt/format.h>

#include <string>

#include <sqlite3.h>

#include "base/sqlite_handle.h"

namespace zarn::engine {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// A candidate that starts a trigger definition ends only at its END.
bool is_unfinished_trigger(std::string_view candidate) {
  const auto w = words(candidate);
  if (w.size() < 2 || !iequals(w[0], "CREATE")) return false;
  const bool trigger = iequals(w[1], "TRIGGER") ||
                       ((iequals(w[1], "TEMP") || iequals(w[1], "TEMPORARY")) && w.size() > 2 &&
                        iequals(w[2], "TRIGGER"));
  // The last word decides: "CREATE TRIGGER t ... BEGIN DELETE FROM a" ends in "a", so the split
  // goes on to the next semicolon and asks again with the longer text.
  return trigger && !iequals(w.back(), "END");
}

std::string join_columns(const std::vector<std::string>& cols) { return fmt::format("{}", fmt::join(cols, ", ")); }

// The engine's own refusals raised inside SQL keep their text: a failing
// Cypher function (a type error, a division by zero) and a guard trigger
// (a MERGE on a null key, a DELETE of a connected node) speak to the user.
bool is_own_refusal(int code) { return code == SQLITE_CONSTRAINT_FUNCTION || code == SQLITE_CONSTRAINT_TRIGGER; }

[[noreturn]] void fail_batch(sqlite3* db, int code, std::size_t place) {
  const char* message = sqlite3_errmsg(db);
  // Copied at once, because the buffer behind sqlite3_errmsg may be overwritten by the next SQLite
  // call on this connection.
  std::string text = message != nullptr ? message : sqlite3_errstr(code);
  const EngineError own = sqlite_error(code, text);
  // An error that sqlite_error gives a kind other than Sqlite is thrown as built, without the
  // place.
  if (is_own_refusal(code) || own.kind() != ErrorKind::Sqlite) throw own;
  throw sqlite_error(code, batch_error_message(text, place));
}

}  // namespace

std::string batch_error_message(std::string_view message, std::size_t place) {
  return fmt::format("SQLite execute_batch failed: {} (statement {} of the batch)", message, place);
}

void run_sql_batch(sqlite3* db, std::string_view sql) {
  const char* rest = sql.data();
  const char* const end = sql.data() + sql.size();
  std::size_t place = 0;
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    // Each statement is prepared only after the ones before it have run, so it can use tables they
    // created. The explicit length means the view need not end in a null character.
    const int prepared = sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &next);
    sqlite::StmtHandle stmt(raw);
    // place counts statements already prepared, so a failed prepare reports one more: in "CREATE
    // TABLE a(x); BAD" the second is reported as statement 2. A failed step has been counted
    // already.
    if (prepared != SQLITE_OK) fail_batch(db, prepared, place + 1);
    // A tail that does not move forward would repeat the same prepare forever.
    if (next == nullptr || next <= rest) break;
    rest = next;
    if (stmt == nullptr) continue;  // only blanks or a comment
    ++place;
    int stepped;
    // Rows are discarded, but stepping must go on until SQLite reports done, or the statement
    // might not take its full effect.
    while ((stepped = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (stepped != SQLITE_DONE) fail_batch(db, stepped, place);
  }
}

std::vector<std::string> split_sql_batch(std::string_view sql) {
  enum class State { Normal, SingleQuote, DoubleQuote, LineComment, BlockComment };
  std::vector<std::string> out;
  State state = State::Normal;
  std::size_t start = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    switch (state) {
      case State::Normal:
        if (c == '\'') state = State::SingleQuote;
        else if (c == '"') state = State::DoubleQuote;
        else if (c == '-' && next == '-') state = State::LineComment, ++i;
        else if (c == '/' && next == '*') state = State::BlockComment, ++i;
        else if (c == ';') {
          const std::string_view candidate = trim(sql.substr(start, i - start));
          // This break leaves only the switch. start stays where it was, so the semicolon becomes
          // part of the trigger's body.
          if (is_unfinished_trigger(candidate)) break;
          if (!candidate.empty()) out.emplace_back(candidate);
          start = i + 1;
        }
        break;
      case State::SingleQuote:
      case State::DoubleQuote: {
        const char quote = state == State::SingleQuote ? '\'' : '"';
        // In 'it''s; ok' the first of the two inner quotes sees the second and skips it, so the
        // semicolon is still read as quoted.
        if (c == quote) {
          if (next == quote) ++i;  // a doubled quote stays inside
          else state = State::Normal;
        }
        break;
      }
      case State::LineComment:
        if (c == '\n') state = State::Normal;
        break;
      case State::BlockComment:
        // The extra step consumes the slash; otherwise a star right after it would open a new
        // comment.
        if (c == '*' && next == '/') state = State::Normal, ++i;
        break;
    }
  }
  // The last statement needs no semicolon of its own.
  if (start < sql.size()) {
    const std::string_view rest = trim(sql.substr(start));
    if (!rest.empty()) out.emplace_back(rest);
  }
  return out;
}

std::string leading_sql_keyword(std::string_view sql) {
  for (;;) {
    while (!sql.empty() && is_space(sql.front())) sql.remove_prefix(1);
    if (sql.starts_with("--")) {
      const auto nl = sql.find('\n');
      if (nl == std::string_view::npos) return {};
      sql.remove_prefix(nl + 1);
    } else if (sql.starts_with("/*")) {
      const auto end = sql.find("*/", 2);
      if (end == std::string_view::npos) return {};
      sql.remove_prefix(end + 2);
    } else {
      break;
    }
  }
  std::string word;
  for (char c : sql) {
    // Any other character ends the word, so "select(1)" gives "SELECT" and "(select 1)" gives an
    // empty string.
    if (!is_alpha(c)) break;
    word.push_back(ascii_upper(c));
  }
  return word;
}

std::optional<std::string> bind_table_create_sql(const BindTable& table) {
  if (table.cols.empty()) return std::nullopt;
  // A table left by an earlier use on the connection is kept by IF NOT EXISTS, so the DELETE is
  // what guarantees it starts empty.
  return fmt::format("CREATE TEMP TABLE IF NOT EXISTS {} ({});\nDELETE FROM {};", table.name,
                     join_columns(table.cols), table.name);
}

std::optional<std::string> insert_select_sql(const BindTable& into, std::string_view select_sql) {
  if (into.cols.empty()) return std::nullopt;
  // Values are matched by position, so the select must yield its columns in the order of
  // into.cols.
  return fmt::format("INSERT INTO {} ({}) {}", into.name, join_columns(into.cols), select_sql);
}

}  // namespace zarn::engine
