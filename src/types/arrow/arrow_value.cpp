/*
 * Converts one element of a validated Arrow array into a stored cell. arrow_value_to_sql handles
 * nulls and scalars itself, passes lists through arrow_typed_list to the list codec, and writes
 * structs and maps as JSON behind a tag byte. Values inside a struct or map go through arrow_json,
 * which calls itself for nested ones and is stricter than the top level: it refuses binaries,
 * non-finite floats and UInt64 values above the signed range. Failures are thrown, so no partial
 * cell comes back.
 */
#include "types/arrow/arrow_value.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "types/json_value.h"
#include "types/list_codec.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"

namespace zarn::types::arrow {
namespace {

// The largest int64_t, held unsigned so that it compares directly with a UInt64 element.
constexpr std::uint64_t kMaxArrowBindInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// UInt64 is left out because it alone can exceed int64_t; the types listed widen without loss.
bool is_arrow_integer_below_uint64(ArrowTypeId id) {
  return id == ArrowTypeId::Int8 || id == ArrowTypeId::Int16 || id == ArrowTypeId::Int32 || id == ArrowTypeId::Int64 || id == ArrowTypeId::UInt8 ||
         id == ArrowTypeId::UInt16 || id == ArrowTypeId::UInt32;
}

// REQUIRES: an integer type other than UInt64.
std::int64_t arrow_integer(const ArrowArrayData& a, std::uint64_t i) {
  // T must match the stored type, since value scales both the position and the byte count by
  // sizeof(T), and its sign decides the result: the byte 0xFF is -1 as Int8 and 255 as UInt8. The
  // default is Int64.
  switch (a.type.id) {
    case ArrowTypeId::Int8: return a.value<std::int8_t>(i);
    case ArrowTypeId::Int16: return a.value<std::int16_t>(i);
    case ArrowTypeId::Int32: return a.value<std::int32_t>(i);
    case ArrowTypeId::UInt8: return a.value<std::uint8_t>(i);
    case ArrowTypeId::UInt16: return a.value<std::uint16_t>(i);
    case ArrowTypeId::UInt32: return a.value<std::uint32_t>(i);
    default: return a.value<std::int64_t>(i);
  }
}

// REQUIRES: Float32 or Float64.
double arrow_float(const ArrowArrayData& a, std::uint64_t i) {
  // Widening a float is exact, so a Float32 0.1 arrives as about 0.100000001, not as the double
  // 0.1.
  return a.type.id == ArrowTypeId::Float32 ? static_cast<double>(a.value<float>(i)) : a.value<double>(i);
}

std::string arrow_utf8(const ArrowArrayData& a, std::uint64_t i) {
  const std::string_view text = a.byte_view(i);
  // Array validation covers offsets but not encoding, so the text is tested here. Bad bytes are
  // refused, whereas the column builder replaces them.
  if (!is_utf8(text)) throw message_error(fmt::format("Arrow {} value is not valid UTF-8", a.type.text));
  return std::string(text);
}

std::int64_t checked_arrow_uint64(const ArrowArrayData& a, std::uint64_t i, const char* message) {
  const std::uint64_t v = a.value<std::uint64_t>(i);
  // 2^63 - 1 passes and 2^63 throws. The caller supplies the message, so list items and nested
  // values are reported differently.
  if (v > kMaxArrowBindInteger) throw message_error(message);
  return static_cast<std::int64_t>(v);
}

// Declared early because the struct and map conversions below call it and it calls them.
JsonValue arrow_json(const ArrowArrayData& a, std::uint64_t i);

JsonValue json_object_of_members(std::map<std::string, JsonValue> members) {
  JsonObject object;
  object.members.reserve(members.size());
  // std::map iterates in ascending byte order, which gives the object its sorted keys. The key is
  // copied because map keys are const.
  for (auto& [key, value] : members) object.members.emplace_back(key, std::move(value));
  return JsonValue{std::move(object)};
}

// Element j of a struct array: element offset + j of each member array.
JsonValue arrow_struct_json(const ArrowArrayData& a, std::uint64_t i) {
  std::map<std::string, JsonValue> members;
  // With repeated member names the last one wins. The parent's offset is added here and the
  // child's accessor adds its own: parent offset 2, i = 1 and child offset 3 read slot 6 of the
  // child's buffers.
  for (const auto& child : a.children) members.insert_or_assign(child->name, arrow_json(*child, a.offset + i));
  return json_object_of_members(std::move(members));
}

JsonValue arrow_map_json(const ArrowArrayData& a, std::uint64_t i) {
  // Validation guarantees one child for a non-empty map array but not its shape, so that is tested
  // here.
  const ArrowArrayData& entries = *a.children.at(0);
  if (entries.type.id != ArrowTypeId::Struct) throw message_error("Arrow MapArray entries must be represented as a StructArray");
  if (entries.children.size() != 2) throw message_error("Arrow MapArray entries must contain key and value fields");
  // Key and value are told apart by position; the field names are not consulted.
  const ArrowArrayData& keys = *entries.children[0];
  const ArrowArrayData& values = *entries.children[1];
  std::map<std::string, JsonValue> members;
  const auto [begin, end] = a.range(i);
  for (std::uint64_t e = begin; e < end; ++e) {
    // The members do not know the offset of the entries array, so it is added here: range [4, 6)
    // with entries.offset 1 reads members 5 and 6.
    const std::uint64_t k = entries.offset + e;
    if (keys.is_null(k)) throw message_error("Arrow map keys cannot be null");
    // Tested per entry, so an empty map becomes an empty object whatever its key type.
    if (keys.type.id != ArrowTypeId::Utf8 && keys.type.id != ArrowTypeId::LargeUtf8)
      throw message_error(fmt::format("Arrow map keys for Zarn bind must be strings, got {}", keys.type.text));
    std::string key = arrow_utf8(keys, k);
    // emplace would silently keep the first value of a repeated key, so duplicates are caught
    // before it.
    if (members.count(key)) throw message_error(fmt::format("duplicate Arrow map key for Zarn bind: {}", key));
    members.emplace(std::move(key), arrow_json(values, k));
  }
  return json_object_of_members(std::move(members));
}

JsonValue arrow_json(const ArrowArrayData& a, std::uint64_t i) {
  // Coming before the type tests, this lets a null of an unmapped type through; a non-null one
  // reaches the throw at the end.
  if (a.is_null(i)) return JsonValue{};
  const ArrowTypeId id = a.type.id;
  if (id == ArrowTypeId::Boolean) return JsonValue{a.bit(i)};
  if (is_arrow_integer_below_uint64(id)) return JsonValue{arrow_integer(a, i)};
  if (id == ArrowTypeId::UInt64) return JsonValue{checked_arrow_uint64(a, i, "Arrow UInt64 value exceeds Zarn integer range")};
  if (id == ArrowTypeId::Float32 || id == ArrowTypeId::Float64) {
    const double v = arrow_float(a, i);
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) throw message_error("non-finite Arrow float values cannot be bound inside a map");
    return JsonValue{v};
  }
  if (id == ArrowTypeId::Utf8 || id == ArrowTypeId::LargeUtf8) return JsonValue{arrow_utf8(a, i)};
  if (id == ArrowTypeId::List || id == ArrowTypeId::LargeList) {
    JsonArray items;
    const auto [begin, end] = a.range(i);
    // e is relative to the child's slice, and the child's accessors add its offset. Validation has
    // limited the nesting, which bounds this recursion.
    for (std::uint64_t e = begin; e < end; ++e) items.push_back(arrow_json(*a.children[0], e));
    return JsonValue{std::move(items)};
  }
  if (id == ArrowTypeId::Struct) return arrow_struct_json(a, i);
  if (id == ArrowTypeId::Map) return arrow_map_json(a, i);
  throw message_error(fmt::format("unsupported nested Arrow type for Zarn bind: {}", a.type.text));
}

template <class T, class Read>
std::vector<std::optional<T>> arrow_list_items(const ArrowArrayData& child, std::uint64_t begin, std::uint64_t end,
                                         Read read) {
  std::vector<std::optional<T>> items;
  // Validated offsets do not decrease, so end - begin cannot wrap.
  items.reserve(end - begin);
  for (std::uint64_t e = begin; e < end; ++e) {
    // read runs for non-null items only, so its range and UTF-8 checks do not trip over bytes left
    // behind a null.
    if (child.is_null(e)) items.emplace_back();
    else items.emplace_back(read(e));
  }
  return items;
}

// The child's type alone picks the item type, so a list of nulls is still typed, and an
// unsupported child type throws even for an empty list. UInt64 items share the int64_t list and
// throw beyond its range, because one list cannot mix integers and doubles.
ListValue arrow_typed_list(const ArrowArrayData& a, std::uint64_t i) {
  const ArrowArrayData& child = *a.children[0];
  const auto [begin, end] = a.range(i);
  const ArrowTypeId id = child.type.id;
  if (id == ArrowTypeId::Boolean)
    return ListValue{arrow_list_items<bool>(child, begin, end, [&](std::uint64_t e) { return child.bit(e); })};
  if (is_arrow_integer_below_uint64(id))
    return ListValue{arrow_list_items<std::int64_t>(child, begin, end, [&](std::uint64_t e) { return arrow_integer(child, e); })};
  if (id == ArrowTypeId::UInt64)
    return ListValue{arrow_list_items<std::int64_t>(child, begin, end, [&](std::uint64_t e) {
      return checked_arrow_uint64(child, e, "Arrow UInt64 list value exceeds Zarn integer range");
    })};
  if (id == ArrowTypeId::Float32 || id == ArrowTypeId::Float64)
    return ListValue{arrow_list_items<double>(child, begin, end, [&](std::uint64_t e) { return arrow_float(child, e); })};
  if (id == ArrowTypeId::Utf8 || id == ArrowTypeId::LargeUtf8)
    return ListValue{arrow_list_items<std::string>(child, begin, end, [&](std::uint64_t e) { return arrow_utf8(child, e); })};
  throw message_error(fmt::format("unsupported Arrow list child type for Zarn bind: {}", child.type.text));
}

CellBlob arrow_map_blob(const JsonValue& object, const char* what) {
  std::string bytes(1, static_cast<char>(kMapTag));
  // arrow_json has already refused non-finite floats, so this is a second barrier.
  if (!write_json(bytes, object)) throw message_error(fmt::format("failed to encode Arrow {} as JSON: non-finite number", what));
  return CellBlob{std::move(bytes)};
}

}  // namespace

