/*
 * Checks finished Stage 3 steps for SQL that names a dictionary table and throws at the first one
 * found. Each step's text is taken out of its variant, stripped of comments and string literals,
 * lower-cased and then searched for whole words. That order matters: the word test knows only
 * lower-case letters, and names inside user text must be gone before the search. Steps that carry
 * no SQL text are passed over.
 */
#include "core/backends/default/staged/stage3/dict_table_guard.h"

#include <array>
#include <variant>

#include "base/engine_error.h"

namespace zarn::staged {

namespace dict_guard_detail {

// Copies a quoted run that opens at `at` with `quote` (a doubled quote stays
// inside), up to and with its closing quote or to the end; returns the index
// after it.
std::size_t quoted_run_end(std::string_view sql, std::size_t at, char quote) {
  std::size_t i = at + 1;
  while (i < sql.size()) {
    if (sql[i] != quote) {
      ++i;
    } else if (i + 1 < sql.size() && sql[i + 1] == quote) {
      // A doubled quote is an escaped one, so the run goes on: for 'a''b' opening at 0 the result
      // is 6.
      i += 2;
    } else {
      return i + 1;
    }
  }
  return sql.size();
}

bool is_word_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool contains_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    // An underscore, digit or letter beside the match makes it part of a longer name: my_edge_type
    // does not count, e.edge_type does.
    const bool open_before = at == 0 || !is_word_byte(text[at - 1]);
    const std::size_t after = at + word.size();
    const bool open_after = after >= text.size() || !is_word_byte(text[after]);
    if (open_before && open_after) return true;
  }
  return false;
}

const std::string* op_sql(const engine::Op& op) {
  if (const auto* exec = std::get_if<engine::op::Exec>(&op)) return &exec->sql;
  if (const auto* insert = std::get_if<engine::op::InsertSelect>(&op)) return &insert->select_sql;
  if (const auto* yield = std::get_if<engine::op::YieldSelect>(&op)) return &yield->select_sql;
  // A CallbackFn has no text to read, so SQL it runs itself, such as the fill of the name-table
  // copies, is not seen by the guard.
  return nullptr;
}

}  // namespace dict_guard_detail

std::string strip_sql_comments_and_literals(std::string_view sql) {
  using dict_guard_detail::quoted_run_end;
  std::string out;
  out.reserve(sql.size());
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '-' && next == '-') {
      const std::size_t line_end = sql.find('\n', i);
      // Stopping at the line feed, not after it, keeps the words on both sides of the comment
      // apart.
      i = line_end == std::string_view::npos ? sql.size() : line_end;
    } else if (c == '/' && next == '*') {
      const std::size_t close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? sql.size() : close + 2;
    } else if (c == '\'') {
      out += "''";
      i = quoted_run_end(sql, i, '\'');
    } else if (c == '"') {
      const std::size_t end = quoted_run_end(sql, i, '"');
      // Kept because a quoted identifier can name a table; the quotes are not word bytes, so the
      // name inside still matches.
      out.append(sql.substr(i, end - i));
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

bool references_dict_table(std::string_view sql) {
  std::string text = strip_sql_comments_and_literals(sql);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  constexpr std::array<std::string_view, 3> kDictTables{"key_dict", "edge_type", "label_type"};
  for (const std::string_view table : kDictTables) {
    if (dict_guard_detail::contains_word(text, table)) return true;
  }
  return false;
}

void check_no_dict_table_reference(const std::vector<engine::Op>& ops) {
  for (const engine::Op& op : ops) {
    const std::string* sql = dict_guard_detail::op_sql(op);
    if (sql != nullptr && references_dict_table(*sql)) {
      throw internal_error("Stage3 SQL referenced a dict table (key_dict/edge_type/label_type)");
    }
  }
}

}  // namespace zarn::staged
