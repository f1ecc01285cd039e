/*
 * Turns SQLite failure codes into exceptions around binding and stepping, and converts name lists
 * to and from the JSON text the catalogs hold. step_done is built on step_row, so both treat
 * failures alike. The two list functions mirror each other: what one writes, the other must be
 * able to read.
 */
#include "core/backends/default/fulltext/fulltext_sql.h"

#include <sqlite3.h>

#include "base/sqlite_handle.h"
#include "core/backends/default/sidecar_errors.h"
#include "types/json_string.h"
#include "types/json_value.h"

namespace zarn::backend::fulltext {

void bind_text(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the viewed text may go
  // away before the statement is stepped.
  sqlite::check(db, sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void bind_int64(sqlite3* db, sqlite3_stmt* stmt, int index, std::int64_t value) {
  sqlite::check(db, sqlite3_bind_int64(stmt, index, value));
}

bool step_row(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw sqlite::error(db, rc);
}

void step_done(sqlite3* db, sqlite3_stmt* stmt) {
  if (step_row(db, stmt)) throw internal_error("a full-text write statement yielded a row");
}

std::vector<std::string> catalog_name_list(std::string_view column, std::string_view json) {
  auto parsed = types::parse_json(json);
  if (!parsed) throw sidecar_context_refusal(column, parsed.error());
  const auto* array = std::get_if<types::JsonArray>(&parsed->data);
  if (array == nullptr) throw sidecar_context_refusal(column, "expected a JSON array of strings");
  std::vector<std::string> names;
  names.reserve(array->size());
  for (const types::JsonValue& element : *array) {
    const auto* text = std::get_if<std::string>(&element.data);
    if (text == nullptr) throw sidecar_context_refusal(column, "expected a JSON array of strings");
    names.push_back(*text);
  }
  return names;
}

std::string catalog_name_list_json(const std::vector<std::string>& names) {
  std::string json = "[";
  for (const std::string& name : names) {
    // The opening bracket alone is one byte, so the first name gets no comma: a and b give
    // ["a","b"], and no names give [].
    if (json.size() > 1) json += ',';
    types::append_json_quoted(json, name, types::HexCase::Lower);
  }
  json += ']';
  return json;
}

}  // namespace zarn::backend::fulltext
