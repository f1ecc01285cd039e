/*
 * Turns one SQLite cell into a byte string that can be compared byte by byte. Each value writes
 * its sort class first, which decides between kinds, and then a payload that decides within the
 * kind. Plain cells are written directly, while blobs are routed by their tag byte to the JSON
 * writer, the typed-list writer or PropertyKeyWriter. The writers append to one shared string and
 * call each other for nested values, so the same content should give the same bytes whichever
 * route it takes. A failure can leave a partial key behind, which cypher_sort_key drops with its
 * local string.
 */
#include "types/cypher_sort_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/utf8.h"
#include "types/byte_io.h"
#include "types/list_codec.h"
#include "types/overload.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/sort_key_blocks.h"
#include "types/spatial_codec.h"
#include "types/temporal/temporal_codec.h"
#include "types/temporal/temporal_json.h"
#include "types/value_limits.h"

namespace zarn::types {

namespace {

using Failure = std::optional<ValueCodecError>;

// One above the 0x40 written for vectors, so within the class Other byte strings order after
// vectors.
constexpr std::uint8_t kBytesSubTag = 65;

// NaN has no place among the numbers, so it is tested first and gets a class of its own without a
// payload.
void append_number(std::string& key, double value) {
  if (std::isnan(value)) return append_sort_class(key, SortClass::NaN);
  append_sort_class(key, SortClass::Number);
  append_sort_float(key, value);
}

// Integers share the class of floats, so the two kinds order among each other, but they go through
// append_sort_int rather than being cast to double here.
void append_int_number(std::string& key, std::int64_t value) {
  append_sort_class(key, SortClass::Number);
  append_sort_int(key, value);
}

// The sub-tag keeps the kinds that share the class Other apart: values of different kinds are
// decided by it before their payloads are compared.
void append_other(std::string& key, std::uint8_t sub_tag) {
  append_sort_class(key, SortClass::Other);
  key.push_back(static_cast<char>(sub_tag));
}

// The id is the whole payload, so two copies of an entity with different properties get equal
// keys.
void append_entity(std::string& key, SortClass c, std::int64_t id) {
  append_sort_class(key, c);
  append_sort_int(key, id);
}

// Writes the count, then all names, then all values: {a: 1, b: 2} gives 2, a, b, key of 1, key of
// 2. Maps of different size are thus decided by the count, and maps with different names before
// any value is looked at. The count also makes an end marker unnecessary.
void append_map_key(std::string& key, const JsonObject& object) {
  append_sort_class(key, SortClass::Map);
  append_sort_u64(key, object.members.size());
  for (const auto& [name, _] : object.members) append_sort_escaped(key, name);
  for (const auto& [_, value] : object.members) append_json_sort_key(key, value);
}

// Anything but an array goes back to append_json_sort_key. That function calls here only for
// arrays, so the two cannot bounce a value between them forever.
void append_path_key(std::string& key, const JsonValue& json) {
  const auto* elements = std::get_if<JsonArray>(&json.data);
  if (elements == nullptr) return append_json_sort_key(key, json);
  append_sort_class(key, SortClass::Path);
  for (const auto& element : *elements) {
    const auto* object = std::get_if<JsonObject>(&element.data);
    const bool has_identity = object != nullptr && object->find("identity") != nullptr;
    // Labels are tested before type, so an object with an identity and both members counts as a
    // node. An entity whose id cannot be read is keyed with id 0.
    if (has_identity && object->find("labels") != nullptr)
      append_entity(key, SortClass::Node, entity_id(element).value_or(0));
    else if (has_identity && object->find("type") != nullptr)
      append_entity(key, SortClass::Relationship, entity_id(element).value_or(0));
    else
      append_json_sort_key(key, element);
  }
  // Closes the path, whose length is not written in front, so that whatever follows it in an
  // enclosing key is not taken for another element.
  key.push_back(kSortListEnd);
}

// UTF-8 is checked before parsing so that bad bytes are reported as Utf8ReadError and not as a
// JSON syntax message.
Expected<JsonValue, ValueCodecError> read_runtime_json(std::string_view text) {
  if (auto bad = check_utf8(text)) return unexpected(ValueCodecError{Utf8ReadError{bad->message()}});
  auto json = parse_json(text);
  if (!json) return unexpected(ValueCodecError{JsonReadError{std::move(json.error())}});
  return std::move(*json);
}

// References: the id before the first ':' when it reads as an integer, else
// the escaped payload.
void append_reference(std::string& key, SortClass c, std::string_view rest) {
  append_sort_class(key, c);
  if (is_utf8(rest)) {
    // Without a colon find returns npos and the whole payload is tried as the id.
    const std::string_view id_text = rest.substr(0, rest.find(':'));
    std::int64_t id;
    const auto r = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    // The number must fill the whole text: "12:abc" gives id 12, while "12x:abc" stops early and
    // an id beyond 64 bits sets an error code. Both then fall through to the escaped payload.
    if (r.ec == std::errc() && r.ptr == id_text.data() + id_text.size() && !id_text.empty()) {
      append_sort_int(key, id);
      return;
    }
  }
  append_sort_escaped(key, rest);
}

// Appends the key of a decoded property value, recursing through lists. It holds a reference, so
// the string must outlive the writer, and it does not undo what it wrote before a failure.
class PropertyKeyWriter {
 public:
  explicit PropertyKeyWriter(std::string& key) : key_(key) {}

