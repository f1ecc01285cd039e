// The nodes and relationships a runtime value holds, and the value with each
// of them replaced by the object the graph has for it now: a value built
// before a block's writes read again after them.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/decoded_lists.h"
#include "types/sql_functions/entity_readings.h"

namespace zarn::types::sql_functions {

namespace {

// The runtime JSON text of the cell (after its tag), or nothing when the
// cell cannot hold an entity object: not a runtime JSON blob, or JSON
// without an "identity" member anywhere (a scan, no parse).
std::optional<std::string_view> held_json_text(const StoredCellRef& cell) {
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  if (blob == nullptr || blob->bytes.empty() || !is_runtime_json_tag(static_cast<std::uint8_t>(blob->bytes[0]))) {
    return std::nullopt;
  }
  const std::string_view text = blob->bytes.substr(1);
  if (text.find("\"identity\"") == std::string_view::npos) return std::nullopt;
  return text;
}

// Calls visit(entity, kind, id, marked) for every entity object the value
// of tag `tag` holds, in no set order: the value itself when it is a node or
// relationship payload, a path payload's elements, and objects marked with
// their kind (`marked`) at any depth. With `nested_paths` an unmarked array
// shaped like a path (path_json_length) anywhere in the value is a path
// whose elements are held too; without it such an array is a list like any
// other. Nothing inside an entity is looked at (properties hold no entity),
// so visit may replace the entity it is given.
template <class Json, class Visit>
void for_each_held_entity(Json& root, std::uint8_t tag, bool nested_paths, Visit visit) {
  if (tag == kNodeTag || tag == kRelationshipTag) {
    if (const auto id = entity_id(root)) visit(root, tag == kNodeTag ? EntityKind::Node : EntityKind::Relationship, *id, false);
    return;
  }
  std::vector<Json*> pending{&root};  // iterative: depth is the document's
  bool top = true;
  while (!pending.empty()) {
    Json* v = pending.back();
    pending.pop_back();
    const bool path_here = (top && tag == kPathTag) || nested_paths;
    top = false;
    if (auto* array = std::get_if<JsonArray>(&v->data)) {
      if (path_here && path_json_length(*v)) {
        for (std::size_t i = 0; i < array->size(); ++i) {
          visit((*array)[i], i % 2 == 0 ? EntityKind::Node : EntityKind::Relationship, *entity_id((*array)[i]), false);
        }
        continue;
      }
      for (auto& item : *array) pending.push_back(&item);
    } else if (auto* object = std::get_if<JsonObject>(&v->data)) {
      if (const auto entity = marked_entity_of_json(*v)) {
        visit(*v, entity->kind, entity->id, true);
        continue;
      }
      for (auto& member : object->members) pending.push_back(&member.second);
    }
  }
}

std::string entity_key(EntityKind kind, std::int64_t id) {
  return (kind == EntityKind::Node ? "n" : "r") + std::to_string(id);
}

bool arg_flag(sqlite3_value* value) { return arg_optional_int(value, "nested paths").value_or(0) != 0; }

}  // namespace

StoredCell held_entity_keys(sqlite3_context* ctx, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (!held_json_text(cell)) return std::monostate{};
  const std::shared_ptr<const JsonValue> json = shared_cell_json(ctx, cell);
  const auto tag = static_cast<std::uint8_t>(std::get<CellBlobRef>(cell).bytes[0]);
  std::unordered_set<std::string> seen;
  JsonArray keys;
  for_each_held_entity(*json, tag, arg_flag(args[1]), [&](const JsonValue&, EntityKind kind, std::int64_t id, bool) {
    std::string key = entity_key(kind, id);
    if (seen.insert(key).second) keys.push_back(JsonValue{std::move(key)});
  });
  if (keys.empty()) return std::monostate{};
  std::string text;
  write_json(text, JsonValue{std::move(keys)});
  return CellText{std::move(text)};
}

StoredCell held_entities_now(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  const std::optional<std::string> now_text = arg_optional_text(args[2], "entities now");
  if (!now_text || *now_text == "{}") return owned_cell(cell);
  const std::optional<std::string_view> text = held_json_text(cell);
  if (!text) return owned_cell(cell);
  const JsonValue now = take(parse_json(*now_text));
  const auto* objects = std::get_if<JsonObject>(&now.data);
  if (objects == nullptr) return owned_cell(cell);
  // Each entry is the text of the entity's object, which a node or
  // relationship payload takes as it is, so that its members keep the order
  // the graph reads give them.
  const auto entity_text = [objects](EntityKind kind, std::int64_t id) -> const std::string* {
    const JsonValue* entry = objects->find(entity_key(kind, id));
    return entry != nullptr ? std::get_if<std::string>(&entry->data) : nullptr;
  };
  const auto tag = static_cast<std::uint8_t>(std::get<CellBlobRef>(cell).bytes[0]);
  JsonValue value = take(parse_json(*text));
  std::optional<std::string> whole;  // a node or relationship payload's new text
  bool replaced = false;
  for_each_held_entity(value, tag, arg_flag(args[1]), [&](JsonValue& at, EntityKind kind, std::int64_t id, bool marked) {
    const std::string* object = entity_text(kind, id);
    if (object == nullptr) return;  // deleted: keeps what was read
    if (&at == &value && !marked) whole = *object;
    at = take(parse_json(*object));
    if (marked) mark_payload_entity(kind == EntityKind::Node ? kNodeTag : kRelationshipTag, at);
    replaced = true;
  });
  if (!replaced) return owned_cell(cell);
  std::string bytes(1, static_cast<char>(tag));
  if (whole) {
    bytes += *whole;
  } else {
    write_json(bytes, value, NonFiniteJson::Overflow);
  }
  return CellBlob{std::move(bytes)};
}

}  // namespace zarn::types::sql_functions
