// nodes() and relationships() of any value holding a path: the path's value
// read once, its entities of one kind picked out and marked with that kind,
// so they stay entities in the list returned.

#include <algorithm>
#include <string>
#include <string_view>

#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/value_text.h"

namespace zarn::types::sql_functions {

namespace {

// An entity object of the kind: marked with it, or carrying the members only
// that kind has (labels; type, start and end).
bool is_path_element_of(const JsonObject& object, PathElementKind kind) {
  const std::string_view name = kind == PathElementKind::Node ? "node" : "relationship";
  if (const JsonValue* marker = object.find(kTypeMarkerKey)) {
    if (const auto* text = std::get_if<std::string>(&marker->data); text != nullptr && *text == name) return true;
  }
  if (kind == PathElementKind::Node) return object.find("labels") != nullptr;
  return object.find("type") != nullptr && object.find("start") != nullptr && object.find("end") != nullptr;
}

void mark_element_kind(JsonObject& object, PathElementKind kind) {
  JsonValue marker{std::string(kind == PathElementKind::Node ? "node" : "relationship")};
  auto& members = object.members;  // kept in key order
  const auto at = std::lower_bound(members.begin(), members.end(), kTypeMarkerKey,
                                   [](const JsonMember& m, std::string_view key) { return m.first < key; });
  if (at != members.end() && at->first == kTypeMarkerKey) {
    at->second = std::move(marker);
  } else {
    members.insert(at, JsonMember(std::string(kTypeMarkerKey), std::move(marker)));
  }
}

}  // namespace

template <PathElementKind K>
StoredCell cypher_path_elements(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  const std::string text = take(cell_to_json_text(cell));
  auto parsed = parse_json(text);
  if (!parsed) return std::monostate{};
  auto* items = std::get_if<JsonArray>(&parsed->data);
  if (items == nullptr) return std::monostate{};
  JsonArray picked;
  for (JsonValue& item : *items) {
    auto* object = std::get_if<JsonObject>(&item.data);
    if (object == nullptr || !is_path_element_of(*object, K)) continue;
    mark_element_kind(*object, K);
    picked.push_back(std::move(item));
  }
  return json_backed(JsonValue{std::move(picked)});
}

template StoredCell cypher_path_elements<PathElementKind::Node>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_path_elements<PathElementKind::Relationship>(sqlite3_context*, FunctionArgs);

}  // namespace zarn::types::sql_functions
