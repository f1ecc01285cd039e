/*
 * Converts property lists to and from a blob whose first byte is a tag. Generic and string lists
 * carry JSON text after the tag; bool, integer and float lists carry counts, an optional validity
 * bitmap and packed little-endian values. encode_list and decode_list choose the form, and
 * typed_list_header works out where the parts of a packed blob lie. Elements of generic lists pass
 * through append_element and element_from_json, which recurse for nested lists and carry a depth
 * checked against kMaxValueNesting.
 */
#include "types/list_codec.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "types/byte_io.h"
#include "types/float_text.h"
#include "types/number_text.h"
#include "types/overload.h"
#include "types/temporal/temporal_codec.h"
#include "types/temporal/temporal_json.h"
#include "types/value_limits.h"

namespace zarn::types {

namespace {

constexpr const char* kNotJsonCompatible =
    "generic JSON-backed lists only support JSON-compatible property values";

EncodeError list_error(std::string detail) {
  return EncodeError::of(EncodeError::Kind::InvalidList, std::move(detail));
}
EncodeError non_finite(const char* detail) {
  return EncodeError::of(EncodeError::Kind::NonCanonicalValue, detail);
}
EncodeError too_deep() {
  return list_error(fmt::format("list nesting exceeds {} levels", kMaxValueNesting));
}

// Bits count from the lowest of each byte, matching append_bitmap: element 10 is bit 2 of byte 1.
bool bit(std::string_view bitmap, std::size_t i) {
  return (static_cast<unsigned char>(bitmap[i / 8]) >> (i % 8)) & 1;
}

// ---- JSON forms ----

std::optional<EncodeError> append_element(std::string& out, const PropertyValue& value,
                                          std::size_t depth);

// Handles separators and nulls, so write sees only present values. It has no way to report
// failure, so a caller must check its items beforehand.
template <class T, class Write>
void append_optional_items(std::string& out, const std::vector<std::optional<T>>& items,
                           Write write) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    if (items[i])
      write(*items[i]);
    else
      out.append("null");
  }
  out.push_back(']');
}

// depth is the level of this list itself, with the outermost at 1. On an error out keeps the text
// appended so far, so the caller has to drop it.
std::optional<EncodeError> append_list_json(std::string& out, const ListValue& list,
                                            std::size_t depth) {
  if (depth > kMaxValueNesting) return too_deep();
  return std::visit(
      Overload{
          [&](const ListValue::Generic& items) -> std::optional<EncodeError> {
            out.push_back('[');
            for (std::size_t i = 0; i < items.size(); ++i) {
              if (i) out.push_back(',');
              // Passes this list's own depth; append_element adds one when the item is itself a
              // list.
              if (auto e = append_element(out, items[i], depth)) return e;
            }
            out.push_back(']');
            return std::nullopt;
          },
          [&](const ListValue::Strings& items) -> std::optional<EncodeError> {
            append_optional_items(out, items,
                                  [&](const std::string& s) { append_json_writer_string(out, s); });
            return std::nullopt;
          },
          [&](const ListValue::Bools& items) -> std::optional<EncodeError> {
            append_optional_items(out, items, [&](bool b) { out.append(b ? "true" : "false"); });
            return std::nullopt;
          },
          [&](const ListValue::Ints& items) -> std::optional<EncodeError> {
            append_optional_items(out, items, [&](std::int64_t v) { append_int(out, v); });
            return std::nullopt;
          },
          [&](const ListValue::Floats& items) -> std::optional<EncodeError> {
            // The whole list is checked before the first byte is written, because the writer
            // passed below can't fail. Nulls are skipped, as they are written as null.
            for (const auto& v : items)
              if (v && !std::isfinite(*v)) return non_finite(kNonFiniteFloat);
            append_optional_items(out, items, [&](double v) { append_json_writer_float(out, v); });
            return std::nullopt;
          },
      },
      list.items);
}

