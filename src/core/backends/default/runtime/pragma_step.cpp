#include "core/backends/default/runtime/pragma_step.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"
#include "types/overload.h"

namespace zarn::runtime {
namespace {

bool is_plain_identifier(std::string_view text) noexcept {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !text.empty() && letter(text.front()) &&
         std::all_of(text.begin(), text.end(), [&](char c) { return letter(c) || digit(c); });
}

bool same_pragma_name(std::string_view a, std::string_view b) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// PRAGMAs whose effect reaches every connection of the process (heap limits,
// the deprecated directory settings): one handle must not change them for
// other handles or later opens.
void refuse_process_wide_pragma(std::string_view pragma) {
  static constexpr std::string_view process_wide[] = {"hard_heap_limit", "soft_heap_limit", "temp_store_directory",
                                                      "data_store_directory"};
  for (const std::string_view name : process_wide) {
    if (same_pragma_name(pragma, name)) {
      throw invalid_query("PRAGMA " + std::string(name) +
                          " changes state shared by the whole process and cannot run from a query");
    }
  }
}

// PRAGMAs a query may read but not set: the engine's schema version
// (user_version), SQLite's schema cookie and the switch that lets the
// schema table be edited by hand. Setting any of them can leave a file that
// no longer opens or reads wrongly.
void refuse_managed_pragma_write(std::string_view pragma) {
  static constexpr std::string_view managed[] = {"user_version", "schema_version", "writable_schema"};
  for (const std::string_view name : managed) {
    if (same_pragma_name(pragma, name)) {
      throw invalid_query("PRAGMA " + std::string(name) + " is kept by the engine and can only be read from a query");
    }
  }
}

// PRAGMAs whose other settings take away the file's safety: a journal that
// is not the write-ahead log (OFF and MEMORY lose atomic commits), syncing
// OFF (a power cut can corrupt the file), foreign keys or recursive
// triggers OFF (deleting a node would leave its properties and relationships
// behind) and ignored CHECK constraints. Only the settings listed may be
// written.
struct SafePragmaValues {
  std::string_view name;
  std::string_view shown;  // the allowed values, as the message lists them
  std::initializer_list<std::string_view> words;
  std::initializer_list<std::int64_t> numbers;
};

bool is_allowed_pragma_value(const SafePragmaValues& safe, const ql::PragmaArg& value) {
  const auto listed = [&](std::string_view text) {
    return std::any_of(safe.words.begin(), safe.words.end(), [&](std::string_view w) { return same_pragma_name(text, w); });
  };
  return std::visit(
      types::Overload{
          [&](const ql::PragmaWord& w) { return listed(w.word); },
          [&](std::int64_t n) { return std::find(safe.numbers.begin(), safe.numbers.end(), n) != safe.numbers.end(); },
          [&](const ql::PragmaText& t) { return listed(t.text); },
      },
      value);
}

void refuse_unsafe_pragma_value(std::string_view pragma, const ql::PragmaArg& value) {
  static const SafePragmaValues guarded[] = {
      {"journal_mode", "WAL", {"wal"}, {}},
      {"synchronous", "NORMAL, FULL or EXTRA", {"normal", "full", "extra"}, {1, 2, 3}},
      {"foreign_keys", "ON", {"on", "true", "yes"}, {1}},
      {"recursive_triggers", "ON", {"on", "true", "yes"}, {1}},
      {"ignore_check_constraints", "OFF", {"off", "false", "no"}, {0}},
  };
  for (const SafePragmaValues& safe : guarded) {
    if (same_pragma_name(pragma, safe.name) && !is_allowed_pragma_value(safe, value)) {
      throw invalid_query("PRAGMA " + std::string(safe.name) + " can only be set to " + std::string(safe.shown) +
                          " from a query; other settings put the database file at risk");
    }
  }
}

std::string_view pragma_without_schema(std::string_view name) {
  const auto dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string quoted_pragma_name(std::string_view name) {
  const auto dot = name.find('.');
  const std::string_view schema = dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
  const std::string_view pragma = dot == std::string_view::npos ? name : name.substr(dot + 1);
  if ((dot != std::string_view::npos && !is_plain_identifier(schema)) || !is_plain_identifier(pragma)) {
    throw invalid_query("PRAGMA name must be an identifier with an optional schema prefix: " + std::string(name));
  }
  refuse_process_wide_pragma(pragma);
  return dot == std::string_view::npos ? sql::quote_ident(pragma)
                                       : sql::quote_ident(schema) + "." + sql::quote_ident(pragma);
}

std::string pragma_value_sql(const ql::PragmaArg& value) {
  return std::visit(types::Overload{
                        [](const ql::PragmaWord& w) {
                          if (!is_plain_identifier(w.word)) {
                            throw invalid_query("PRAGMA value must be an integer, an identifier or a string: " +
                                                w.word);
                          }
                          return sql::quote_ident(w.word);
                        },
                        [](std::int64_t n) { return std::to_string(n); },
                        [](const ql::PragmaText& t) { return sql::sql_quote_string(t.text); },
                    },
                    value);
}

void run_single_statement(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &raw, &tail);
  sqlite::StmtHandle stmt(raw);
  if (rc != SQLITE_OK) throw sqlite::error(db, rc);
  const std::size_t used = tail != nullptr ? static_cast<std::size_t>(tail - sql.c_str()) : sql.size();
  const std::string_view rest = std::string_view(sql).substr(std::min(used, sql.size()));
  if (stmt == nullptr || rest.find_first_not_of(" \t\n\r") != std::string_view::npos) {
    throw invalid_query("a PRAGMA must be exactly one SQL statement");
  }
  int step;
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (step != SQLITE_DONE) throw sqlite::error(db, step);
}

}  // namespace

std::string pragma_sql(const ql::PragmaStatement& pragma) {
  std::string out = "PRAGMA " + quoted_pragma_name(pragma.name);
  if (pragma.arg) {
    refuse_managed_pragma_write(pragma_without_schema(pragma.name));
    refuse_unsafe_pragma_value(pragma_without_schema(pragma.name), *pragma.arg);
    out += "=" + pragma_value_sql(*pragma.arg);
  }
  return out + ";";
}

engine::Op single_statement_step(std::string sql) {
  return engine::op::CallbackFn{[sql = std::move(sql)](sqlite3* db) { run_single_statement(db, sql); }};
}

}  // namespace zarn::runtime
