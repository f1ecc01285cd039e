// Ids and kinds of node and relationship values, for labels(), type() and
// property access. A node or relationship arrives as its JSON payload, as a
// reference holding its id, or as an object marked with "__zarn$type" inside
// another JSON value.

#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

namespace {

enum class EntityKind : std::int64_t { Node = 1, Relationship = 2 };

struct Entity {
  EntityKind kind;
  std::int64_t id;
};

std::int64_t entity_ref_id(std::string_view text) {
  if (const auto error = check_utf8(text)) fail(error->message());
  return take(parse_i64(text));
}

// Nothing for NULL; the entity otherwise, or nothing when the value is no
// node or relationship (the caller reports that with its own message).
std::optional<Entity> entity_of(const StoredCellRef& cell, bool& is_null) {
  is_null = std::holds_alternative<std::monostate>(cell);
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  if (blob == nullptr || blob->bytes.empty()) return std::nullopt;
  const std::string_view rest = blob->bytes.substr(1);
  switch (static_cast<std::uint8_t>(blob->bytes[0])) {
    case kNodeTag: return Entity{EntityKind::Node, entity_payload_id(rest)};
    case kRelationshipTag: return Entity{EntityKind::Relationship, entity_payload_id(rest)};
    case kNodeRefTag: return Entity{EntityKind::Node, entity_ref_id(rest)};
    case kRelationshipRefTag: return Entity{EntityKind::Relationship, entity_ref_id(rest)};
    default: break;
  }
  const std::optional<JsonValue> json = runtime_json_of_blob(blob->bytes);
  if (!json) return std::nullopt;
  if (const auto id = node_id_from_entity_json(*json)) return Entity{EntityKind::Node, *id};
  if (const auto id = relationship_id_from_entity_json(*json)) {
    return Entity{EntityKind::Relationship, *id};
  }
  return std::nullopt;
}

template <EntityKind Kind>
StoredCell entity_id_of_kind(sqlite3_value* value, const char* message) {
  bool is_null = false;
  const std::optional<Entity> entity = entity_of(stored_cell_ref(value), is_null);
  if (is_null) return std::monostate{};
  if (!entity || entity->kind != Kind) fail(message);
  return entity->id;
}

constexpr const char* kPropertyAccess =
    "TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";

}  // namespace

StoredCell cypher_labels_node_id(sqlite3_context*, FunctionArgs args) {
  return entity_id_of_kind<EntityKind::Node>(
      args[0], "TypeError: InvalidArgumentValue: labels() expects a node or null");
}

StoredCell cypher_type_edge_id(sqlite3_context*, FunctionArgs args) {
  return entity_id_of_kind<EntityKind::Relationship>(
      args[0], "TypeError: InvalidArgumentValue: type() expects a relationship or null");
}

StoredCell cypher_graph_entity_kind(sqlite3_context*, FunctionArgs args) {
  bool is_null = false;
  const std::optional<Entity> entity = entity_of(stored_cell_ref(args[0]), is_null);
  if (is_null) return std::monostate{};
  if (!entity) fail(kPropertyAccess);
  return static_cast<std::int64_t>(entity->kind);
}

StoredCell cypher_graph_entity_id(sqlite3_context*, FunctionArgs args) {
  bool is_null = false;
  const std::optional<Entity> entity = entity_of(stored_cell_ref(args[0]), is_null);
  if (is_null) return std::monostate{};
  if (!entity) fail(kPropertyAccess);
  return entity->id;
}

}  // namespace zarn::types::sql_functions