  // The depth is the number of lists around the value. It grows only in the ListValue arm, so an
  // outermost list is checked at depth 1.
  Failure value(const PropertyValue& v, std::size_t depth) {
    return std::visit(
        Overload{
            [&](std::monostate) -> Failure { return put(SortClass::Null); },
            [&](bool b) -> Failure {
              append_sort_class(key_, SortClass::Bool);
              key_.push_back(b ? '\x01' : '\x00');
              return std::nullopt;
            },
            [&](std::int64_t i) -> Failure {
              append_int_number(key_, i);
              return std::nullopt;
            },
            [&](double d) -> Failure {
              append_number(key_, d);
              return std::nullopt;
            },
            [&](const std::string& s) -> Failure {
              append_sort_class(key_, SortClass::String);
              append_sort_escaped(key_, s);
              return std::nullopt;
            },
            [&](const TemporalValueType auto& t) -> Failure {
              append_temporal_sort_key(&t, key_);
              return std::nullopt;
            },
            [&](const PointValue& p) { return geojson(kPointTag, point_geojson(p)); },
            [&](const GeometryValue& g) { return geojson(kGeometryTag, geometry_geojson(g.shape)); },
            [&](const GeographyValue& g) { return geojson(kGeographyTag, geography_geojson(g.shape)); },
            [&](const Box<ListValue>& l) { return list(*l, depth + 1); },
            [&](const VectorValue& v) -> Failure {
              append_other(key_, 0x40);
              // The size comes before the components, so vectors of different length are decided
              // by it and no end marker is needed.
              append_sort_u64(key_, v.size());
              std::visit(
                  [&](const auto& items) {
                    for (auto item : items) {
                      // Decided at compile time for the vector's element type: floating components
                      // are widened to double, integer ones keep the integer path.
                      if constexpr (std::is_floating_point_v<decltype(item)>)
                        append_number(key_, static_cast<double>(item));
                      else
                        append_int_number(key_, item);
                    }
                  },
                  v.values);
              return std::nullopt;
            },
            [&](const BytesValue& b) -> Failure {
              append_other(key_, kBytesSubTag);
              append_sort_escaped(key_, b.bytes);
              return std::nullopt;
            },
        },
        v.data);
  }

 private:
  Failure put(SortClass c) {
    append_sort_class(key_, c);
    return std::nullopt;
  }

  Failure geojson(std::uint8_t sub_tag, Expected<std::string, EncodeError>&& text) {
    // The conversion error is returned before anything is appended for this value.
    if (!text) return ValueCodecError{std::move(text.error())};
    append_other(key_, sub_tag);
    append_sort_escaped(key_, *text);
    return std::nullopt;
  }

  template <class T, class Each>
  void optional_items(const std::vector<std::optional<T>>& items, Each each) {
    // A missing item writes the same class as a null in a generic list, so the list form does not
    // change the key.
    for (const auto& item : items) {
      if (item)
        each(*item);
      else
        append_sort_class(key_, SortClass::Null);
    }
  }

  Failure list(const ListValue& l, std::size_t depth) {
    // Checked before the list writes anything or visits its items, which bounds the recursion for
    // deeply nested input. A list at exactly kMaxValueNesting is still accepted.
    if (depth > kMaxValueNesting)
      return ValueCodecError{EncodeError::of(
          EncodeError::Kind::InvalidList, fmt::format("list nesting exceeds {} levels", kMaxValueNesting))};
    append_sort_class(key_, SortClass::List);
    Failure failure = std::visit(
        Overload{
            [&](const ListValue::Generic& items) -> Failure {
              // Items get the unchanged depth, because value() adds one itself when an item is a
              // list. The first failing item ends the walk.
              for (const auto& item : items)
                if (auto e = value(item, depth)) return e;
              return std::nullopt;
            },
            [&](const ListValue::Strings& items) -> Failure {
              optional_items(items, [&](const std::string& s) {
                append_sort_class(key_, SortClass::String);
                append_sort_escaped(key_, s);
              });
              return std::nullopt;
            },
            [&](const ListValue::Bools& items) -> Failure {
              optional_items(items, [&](bool b) {
                append_sort_class(key_, SortClass::Bool);
                key_.push_back(b ? '\x01' : '\x00');
              });
              return std::nullopt;
            },
            [&](const ListValue::Ints& items) -> Failure {
              optional_items(items, [&](std::int64_t i) { append_int_number(key_, i); });
              return std::nullopt;
            },
            [&](const ListValue::Floats& items) -> Failure {
              optional_items(items, [&](double d) { append_number(key_, d); });
              return std::nullopt;
            },
        },
        l.items);
    if (failure) return failure;
    // Without the end marker [[1], 2] and [[1, 2]] would write the same bytes: two list classes,
    // then 1 and 2.
    key_.push_back(kSortListEnd);
    return std::nullopt;
  }

