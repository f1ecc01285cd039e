#pragma once
// The storage codec: one SQLite cell per property value. Null, integers,
// finite floats and strings use SQLite's own classes; every other value is a
// blob whose first byte is its type tag. The format is persistent.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/property_value.h"
#include "types/stored_cell.h"

namespace zarn::types {

inline constexpr std::uint8_t kFalseTag = 0x00;
inline constexpr std::uint8_t kTrueTag = 0x01;
inline constexpr std::uint8_t kBytesTag = 0x02;

// Fails for non-finite floats and for lists, spatial values and vectors that
// have no canonical encoding.
Expected<StoredCell, EncodeError> encode_property_value(const PropertyValue& value);

// Never allocates for null, booleans, integers and floats. Refuses runtime
// blobs (JSON values, entities, references, the NaN marker) with
// UnexpectedTag "property tag".
Expected<PropertyValue, CodecError> decode_property_value(const StoredCellRef& cell);
Expected<PropertyValue, CodecError> decode_property_blob(std::string_view blob);

// Graph-shape statistics: nothing for an absent or NULL cell; else the class
// name ("integer", "real", "text", "blob") and, for a blob, its first byte
// as two upper-case hex digits ("" for an empty blob and the other classes).
std::optional<std::pair<std::string, std::string>> shape_storage_class_tag(
    const std::optional<StoredCell>& cell);

}  // namespace zarn::types