// depth is the level of the list holding this value, and matters only when the value is another
// list. Spatial values, vectors and bytes are refused, so one such item fails the whole list.
std::optional<EncodeError> append_element(std::string& out, const PropertyValue& value,
                                          std::size_t depth) {
  const auto incompatible = [](const auto&) -> std::optional<EncodeError> {
    return list_error(kNotJsonCompatible);
  };
  return std::visit(
      Overload{
          [&](std::monostate) -> std::optional<EncodeError> {
            out.append("null");
            return std::nullopt;
          },
          [&](bool b) -> std::optional<EncodeError> {
            out.append(b ? "true" : "false");
            return std::nullopt;
          },
          [&](std::int64_t v) -> std::optional<EncodeError> {
            append_int(out, v);
            return std::nullopt;
          },
          [&](double v) -> std::optional<EncodeError> {
            if (!std::isfinite(v)) return non_finite(kNonFiniteFloat);
            append_json_writer_float(out, v);
            return std::nullopt;
          },
          [&](const std::string& s) -> std::optional<EncodeError> {
            append_json_writer_string(out, s);
            return std::nullopt;
          },
          [&](const Box<ListValue>& list) { return append_list_json(out, *list, depth + 1); },
          [&](const TemporalValueType auto& t) -> std::optional<EncodeError> {
            // A temporal value goes through its binary form and is then written as a JSON object,
            // the shape element_from_json looks for before it refuses objects.
            std::string blob;
            encode_temporal(&t, blob);
            append_temporal_json_object(blob, out);
            return std::nullopt;
          },
          [&](const PointValue& v) { return incompatible(v); },
          [&](const GeometryValue& v) { return incompatible(v); },
          [&](const GeographyValue& v) { return incompatible(v); },
          [&](const VectorValue& v) { return incompatible(v); },
          [&](const BytesValue& v) { return incompatible(v); },
      },
      value.data);
}

// Here depth is the level an array found at this point would have, not that of the list around it.
// The value is consumed: strings and nested items are moved out of it.
Expected<PropertyValue, CodecError> element_from_json(JsonValue&& json, std::size_t depth) {
  // Has to run before the visit, where an object is refused as a map.
  if (const std::optional<std::string> temporal = temporal_blob_of_json(json)) {
    // The first byte of the blob is the temporal tag and the rest its payload, which
    // decode_temporal takes separately.
    return decode_temporal(static_cast<std::uint8_t>(temporal->front()), std::string_view(*temporal).substr(1));
  }
  return std::visit(
      Overload{
          [](std::monostate) -> Expected<PropertyValue, CodecError> { return PropertyValue(); },
          [](bool b) -> Expected<PropertyValue, CodecError> { return PropertyValue(b); },
          [](std::int64_t v) -> Expected<PropertyValue, CodecError> { return PropertyValue(v); },
          [](std::uint64_t v) -> Expected<PropertyValue, CodecError> {
            // parse_json yields the unsigned form only above the signed 64-bit maximum, so the
            // value turns into a double and may be rounded: 18446744073709551615 becomes
            // 18446744073709551616.
            return PropertyValue(static_cast<double>(v));
          },
          [](double v) -> Expected<PropertyValue, CodecError> { return PropertyValue(v); },
          [](std::string& s) -> Expected<PropertyValue, CodecError> {
            return PropertyValue(std::move(s));
          },
          [&](JsonArray& items) -> Expected<PropertyValue, CodecError> {
            if (depth > kMaxValueNesting)
              return unexpected(CodecError::of(
                  CodecError::Kind::InvalidList,
                  fmt::format("list nesting exceeds {} levels", kMaxValueNesting)));
            ListValue::Generic elements;
            elements.reserve(items.size());
            for (auto& item : items) {
              auto element = element_from_json(std::move(item), depth + 1);
              if (!element) return element;
              elements.push_back(std::move(*element));
            }
            // Nested arrays come back as generic lists whatever they were before: an integer list
            // inside a generic list is written as [1,2] and read as a generic list of two
            // integers.
            return make_list(ListValue{std::move(elements)});
          },
          [](JsonObject&) -> Expected<PropertyValue, CodecError> {
            return unexpected(CodecError::of(CodecError::Kind::InvalidList,
                                             "maps are not part of the persisted property-value contract"));
          },
      },
      json.data);
}

