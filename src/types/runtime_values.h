#pragma once
// Values that exist only while a query runs travel through SQL as blobs with
// tags of their own; the storage codec never writes them and refuses to read
// them as properties.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/json_value.h"

namespace zarn::types {

inline constexpr std::uint8_t kJsonValueTag = 0x03;     // any JSON value
inline constexpr std::uint8_t kMapTag = 0x32;           // JSON object
inline constexpr std::uint8_t kNodeTag = 0x33;          // entity JSON of a node
inline constexpr std::uint8_t kRelationshipTag = 0x34;  // entity JSON of a relationship
inline constexpr std::uint8_t kPathTag = 0x35;          // JSON array of entities in path order
inline constexpr std::uint8_t kNodeRefTag = 0x80;       // decimal node id
inline constexpr std::uint8_t kRelationshipRefTag = 0x81;
inline constexpr std::uint8_t kPathRefTag = 0x82;       // decimal number, optionally ':' and more
inline constexpr std::uint8_t kNanTag = 0x83;           // the float NaN; later bytes ignored

// Tags followed by UTF-8 JSON text: 3 and 50..53.
constexpr bool is_runtime_json_tag(std::uint8_t tag) noexcept {
  return tag == kJsonValueTag || (tag >= kMapTag && tag <= kPathTag);
}

// Without leading and trailing space, tab, line feed and carriage return.
std::string_view trim_json_whitespace(std::string_view text) noexcept;

// The id of an entity object: its integer "identity", else its integer "id".
std::optional<std::int64_t> entity_id(const JsonValue& value);

// The id when value is an object whose "__zarn$type" is "node" (resp.
// "relationship") and whose id is an integer; nothing otherwise.
std::optional<std::int64_t> node_id_from_entity_json(const JsonValue& value);
std::optional<std::int64_t> relationship_id_from_entity_json(const JsonValue& value);

// The number of relationships when value is a JSON array of a path's
// entities: a node object, then relationship and node objects alternating
// (a node has "labels", a relationship "type", each an integer identity),
// none marked with its kind. Nothing for any other value: a list holding
// nodes and relationships (each marked, as entities held in a list are) is
// no path, and a path held in a list keeps its entities unmarked.
std::optional<std::int64_t> path_json_length(const JsonValue& value);

// Marks the JSON of a node or relationship payload (tag 51 or 52) with its
// kind, so that it stays the entity inside a list or map. The JSON of any
// other tag is left as it is (a path's elements are told apart by their
// "labels" and "type" members).
void mark_payload_entity(std::uint8_t tag, JsonValue& json);

// Removes every "__zarn$type" member, in objects at any depth; an object
// standing for a temporal value becomes its text (types/temporal/temporal_json.h),
// NaN becomes null.
void remove_type_markers(JsonValue& value);

// Runtime JSON text as the host sees it: when it holds the marker, parsed,
// rid of the markers (remove_type_markers) and written back compactly (keys
// in order); otherwise unchanged. Nothing when the text does not parse.
std::optional<std::string> host_json_text(std::string text);

// The parsed value, or throws EngineError (Sqlite) "native varlen JSON encoding
// failed: {reader's message}" (used where a runtime JSON blob is built from
// text that must parse first).
JsonValue native_varlen_json_error(Expected<JsonValue, std::string>&& parsed);

}  // namespace zarn::types
