#include "types/arrow/arrow_value.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "types/json_value.h"
#include "types/list_codec.h"
#include "types/runtime_values.h"

namespace zarn::types::arrow {
namespace {

using Id = ArrowTypeId;

constexpr std::uint64_t kMaxZarnInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

bool is_signed_or_narrow_integer(Id id) {
  return id == Id::Int8 || id == Id::Int16 || id == Id::Int32 || id == Id::Int64 || id == Id::UInt8 ||
         id == Id::UInt16 || id == Id::UInt32;
}

// REQUIRES: an integer type other than UInt64.
std::int64_t narrow_integer(const ArrowArrayData& a, std::uint64_t i) {
  switch (a.type.id) {
    case Id::Int8: return a.value<std::int8_t>(i);
    case Id::Int16: return a.value<std::int16_t>(i);
    case Id::Int32: return a.value<std::int32_t>(i);
    case Id::UInt8: return a.value<std::uint8_t>(i);
    case Id::UInt16: return a.value<std::uint16_t>(i);
    case Id::UInt32: return a.value<std::uint32_t>(i);
    default: return a.value<std::int64_t>(i);
  }
}

// REQUIRES: Float32 or Float64.
double float_value(const ArrowArrayData& a, std::uint64_t i) {
  return a.type.id == Id::Float32 ? static_cast<double>(a.value<float>(i)) : a.value<double>(i);
}

std::string utf8_value(const ArrowArrayData& a, std::uint64_t i) {
  const std::string_view text = a.byte_view(i);
  if (!is_utf8(text)) throw message_error(fmt::format("Arrow {} value is not valid UTF-8", a.type.text));
  return std::string(text);
}

std::int64_t checked_uint64(const ArrowArrayData& a, std::uint64_t i, const char* message) {
  const std::uint64_t v = a.value<std::uint64_t>(i);
  if (v > kMaxZarnInteger) throw message_error(message);
  return static_cast<std::int64_t>(v);
}

JsonValue json_of(const ArrowArrayData& a, std::uint64_t i);

JsonValue object_of(std::map<std::string, JsonValue> members) {
  JsonObject object;
  object.members.reserve(members.size());
  for (auto& [key, value] : members) object.members.emplace_back(key, std::move(value));
  return JsonValue{std::move(object)};
}

// Element j of a struct array: element offset + j of each member array.
JsonValue struct_json(const ArrowArrayData& a, std::uint64_t i) {
  std::map<std::string, JsonValue> members;
  for (const auto& child : a.children) members.insert_or_assign(child->name, json_of(*child, a.offset + i));
  return object_of(std::move(members));
}

JsonValue map_json(const ArrowArrayData& a, std::uint64_t i) {
  const ArrowArrayData& entries = *a.children.at(0);
  if (entries.type.id != Id::Struct) throw message_error("Arrow MapArray entries must be represented as a StructArray");
  if (entries.children.size() != 2) throw message_error("Arrow MapArray entries must contain key and value fields");
  const ArrowArrayData& keys = *entries.children[0];
  const ArrowArrayData& values = *entries.children[1];
  std::map<std::string, JsonValue> members;
  const auto [begin, end] = a.range(i);
  for (std::uint64_t e = begin; e < end; ++e) {
    const std::uint64_t k = entries.offset + e;
    if (keys.is_null(k)) throw message_error("Arrow map keys cannot be null");
    if (keys.type.id != Id::Utf8 && keys.type.id != Id::LargeUtf8)
      throw message_error(fmt::format("Arrow map keys for Zarn bind must be strings, got {}", keys.type.text));
    std::string key = utf8_value(keys, k);
    if (members.count(key)) throw message_error(fmt::format("duplicate Arrow map key for Zarn bind: {}", key));
    members.emplace(std::move(key), json_of(values, k));
  }
  return object_of(std::move(members));
}

JsonValue json_of(const ArrowArrayData& a, std::uint64_t i) {
  if (a.is_null(i)) return JsonValue{};
  const Id id = a.type.id;
  if (id == Id::Boolean) return JsonValue{a.bit(i)};
  if (is_signed_or_narrow_integer(id)) return JsonValue{narrow_integer(a, i)};
  if (id == Id::UInt64) return JsonValue{checked_uint64(a, i, "Arrow UInt64 value exceeds Zarn integer range")};
  if (id == Id::Float32 || id == Id::Float64) {
    const double v = float_value(a, i);
    if (!std::isfinite(v)) throw message_error("non-finite Arrow float values cannot be bound inside a map");
    return JsonValue{v};
  }
  if (id == Id::Utf8 || id == Id::LargeUtf8) return JsonValue{utf8_value(a, i)};
  if (id == Id::List || id == Id::LargeList) {
    JsonArray items;
    const auto [begin, end] = a.range(i);
    for (std::uint64_t e = begin; e < end; ++e) items.push_back(json_of(*a.children[0], e));
    return JsonValue{std::move(items)};
  }
  if (id == Id::Struct) return struct_json(a, i);
  if (id == Id::Map) return map_json(a, i);
  throw message_error(fmt::format("unsupported nested Arrow type for Zarn bind: {}", a.type.text));
}

template <class T, class Read>
std::vector<std::optional<T>> list_items(const ArrowArrayData& child, std::uint64_t begin, std::uint64_t end,
                                         Read read) {
  std::vector<std::optional<T>> items;
  items.reserve(end - begin);
  for (std::uint64_t e = begin; e < end; ++e) {
    if (child.is_null(e)) items.emplace_back();
    else items.emplace_back(read(e));
  }
  return items;
}

ListValue typed_list(const ArrowArrayData& a, std::uint64_t i) {
  const ArrowArrayData& child = *a.children[0];
  const auto [begin, end] = a.range(i);
  const Id id = child.type.id;
  if (id == Id::Boolean)
    return ListValue{list_items<bool>(child, begin, end, [&](std::uint64_t e) { return child.bit(e); })};
  if (is_signed_or_narrow_integer(id))
    return ListValue{list_items<std::int64_t>(child, begin, end, [&](std::uint64_t e) { return narrow_integer(child, e); })};
  if (id == Id::UInt64)
    return ListValue{list_items<std::int64_t>(child, begin, end, [&](std::uint64_t e) {
      return checked_uint64(child, e, "Arrow UInt64 list value exceeds Zarn integer range");
    })};
  if (id == Id::Float32 || id == Id::Float64)
    return ListValue{list_items<double>(child, begin, end, [&](std::uint64_t e) { return float_value(child, e); })};
  if (id == Id::Utf8 || id == Id::LargeUtf8)
    return ListValue{list_items<std::string>(child, begin, end, [&](std::uint64_t e) { return utf8_value(child, e); })};
  throw message_error(fmt::format("unsupported Arrow list child type for Zarn bind: {}", child.type.text));
}

CellBlob map_blob(const JsonValue& object, const char* what) {
  std::string bytes(1, static_cast<char>(kMapTag));
  if (!write_json(bytes, object)) throw message_error(fmt::format("failed to encode Arrow {} as JSON: non-finite number", what));
  return CellBlob{std::move(bytes)};
}

}  // namespace

StoredCell arrow_value_to_sql(const ArrowArrayData& a, std::uint64_t i) {
  if (a.is_null(i)) return std::monostate{};
  const Id id = a.type.id;
  if (id == Id::Boolean) return CellBlob{std::string(1, a.bit(i) ? '\1' : '\0')};
  if (is_signed_or_narrow_integer(id)) return narrow_integer(a, i);
  if (id == Id::UInt64) {
    const std::uint64_t v = a.value<std::uint64_t>(i);
    if (v <= kMaxZarnInteger) return static_cast<std::int64_t>(v);
    return static_cast<double>(v);
  }
  if (id == Id::Float32 || id == Id::Float64) return float_value(a, i);
  if (id == Id::Binary || id == Id::LargeBinary) return CellBlob{std::string(a.byte_view(i))};
  if (id == Id::Utf8 || id == Id::LargeUtf8) return CellText{utf8_value(a, i)};
  if (id == Id::List || id == Id::LargeList) {
    auto encoded = encode_list(typed_list(a, i));
    if (!encoded) throw message_error(encoded.error().message());
    return CellBlob{std::move(*encoded)};
  }
  if (id == Id::Struct) return map_blob(struct_json(a, i), "struct");
  if (id == Id::Map) return map_blob(map_json(a, i), "map");
  throw message_error(fmt::format("unsupported Arrow type for Zarn bind: {}", a.type.text));
}

}  // namespace zarn::types::arrow