// The blob's tag has been removed by decode_list, so text is the JSON alone. Bad JSON and a
// payload that is not an array give different error kinds.
Expected<ListValue, CodecError> decode_generic(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return unexpected(CodecError::of(CodecError::Kind::InvalidJson, std::move(json.error())));
  auto* items = std::get_if<JsonArray>(&json->data);
  if (items == nullptr)
    return unexpected(CodecError::of(CodecError::Kind::InvalidList,
                                     "generic list payload must be a JSON array"));
  ListValue::Generic elements;
  elements.reserve(items->size());
  for (auto& item : *items) {
    // The outer array is level 1, so an array among its items is level 2.
    auto element = element_from_json(std::move(item), 2);
    if (!element) return unexpected(std::move(element.error()));
    elements.push_back(std::move(*element));
  }
  return ListValue{std::move(elements)};
}

// Checks the items directly instead of using element_from_json, so numbers, booleans, objects and
// nested arrays are errors here. An empty array gives an empty string list.
Expected<ListValue, CodecError> decode_strings(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return unexpected(CodecError::of(CodecError::Kind::InvalidJson, std::move(json.error())));
  const auto invalid = [] {
    return unexpected(CodecError::of(CodecError::Kind::InvalidJson,
                                     "expected an array of strings and nulls"));
  };
  auto* items = std::get_if<JsonArray>(&json->data);
  if (items == nullptr) return invalid();
  ListValue::Strings strings;
  strings.reserve(items->size());
  for (auto& item : *items) {
    if (auto* s = std::get_if<std::string>(&item.data))
      strings.emplace_back(std::move(*s));
    else if (std::holds_alternative<std::monostate>(item.data))
      strings.emplace_back(std::nullopt);
    else
      return invalid();
  }
  return ListValue{std::move(strings)};
}

// ---- typed forms ----

template <class T>
Expected<std::string, EncodeError> encode_typed(std::uint8_t tag,
                                                const std::vector<std::optional<T>>& items) {
  // Both counts are stored in 32 bits, so a longer list must be refused before the casts below
  // would cut them short.
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  std::size_t nulls = 0;
  for (const auto& v : items) nulls += !v.has_value();
  if (items.size() > kMax || nulls > kMax) return unexpected(list_error("list length exceeds u32::MAX"));
  const std::size_t n = items.size();
  const std::size_t bitmap_len = (n + 7) / 8;
  std::string blob;
  // Nine bytes hold the tag and two counts. The integers {7, null, 9} take 9 + 1 + 24 = 34 bytes,
  // with a validity byte of binary 101. The validity bitmap is counted even when there are no
  // nulls, so this may reserve slightly too much.
  blob.reserve(9 + bitmap_len + (std::is_same_v<T, bool> ? bitmap_len : 8 * n));
  blob.push_back(static_cast<char>(tag));
  append_le(blob, static_cast<std::uint32_t>(n));
  append_le(blob, static_cast<std::uint32_t>(nulls));
  const auto append_bitmap = [&](auto is_set) {
    const std::size_t start = blob.size();
    // The bitmap starts as all zeros, so only set bits need writing and the unused bits of the
    // last byte stay 0.
    blob.append(bitmap_len, '\0');
    for (std::size_t i = 0; i < n; ++i)
      if (is_set(i)) blob[start + i / 8] = static_cast<char>(blob[start + i / 8] | (1 << (i % 8)));
  };
  // A bitmap is present only if there are nulls; typed_list_header decides from the null count
  // alone whether to expect one.
  if (nulls != 0) append_bitmap([&](std::size_t i) { return items[i].has_value(); });
  if constexpr (std::is_same_v<T, bool>) {
    // A null is stored as a 0 bit, the same as false, and only the validity bitmap tells them
    // apart.
    append_bitmap([&](std::size_t i) { return items[i].value_or(false); });
  } else {
    for (const auto& v : items) {
      // A null still takes up a zero value, which keeps element i at offset 8 * i for
      // decode_typed.
      const T value = v.value_or(T{});
      if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) return unexpected(non_finite("non-finite float in Float64 list"));
      }
      append_le(blob, value);
    }
  }
  return blob;
}