  std::string& key_;
};

// The key of a typed-list blob, with the checks and errors of its decoder.
std::optional<CodecError> append_typed_list_key(std::string& key, std::string_view blob) {
  // The blob must not be empty; append_blob_key handles that case before it gets here.
  const auto tag = static_cast<std::uint8_t>(blob[0]);
  auto header = typed_list_header(blob, tag == kBoolListTag ? 1 : 8);
  if (!header) return std::move(header.error());
  // All checks come before the first append, so an error leaves the contents of key unchanged.
  if (!header->trailing.empty()) {
    const char* name = tag == kBoolListTag ? "BoolList" : tag == kInt64ListTag ? "Int64List" : "Float64List";
    return CodecError::of(CodecError::Kind::NonCanonical, fmt::format("trailing bytes after {}", name));
  }
  // Bits are counted from the low end of each byte: item 10 is bit 2 of byte 1.
  const auto bit = [](std::string_view bitmap, std::size_t i) {
    return (static_cast<unsigned char>(bitmap[i / 8]) >> (i % 8)) & 1;
  };
  // Two bytes for the list class and end marker, plus an allowance per item: three booleans
  // reserve 8 bytes, three numbers 38. The count is widened first so that the product is computed
  // in size_t.
  key.reserve(key.size() + 2 + std::size_t{header->count} * (tag == kBoolListTag ? 2 : 12));
  append_sort_class(key, SortClass::List);
  for (std::size_t i = 0; i < header->count; ++i) {
    // A list without a validity bitmap has no nulls. For a clear bit the value slot is not read.
    if (header->validity && !bit(*header->validity, i)) {
      append_sort_class(key, SortClass::Null);
    } else if (tag == kBoolListTag) {
      append_sort_class(key, SortClass::Bool);
      key.push_back(bit(header->values, i) ? '\x01' : '\x00');
    } else if (tag == kInt64ListTag) {
      // The values need no alignment within the blob, since load_le copies the bytes.
      append_int_number(key, load_le<std::int64_t>(header->values.data() + 8 * i));
    } else {
      append_number(key, load_le<double>(header->values.data() + 8 * i));
    }
  }
  // The same marker as in PropertyKeyWriter::list, so a list keyed from its bytes matches the
  // decoded one.
  key.push_back(kSortListEnd);
  return std::nullopt;
}

// Runtime tags are handled in the switch and report their own JSON or UTF-8 errors. Other tags are
// tried as stored values, and only when that reading fails is the whole blob tried as JSON text.
Failure append_blob_key(std::string& key, std::string_view blob) {
  // Reading the tag below needs at least one byte, so the empty blob gets its own key here,
  // without a sub-tag.
  if (blob.empty()) {
    append_sort_class(key, SortClass::Other);
    append_sort_escaped(key, {});
    return std::nullopt;
  }
  const auto tag = static_cast<std::uint8_t>(blob[0]);
  const std::string_view rest = blob.substr(1);
  switch (tag) {
    case kJsonValueTag:
    case kMapTag: {  // a map key for objects, the JSON value key for anything else
      auto json = read_runtime_json(rest);
      if (!json) return std::move(json.error());
      append_json_sort_key(key, *json);
      return std::nullopt;
    }
    case kNodeTag:
    case kRelationshipTag: {
      auto json = read_runtime_json(rest);
      if (!json) return std::move(json.error());
      append_entity(key, tag == kNodeTag ? SortClass::Node : SortClass::Relationship,
                    entity_id(*json).value_or(0));
      return std::nullopt;
    }
    case kPathTag: {
      auto json = read_runtime_json(rest);
      if (!json) return std::move(json.error());
      append_path_key(key, *json);
      return std::nullopt;
    }
    case kNodeRefTag: append_reference(key, SortClass::Node, rest); return std::nullopt;
    case kRelationshipRefTag: append_reference(key, SortClass::Relationship, rest); return std::nullopt;
    case kPathRefTag: append_reference(key, SortClass::Path, rest); return std::nullopt;
    case kNanTag: append_sort_class(key, SortClass::NaN); return std::nullopt;
    default: break;
  }
  // Remembered so that the key can be cut back to this length before the JSON fallback writes to
  // it.
  const std::size_t start = key.size();
  std::optional<CodecError> failure;
  if (tag == kBoolListTag || tag == kInt64ListTag || tag == kFloat64ListTag) {
    failure = append_typed_list_key(key, blob);  // straight from the bytes: no list is built
    if (!failure) return std::nullopt;
    key.resize(start);
  } else {
    auto value = decode_property_blob(blob);
    // Once the blob decodes, the result is final: an error from the key writer is returned without
    // trying JSON.
    if (value) return append_property_sort_key(key, *value);
    failure = std::move(value.error());
  }
  // Not a value: JSON written by other means still orders as JSON.
  if (is_utf8(blob)) {
    if (auto json = parse_json(blob)) {
      append_json_sort_key(key, *json);
      return std::nullopt;
    }
  }
  // Reports why the blob was not a stored value, not why it failed as JSON.
  return ValueCodecError{std::move(*failure)};
}

}  // namespace

// Special readings come before the plain ones: temporal objects first, then paths among arrays and
// entities among objects. This gives a date inside a JSON list the key of a stored date instead of
// that of a map.
void append_json_sort_key(std::string& key, const JsonValue& value) {
  if (const auto temporal = temporal_blob_of_json(value)) {
    // Validated when read from the object, so it decodes.
    if (auto decoded = decode_property_blob(*temporal)) {
      (void)append_property_sort_key(key, *decoded);
      return;
    }
  }
  std::visit(Overload{
                 [&](std::monostate) { append_sort_class(key, SortClass::Null); },
                 [&](bool b) {
                   append_sort_class(key, SortClass::Bool);
                   key.push_back(b ? '\x01' : '\x00');
                 },
                 [&](std::int64_t i) { append_int_number(key, i); },
                 [&](std::uint64_t u) { append_number(key, static_cast<double>(u)); },
                 [&](double d) { append_number(key, d); },
                 [&](const std::string& s) {
                   append_sort_class(key, SortClass::String);
                   append_sort_escaped(key, s);
                 },
                 [&](const JsonArray& items) {
                   // A path held in a list is the path, whichever form carried it.
                   if (path_json_length(value)) return append_path_key(key, value);
                   // Items recurse through this function, so temporals, paths and entities are
                   // recognised at each level.
                   append_sort_class(key, SortClass::List);
                   for (const auto& item : items) append_json_sort_key(key, item);
                   key.push_back(kSortListEnd);
                 },
                 [&](const JsonObject& object) {
                   // A node or relationship held in a list or map is the entity.
                   if (const auto id = node_id_from_entity_json(value)) return append_entity(key, SortClass::Node, *id);
                   // Reached only when the object did not read as a node; one that is neither is
                   // keyed as a map.
                   if (const auto id = relationship_id_from_entity_json(value)) {
                     return append_entity(key, SortClass::Relationship, *id);
                   }
                   append_map_key(key, object);
                 },
             },
             value.data);
}

// On failure key may hold part of the value, for example the first items of a list, so callers
// must discard it or cut it back.
std::optional<ValueCodecError> append_property_sort_key(std::string& key, const PropertyValue& value) {
  return PropertyKeyWriter(key).value(value, 0);
}

// The storage class picks the route. Text is always a string here and is never parsed; only blobs
// carry tags.
Expected<std::string, ValueCodecError> cypher_sort_key(const StoredCellRef& cell) {
  std::string key;
  const Failure failure = std::visit(
      Overload{
          [&](std::monostate) -> Failure {
            key.reserve(12);
            append_sort_class(key, SortClass::Null);
            return std::nullopt;
          },
          [&](std::int64_t i) -> Failure {
            key.reserve(12);
            append_int_number(key, i);
            return std::nullopt;
          },
          [&](double d) -> Failure {
            key.reserve(12);
            append_number(key, d);
            return std::nullopt;
          },
          [&](CellTextRef t) -> Failure {
            key.reserve(2 * t.bytes.size() + 2);
            append_sort_class(key, SortClass::String);
            append_sort_escaped(key, t.bytes);
            return std::nullopt;
          },
          [&](CellBlobRef b) -> Failure {
            // Keys from blobs vary in size, so the first reservation is kept within bounds: 3
            // bytes reserve 16, 40 reserve 80 and 1000 reserve 128. Longer keys still grow as
            // needed.
            key.reserve(std::clamp<std::size_t>(2 * b.bytes.size(), 16, 128));
            return append_blob_key(key, b.bytes);
          },
      },
      cell);
  if (failure) return unexpected(std::move(*failure));
  return key;
}

}  // namespace zarn::types
