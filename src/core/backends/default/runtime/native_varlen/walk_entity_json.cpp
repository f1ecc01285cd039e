/*
 * Builds the JSON text of a node or relationship from the database and keeps it by id for later
 * requests. The cached text is the plain form, and the kind marker is added to the returned copy,
 * so one entry serves marked and unmarked callers. The cache is not refreshed, so an object
 * reflects the rows as they were at its first request.
 */
#include "core/backends/default/runtime/native_varlen/walk_entity_json.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/entity_json.h"
#include "types/json_value.h"

namespace zarn::runtime::native_varlen {
namespace walk_entity_json_detail {

sqlite::StmtHandle prepared_for_id(sqlite3* db, const char* sql, std::int64_t id) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  sqlite::check(db, sqlite3_bind_int64(stmt.get(), 1, id));
  return stmt;
}

// True on a row, false at the end; any other result code is thrown.
bool next_row(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  return false;
}

// Drops the object's opening brace and writes a new one before the marker: {"identity":7} becomes
// {"__zarn$type":"node","identity":7}. The object must have at least one member, or the comma
// after the marker would be left dangling.
std::string with_marker(const std::string& object, const char* kind) {
  return fmt::format("{{\"__zarn$type\":\"{}\",{}", kind, object.substr(1));
}

}  // namespace walk_entity_json_detail

std::string WalkEntityJson::node(std::int64_t id, bool marked) {
  using namespace walk_entity_json_detail;
  auto found = nodes_.find(id);
  if (found == nodes_.end()) {
    std::string out = fmt::format("{{\"identity\":{},\"labels\":{},\"properties\":{},\"elementId\":\"{}\"}}", id,
                                  backend::node_labels_json(db_, id),
                                  backend::entity_properties_json(db_, "node_property", "node_id", id), id);
    found = nodes_.emplace(id, std::move(out)).first;
  }
  return marked ? with_marker(found->second, "node") : found->second;
}

std::string WalkEntityJson::relationship(std::int64_t id, bool marked) {
  using namespace walk_entity_json_detail;
  auto found = relationships_.find(id);
  if (found == relationships_.end()) {
    // The inner join gives no row when either the relationship or its type entry is missing, and
    // both cases throw below before anything is cached.
    sqlite::StmtHandle row = prepared_for_id(db_,
                                             "SELECT e.from_node, e.to_node, et.type FROM edge e\n"
                                             "  JOIN edge_type et ON et.id = e.type_id WHERE e.id = ?1",
                                             id);
    if (!next_row(db_, row.get())) throw sqlite_error(SQLITE_DONE, "Query returned no rows");
    std::string type;
    // Written through the JSON writer because a type name may hold quotes or backslashes.
    types::append_json_writer_string(type, sqlite::column_text(row.get(), 2));
    std::string out = fmt::format(
        "{{\"identity\":{},\"start\":{},\"end\":{},\"type\":{},\"properties\":{},\"elementId\":\"{}\"}}", id,
        sqlite3_column_int64(row.get(), 0), sqlite3_column_int64(row.get(), 1), type,
        backend::entity_properties_json(db_, "edge_property", "edge_id", id), id);
    found = relationships_.emplace(id, std::move(out)).first;
  }
  return marked ? with_marker(found->second, "relationship") : found->second;
}

}  // namespace zarn::runtime::native_varlen