template <class T>
Expected<ListValue, CodecError> decode_typed(std::string_view blob, const char* name) {
  // Width 1 stands for one bit per element, not one byte; typed_list_header sizes the values as a
  // bitmap in that case.
  constexpr std::size_t kWidth = std::is_same_v<T, bool> ? 1 : 8;
  auto header = typed_list_header(blob, kWidth);
  if (!header) return unexpected(std::move(header.error()));
  // The header function merely hands back surplus bytes; a whole list blob must end exactly after
  // its values.
  if (!header->trailing.empty())
    return unexpected(CodecError::of(CodecError::Kind::NonCanonical,
                                     fmt::format("trailing bytes after {}", name)));
  // Each item starts as null, and elements with a clear validity bit are left so, whatever their
  // value slot holds.
  std::vector<std::optional<T>> items(header->count);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (header->validity && !bit(*header->validity, i)) continue;
    if constexpr (std::is_same_v<T, bool>)
      items[i] = bit(header->values, i);
    else
      items[i] = load_le<T>(header->values.data() + 8 * i);
  }
  return ListValue{std::move(items)};
}

}  // namespace

// Expects the full blob with its tag, which it skips without checking. The returned parts are
// views into blob, so blob must outlive them.
Expected<TypedListHeader, CodecError> typed_list_header(std::string_view blob, std::size_t width) {
  // At least nine bytes are needed for the tag and both counts. This also keeps the subtraction of
  // 9 below from wrapping.
  if (blob.size() <= 8) return unexpected(CodecError::truncated());
  TypedListHeader h;
  h.count = load_le<std::uint32_t>(blob.data() + 1);
  h.null_count = load_le<std::uint32_t>(blob.data() + 5);
  // Worked out in 64 bits, as a count near the 32-bit maximum would wrap when 7 is added or when
  // multiplied by the width.
  const std::uint64_t bitmap_len = (std::uint64_t{h.count} + 7) / 8;
  const std::uint64_t validity_len = h.null_count != 0 ? bitmap_len : 0;
  const std::uint64_t values_len = width == 1 ? bitmap_len : std::uint64_t{width} * h.count;
  // Ties the count to bytes that are really there, so decode_typed sizes its vector only after
  // this has passed.
  if (blob.size() - 9 < validity_len + values_len) return unexpected(CodecError::truncated());
  std::size_t at = 9;
  if (validity_len != 0) h.validity = blob.substr(at, validity_len);
  at += validity_len;
  h.values = blob.substr(at, values_len);
  h.trailing = blob.substr(at + values_len);
  return h;
}

// Treats the value as an item of a level 1 list, so a list given here counts as level 2. On an
// error out may hold partial text.
std::optional<EncodeError> append_list_element_json(std::string& out, const PropertyValue& value) {
  return append_element(out, value, 1);
}

Expected<PropertyValue, CodecError> json_to_list_element(JsonValue&& json) {
  return element_from_json(std::move(json), 1);
}

// The outer list alone picks the form. Typed lists nested in a generic one are written as JSON by
// append_list_json, not packed.
Expected<std::string, EncodeError> encode_list(const ListValue& list) {
  const auto json_form = [&](std::uint8_t tag) -> Expected<std::string, EncodeError> {
    std::string blob(1, static_cast<char>(tag));
    // The JSON is appended straight after the tag, and on an error the partly filled blob is
    // dropped.
    if (auto e = append_list_json(blob, list, 1)) return unexpected(std::move(*e));
    return blob;
  };
  return std::visit(
      Overload{
          [&](const ListValue::Generic&) { return json_form(kGenericListTag); },
          [&](const ListValue::Strings&) { return json_form(kStringListTag); },
          [&](const ListValue::Bools& items) { return encode_typed(kBoolListTag, items); },
          [&](const ListValue::Ints& items) { return encode_typed(kInt64ListTag, items); },
          [&](const ListValue::Floats& items) { return encode_typed(kFloat64ListTag, items); },
      },
      list.items);
}

// The JSON decoders get the text after the tag, while the packed ones get the whole blob because
// typed_list_header counts its offsets from the tag byte.
Expected<ListValue, CodecError> decode_list(std::string_view blob) {
  if (blob.empty()) return unexpected(CodecError::empty_input());
  const auto tag = static_cast<std::uint8_t>(blob[0]);
  switch (tag) {
    case kGenericListTag: return decode_generic(blob.substr(1));
    case kStringListTag: return decode_strings(blob.substr(1));
    case kBoolListTag: return decode_typed<bool>(blob, "BoolList");
    case kInt64ListTag: return decode_typed<std::int64_t>(blob, "Int64List");
    case kFloat64ListTag: return decode_typed<double>(blob, "Float64List");
    default: return unexpected(CodecError::unexpected_tag("list tag", tag));
  }
}

}  // namespace zarn::types
