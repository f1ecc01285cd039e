#pragma once
// List blobs. Lists of booleans, integers or floats (with list nulls) get a
// compact form: tag, element count, null count (both 32-bit), a validity
// bitmap when any element is absent, then the values. Lists of texts and every
// other list are JSON array text after their tag.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/json_value.h"
#include "types/property_value.h"

namespace zarn::types {

inline constexpr std::uint8_t kGenericListTag = 0x30;
inline constexpr std::uint8_t kStringListTag = 0x31;
inline constexpr std::uint8_t kBoolListTag = 0x36;
inline constexpr std::uint8_t kInt64ListTag = 0x37;
inline constexpr std::uint8_t kFloat64ListTag = 0x38;

Expected<std::string, EncodeError> encode_list(const ListValue& list);

// blob: the whole blob, tag included.
Expected<ListValue, CodecError> decode_list(std::string_view blob);

// Element conversions of generic lists. Only null, booleans, integers, finite
// floats, strings, temporal values (as the objects of
// types/temporal/temporal_json.h) and nested lists of these are
// JSON-compatible; maps are not part of a stored list.
Expected<PropertyValue, CodecError> json_to_list_element(JsonValue&& json);
std::optional<EncodeError> append_list_element_json(std::string& out, const PropertyValue& value);

// The parts of a typed-list blob; width is 1 for bit-packed booleans and 8
// for 64-bit values. Truncated when the blob cannot hold what its counts say.
struct TypedListHeader {
  std::uint32_t count = 0;
  std::uint32_t null_count = 0;
  std::optional<std::string_view> validity;  // present when null_count != 0
  std::string_view values;
  std::string_view trailing;
};
Expected<TypedListHeader, CodecError> typed_list_header(std::string_view blob, std::size_t width);

}  // namespace zarn::types
