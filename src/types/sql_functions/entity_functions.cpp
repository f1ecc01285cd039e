// Ids and kinds of node and relationship values, for labels(), type() and
// property access, in any form entity_readings.h reads.

#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/entity_readings.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

namespace {

// Nothing for NULL; the entity otherwise, or nothing when the value is no
// node or relationship (the caller reports that with its own message).
std::optional<EntityValue> entity_of(const StoredCellRef& cell, bool& is_null) {
  // Set before any return, so the caller can tell NULL, which it passes through as NULL, from a
  // value such as an integer, which also gives nothing here but is an error.
  is_null = std::holds_alternative<std::monostate>(cell);
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  if (blob == nullptr || blob->bytes.empty()) return std::nullopt;
  // The tag byte settles payloads and references without looking for a marker, so they are tried
  // before the JSON readings.
  if (const auto entity = tagged_entity_of_blob(blob->bytes)) return entity;
  if (is_runtime_json_tag(static_cast<std::uint8_t>(blob->bytes[0]))) {
    // Nothing here is not yet a no: the text reading also gives nothing when it cannot tell, so
    // control falls through to the full parse below.
    if (const auto entity = marked_entity_of_json_text(blob->bytes.substr(1))) return entity;
  }
  const std::optional<JsonValue> json = runtime_json_of_blob(blob->bytes);
  if (!json) return std::nullopt;
  return marked_entity_of_json(*json);
}

// Kind is fixed by the calling function, and an entity of the other kind fails with the same
// message as a non-entity: a relationship (2) given to labels(), which asks for Node (1), is a
// type error.
template <EntityKind Kind>
StoredCell entity_id_of_kind(sqlite3_value* value, const char* message) {
  bool is_null = false;
  const std::optional<EntityValue> entity = entity_of(stored_cell_ref(value), is_null);
  if (is_null) return std::monostate{};
  if (!entity || entity->kind != Kind) fail_type(message);
  return entity->id;
}

constexpr const char* kPropertyAccess =
    "InvalidArgumentValue: property access expects a node, relationship, map, or null";

}  // namespace

StoredCell cypher_labels_node_id(sqlite3_context*, FunctionArgs args) {
  return entity_id_of_kind<EntityKind::Node>(
      args[0], "InvalidArgumentValue: labels() expects a node or null");
}

StoredCell cypher_type_edge_id(sqlite3_context*, FunctionArgs args) {
  return entity_id_of_kind<EntityKind::Relationship>(
      args[0], "InvalidArgumentValue: type() expects a relationship or null");
}

StoredCell cypher_graph_entity_kind(sqlite3_context*, FunctionArgs args) {
  bool is_null = false;
  const std::optional<EntityValue> entity = entity_of(stored_cell_ref(args[0]), is_null);
  if (is_null) return std::monostate{};
  if (!entity) fail_type(kPropertyAccess);
  // The enum's own number is the SQL result, 1 for a node and 2 for a relationship, so renumbering
  // EntityKind changes what queries receive.
  return static_cast<std::int64_t>(entity->kind);
}

StoredCell cypher_graph_entity_id(sqlite3_context*, FunctionArgs args) {
  bool is_null = false;
  const std::optional<EntityValue> entity = entity_of(stored_cell_ref(args[0]), is_null);
  if (is_null) return std::monostate{};
  if (!entity) fail_type(kPropertyAccess);
  return entity->id;
}

}  // namespace zarn::types::sql_functions
