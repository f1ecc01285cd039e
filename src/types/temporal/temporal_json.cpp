/*
 * Carries temporal values through JSON as a two-member object holding a kind name and a text.
 * Writing turns the blob's tag byte into the kind name; reading maps the name back to a tag,
 * parses the text and formats it again, so the resulting blob is canonical. Input that does not
 * fit yields nothing rather than an error, and the caller can go on treating it as ordinary JSON.
 */
#include "types/temporal/temporal_json.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/engine_error.h"
#include "types/runtime_values.h"
#include "types/temporal/temporal_text.h"
#include "types/value_text.h"

namespace zarn::types {

namespace {

// Kind names in tag order (0x10 ... 0x15).
constexpr std::array<std::string_view, 6> kJsonKindNames = {"date", "localtime", "time",
                                                         "localdatetime", "datetime", "duration"};

constexpr std::string_view kTemporalTextKey = "value";

std::optional<std::uint8_t> tag_of_json_kind(std::string_view name) {
  for (std::size_t i = 0; i < kJsonKindNames.size(); ++i) {
    if (kJsonKindNames[i] == name) return static_cast<std::uint8_t>(kDateTag + i);
  }
  return std::nullopt;
}

// The text points into the JsonValue that was examined, which must outlive this struct.
struct MarkedTemporal {
  std::uint8_t tag;
  const std::string* text;
};

std::optional<MarkedTemporal> marked_temporal(const JsonValue& value) {
  const auto* object = std::get_if<JsonObject>(&value.data);
  // Exactly two members are required, so a map with the marker and an additional key remains a
  // plain map.
  if (object == nullptr || object->members.size() != 2) return std::nullopt;
  const JsonValue* kind = object->find(kTypeMarkerKey);
  const JsonValue* text = object->find(kTemporalTextKey);
  if (kind == nullptr || text == nullptr) return std::nullopt;
  const auto* kind_name = std::get_if<std::string>(&kind->data);
  const auto* text_value = std::get_if<std::string>(&text->data);
  if (kind_name == nullptr || text_value == nullptr) return std::nullopt;
  const std::optional<std::uint8_t> tag = tag_of_json_kind(*kind_name);
  if (!tag) return std::nullopt;
  return MarkedTemporal{*tag, text_value};
}

}  // namespace

void append_temporal_json_object(std::string_view temporal_blob, std::string& out) {
  const auto tag = static_cast<std::uint8_t>(temporal_blob.front());
  out += "{\"";
  out += kTypeMarkerKey;
  out += "\":\"";
  // The tag indexes the table without a check, so the blob must be non-empty and its tag within
  // 0x10..0x15; 0x12 selects "time".
  out += kJsonKindNames[tag - kDateTag];
  out += "\",\"";
  out += kTemporalTextKey;
  out += "\":";
  write_json_string(out, temporal_blob.substr(1));
  out += '}';
}

std::optional<std::string> temporal_blob_of_json(const JsonValue& value) {
  const std::optional<MarkedTemporal> marked = marked_temporal(value);
  if (!marked) return std::nullopt;
  try {
    // Formatting the parsed value again makes equal values give equal blobs: a local time with
    // zero seconds and fraction is stored as "HH:MM".
    return temporal_storage_blob(marked->tag, format_temporal(parse_temporal(marked->tag, *marked->text)));
  } catch (const EngineError&) {
    return std::nullopt;
  }
}

std::optional<std::string> temporal_blob_of_json_text(std::string_view json_text) {
  // Compact JSON writers (ours and SQLite's) keep the marker first, so text
  // without this start is never parsed: lists of nodes stay cheap.
  constexpr std::string_view kStart = "{\"__zarn$type\":\"";
  // The literal start must match what append_temporal_json_object writes through kTypeMarkerKey,
  // so the two have to change together.
  if (!json_text.starts_with(kStart)) return std::nullopt;
  const std::string_view kind = json_text.substr(kStart.size());
  // The closing quote must follow the name, because "date" is also a prefix of "datetime".
  if (!std::any_of(kJsonKindNames.begin(), kJsonKindNames.end(), [&](std::string_view name) {
        return kind.starts_with(name) && kind.substr(name.size()).starts_with("\"");
      })) {
    return std::nullopt;
  }
  const auto json = parse_json(json_text);
  if (!json) return std::nullopt;
  return temporal_blob_of_json(*json);
}

}  // namespace zarn::types
