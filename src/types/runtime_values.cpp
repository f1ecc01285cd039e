/*
 * Inspects and rewrites the parsed JSON that stands for nodes, relationships and paths during a
 * query. The type marker ties the functions together: mark_payload_entity adds it, the typed id
 * lookups demand it, path_json_length refuses it, and host_json_text strips it before the text
 * goes to the host. Lookups answer a value of the wrong shape with an empty optional, so callers
 * can probe with them.
 */
#include "types/runtime_values.h"

#include <algorithm>
#include <cmath>

#include "base/engine_error.h"
#include "types/temporal/temporal_json.h"

namespace zarn::types {

namespace {
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An object with an id but no marker, such as an element of a path, gives nothing.
std::optional<std::int64_t> typed_entity_id(const JsonValue& value, std::string_view kind) {
  const auto* object = std::get_if<JsonObject>(&value.data);
  if (object == nullptr) return std::nullopt;
  const JsonValue* marker = object->find(kTypeMarkerKey);
  const auto* text = marker != nullptr ? std::get_if<std::string>(&marker->data) : nullptr;
  if (text == nullptr || *text != kind) return std::nullopt;
  return entity_id(value);
}
}  // namespace

std::string_view trim_json_whitespace(std::string_view text) noexcept {
  while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_json_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> entity_id(const JsonValue& value) {
  const auto* object = std::get_if<JsonObject>(&value.data);
  if (object == nullptr) return std::nullopt;
  const JsonValue* id = object->find("identity");
  // "id" counts only when "identity" is absent; an "identity" that is not an integer gives
  // nothing, even beside a usable "id".
  if (id == nullptr) id = object->find("id");
  if (id == nullptr) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&id->data)) return *i;
  return std::nullopt;
}

std::optional<std::int64_t> node_id_from_entity_json(const JsonValue& value) {
  return typed_entity_id(value, "node");
}

std::optional<std::int64_t> relationship_id_from_entity_json(const JsonValue& value) {
  return typed_entity_id(value, "relationship");
}

std::optional<std::int64_t> path_json_length(const JsonValue& value) {
  const auto* array = std::get_if<JsonArray>(&value.data);
  // A path of n relationships has n + 1 nodes, so its size is odd. This also rejects the empty
  // array, while a single node passes with length 0.
  if (array == nullptr || array->size() % 2 == 0) return std::nullopt;
  for (std::size_t i = 0; i < array->size(); ++i) {
    const auto* object = std::get_if<JsonObject>(&(*array)[i].data);
    if (object == nullptr || !entity_id((*array)[i]) || object->find(kTypeMarkerKey) != nullptr) return std::nullopt;
    if (object->find(i % 2 == 0 ? "labels" : "type") == nullptr) return std::nullopt;
  }
  // The division drops the extra node: 5 entities give 2 relationships.
  return static_cast<std::int64_t>(array->size() / 2);
}

void mark_payload_entity(std::uint8_t tag, JsonValue& json) {
  auto* object = std::get_if<JsonObject>(&json.data);
  // An object that already has the marker is left alone, so a second call adds no duplicate.
  if ((tag != kNodeTag && tag != kRelationshipTag) || object == nullptr || object->find(kTypeMarkerKey) != nullptr) {
    return;
  }
  auto& members = object->members;  // kept in key order
  const auto at = std::lower_bound(members.begin(), members.end(), kTypeMarkerKey,
                                   [](const JsonMember& m, std::string_view key) { return m.first < key; });
  members.insert(at, JsonMember(std::string(kTypeMarkerKey), JsonValue{std::string(tag == kNodeTag ? "node" : "relationship")}));
}

void remove_type_markers(JsonValue& value) {
  // Iterative: the walk must not depend on the document's depth.
  std::vector<JsonValue*> pending{&value};
  while (!pending.empty()) {
    JsonValue* v = pending.back();
    pending.pop_back();
    if (auto* array = std::get_if<JsonArray>(&v->data)) {
      for (auto& item : *array) pending.push_back(&item);
    } else if (const auto* d = std::get_if<double>(&v->data); d != nullptr && std::isnan(*d)) {
      v->data = std::monostate{};  // the host's JSON has no NaN
    } else if (auto temporal = temporal_blob_of_json(*v)) {
      // Drops the blob's leading tag byte and keeps the text. This branch must precede the plain
      // object one, which would leave the value an object.
      v->data = temporal->substr(1);
    } else if (auto* object = std::get_if<JsonObject>(&v->data)) {
      // Erasing shifts later members, so it must come before pointers to them are queued. The
      // vector is not resized afterwards, which keeps those pointers valid.
      std::erase_if(object->members, [](const JsonMember& m) { return m.first == kTypeMarkerKey; });
      for (auto& member : object->members) pending.push_back(&member.second);
    }
  }
}

std::optional<std::string> host_json_text(std::string text) {
  // Text without the marker is returned even if it is not valid JSON. A match inside an ordinary
  // string merely costs a parse and a rewrite.
  if (text.find(kTypeMarkerKey) == std::string::npos) return text;
  auto json = parse_json(text);
  if (!json) return std::nullopt;
  remove_type_markers(*json);
  std::string rewritten;
  if (!write_json(rewritten, *json, NonFiniteJson::Overflow)) return std::nullopt;
  return rewritten;
}

JsonValue native_varlen_json_error(Expected<JsonValue, std::string>&& parsed) {
  if (!parsed) throw sqlite_error(/*SQLITE_ERROR*/ 1, "native varlen JSON encoding failed: " + parsed.error());
  return std::move(*parsed);
}

}  // namespace zarn::types