StoredCell arrow_value_to_sql(const ArrowArrayData& a, std::uint64_t i) {
  if (a.is_null(i)) return std::monostate{};
  const ArrowTypeId id = a.type.id;
  // The count constructor keeps a zero byte; a string built from the literal "\0" would be empty.
  if (id == ArrowTypeId::Boolean) return CellBlob{std::string(1, a.bit(i) ? '\1' : '\0')};
  if (is_arrow_integer_below_uint64(id)) return arrow_integer(a, i);
  if (id == ArrowTypeId::UInt64) {
    const std::uint64_t v = a.value<std::uint64_t>(i);
    // 2^63 - 1 stays an integer, while 2^63 becomes the double 9223372036854775808.0; larger
    // values may round.
    if (v <= kMaxArrowBindInteger) return static_cast<std::int64_t>(v);
    return static_cast<double>(v);
  }
  if (id == ArrowTypeId::Float32 || id == ArrowTypeId::Float64) return arrow_float(a, i);
  if (id == ArrowTypeId::Binary || id == ArrowTypeId::LargeBinary) {
    // A byte string of the value model: raw bytes would be read by their
    // first byte as some other stored value.
    std::string bytes(1, static_cast<char>(kBytesTag));
    // The view carries its length, so zero bytes survive, and an empty element leaves just the
    // tag.
    bytes.append(a.byte_view(i));
    return CellBlob{std::move(bytes)};
  }
  if (id == ArrowTypeId::Utf8 || id == ArrowTypeId::LargeUtf8) return CellText{arrow_utf8(a, i)};
  if (id == ArrowTypeId::List || id == ArrowTypeId::LargeList) {
    auto encoded = encode_list(arrow_typed_list(a, i));
    // The codec returns its failure as a value; it is rethrown so that callers meet one kind of
    // error.
    if (!encoded) throw message_error(encoded.error().message());
    return CellBlob{std::move(*encoded)};
  }
  if (id == ArrowTypeId::Struct) return arrow_map_blob(arrow_struct_json(a, i), "struct");
  if (id == ArrowTypeId::Map) return arrow_map_blob(arrow_map_json(a, i), "map");
  throw message_error(fmt::format("unsupported Arrow type for Zarn bind: {}", a.type.text));
}

}  // namespace zarn::types::arrow
