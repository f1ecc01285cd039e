/*
 * Renders nodes and relationships as JSON text straight from the graph tables. The two value
 * functions first look in the cache map chosen by the marker flag, and on a miss assemble the
 * object by hand, store it and return a copy. Both take their properties from
 * entity_properties_json, and a node also takes its labels from node_labels_json. Members are
 * written in a fixed order, so equal content gives equal text.
 */
#include "core/backends/default/entity_json.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <string_view>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "types/json_value.h"
#include "types/sqlite_cell.h"
#include "types/value_text.h"

namespace zarn::backend {
namespace {

sqlite::StmtHandle prepare_with_id(sqlite3* db, std::string_view sql, std::int64_t id) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  sqlite::check(db, sqlite3_bind_int64(stmt.get(), 1, id));
  return stmt;
}

// Steps to the next row; false at the end.
bool step_row(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw sqlite::error(db, rc);
}

}  // namespace

std::string node_labels_json(sqlite3* db, std::int64_t id) {
  sqlite::StmtHandle labels = prepare_with_id(
      db, "SELECT lg.labels_json FROM node n JOIN label_group lg ON lg.id = n.label_group_id WHERE n.id = ?1", id);
  // The text is copied into a string while the statement is alive, since it belongs to the current
  // row.
  return step_row(db, labels.get()) ? std::string(sqlite::column_text(labels.get(), 0)) : "[]";
}

// The table and column names are pasted into the SQL because SQLite cannot bind identifiers, so
// callers must pass fixed names. The id is bound.
std::string entity_properties_json(sqlite3* db, const char* property_table, const char* id_column,
                                   std::int64_t id) {
  const std::string sql = fmt::format(
      "SELECT kd.name, p.value\n           FROM {} p\n           JOIN key_dict kd ON kd.id = p.key_id\n"
      "          WHERE p.{} = ?1\n          ORDER BY kd.name",
      property_table, id_column);
  sqlite::StmtHandle stmt = prepare_with_id(db, sql, id);
  std::string out = "{";
  bool first = true;
  while (step_row(db, stmt.get())) {
    if (!first) out.push_back(',');
    first = false;
    types::append_json_writer_string(out, sqlite::column_text(stmt.get(), 0));
    out.push_back(':');
    const auto value = types::cell_to_json_text(types::stored_cell_ref(stmt.get(), 1));
    // One value that cannot be rendered fails the whole object; no partial text is returned.
    if (!value) throw internal_error("native varlen JSON encoding failed: " + types::message(value.error()));
    out += *value;
  }
  out.push_back('}');
  return out;
}

// A missing node is not an error: the result has empty labels and properties, and that text is
// cached too.
std::string node_value_json(EntityJsonCache& cache, sqlite3* db, std::int64_t id, bool with_marker) {
  auto& texts = with_marker ? cache.marked_nodes : cache.nodes;
  if (const auto hit = texts.find(id); hit != texts.end()) return hit->second;

  std::string out = "{";
  // The marker comes first because an underscore sorts before the lower-case letters in byte
  // order.
  if (with_marker) out += "\"__zarn$type\":\"node\",";
  out += fmt::format("\"elementId\":\"{}\",\"identity\":{},\"labels\":", id, id);
  out += node_labels_json(db, id);
  out += ",\"properties\":" + entity_properties_json(db, "node_property", "node_id", id) + "}";
  return texts.emplace(id, std::move(out)).first->second;
}

std::string relationship_value_json(EntityJsonCache& cache, sqlite3* db, std::int64_t id, bool with_marker) {
  auto& texts = with_marker ? cache.marked_relationships : cache.relationships;
  if (const auto hit = texts.find(id); hit != texts.end()) return hit->second;

  sqlite::StmtHandle row = prepare_with_id(db,
                                           "SELECT e.from_node, e.to_node, et.type\n           FROM edge e\n"
                                           "           JOIN edge_type et ON et.id = e.type_id\n"
                                           "          WHERE e.id = ?1",
                                           id);
  // A relationship needs its end points and type, so a missing row throws here, before the cache
  // is touched.
  if (!step_row(db, row.get())) throw sqlite_error(SQLITE_DONE, "Query returned no rows");
  const std::int64_t start = sqlite3_column_int64(row.get(), 0);
  const std::int64_t end = sqlite3_column_int64(row.get(), 1);
  std::string type;
  types::append_json_writer_string(type, sqlite::column_text(row.get(), 2));
  std::string out = "{";
  if (with_marker) out += "\"__zarn$type\":\"relationship\",";
  // The last two braces print one closing brace. Relationship 7 of type KNOWS from 1 to 2 gives
  // {"elementId":"7","end":2,"identity":7,"properties":{},"start":1,"type":"KNOWS"}; the type
  // already carries its quotes.
  out += fmt::format("\"elementId\":\"{}\",\"end\":{},\"identity\":{},\"properties\":{},\"start\":{},\"type\":{}}}",
                     id, end, id, entity_properties_json(db, "edge_property", "edge_id", id), start, type);
  return texts.emplace(id, std::move(out)).first->second;
}

}  // namespace zarn::backend
