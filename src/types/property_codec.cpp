/*
 * Maps a property value to the single cell SQLite stores for it, and back. Encoding picks a branch
 * by variant alternative and leaves lists, spatial values, vectors and temporals to their own
 * codecs. Decoding branches on the cell's class and, for a blob, on its first byte, so both
 * directions must agree on that tag. Failures come back as the error half of Expected, and no
 * state is kept between calls.
 */
#include "types/property_codec.h"

#include <fmt/format.h>

#include <cmath>

#include "base/utf8.h"
#include "types/list_codec.h"
#include "types/overload.h"
#include "types/spatial_codec.h"
#include "types/temporal/temporal_codec.h"
#include "types/vector_codec.h"

namespace zarn::types {

namespace {

// Passes a specialised encoder's error through and moves its bytes into a blob cell. The encoder
// must have written the type tag already, as none is added here.
template <class T>
Expected<StoredCell, EncodeError> as_blob(Expected<T, EncodeError>&& blob) {
  if (!blob) return unexpected(std::move(blob.error()));
  return StoredCell{CellBlob{std::move(*blob)}};
}

// T must be an alternative of PropertyValue::Data. Lists therefore go through make_list instead:
// the variant holds Box<ListValue>, not ListValue.
template <class T>
Expected<PropertyValue, CodecError> as_value(Expected<T, CodecError>&& decoded) {
  if (!decoded) return unexpected(std::move(decoded.error()));
  return PropertyValue(std::move(*decoded));
}

}  // namespace

Expected<StoredCell, EncodeError> encode_property_value(const PropertyValue& value) {
  using Result = Expected<StoredCell, EncodeError>;
  return std::visit(
      Overload{
          [](std::monostate) -> Result { return StoredCell{}; },
          [](bool b) -> Result {
            // A one-byte blob rather than an integer cell, so that true comes back as a Bool and 1
            // as an Integer.
            return StoredCell{CellBlob{std::string(1, static_cast<char>(b ? kTrueTag : kFalseTag))}};
          },
          [](std::int64_t v) -> Result { return StoredCell{v}; },
          [](double v) -> Result {
            // SQLite turns a bound NaN into NULL, so letting one through would silently lose the
            // value. Infinities fail the same test.
            if (!std::isfinite(v))
              return unexpected(EncodeError::of(EncodeError::Kind::NonCanonicalValue, kNonFiniteFloat));
            return StoredCell{v};
          },
          [](const std::string& s) -> Result { return StoredCell{CellText{s}}; },
          [](const TemporalValueType auto& t) -> Result {
            std::string blob;
            encode_temporal(&t, blob);
            return StoredCell{CellBlob{std::move(blob)}};
          },
          [](const PointValue& v) { return as_blob(encode_point(v)); },
          [](const GeometryValue& v) { return as_blob(encode_geometry(v)); },
          [](const GeographyValue& v) { return as_blob(encode_geography(v)); },
          [](const Box<ListValue>& v) { return as_blob(encode_list(*v)); },
          [](const VectorValue& v) { return as_blob(encode_vector(v)); },
          [](const BytesValue& v) -> Result {
            std::string blob;
            // The bytes 61 62 63 become 02 61 62 63; an empty byte string becomes the tag alone
            // and decodes back to empty.
            blob.reserve(1 + v.bytes.size());
            blob.push_back(static_cast<char>(kBytesTag));
            blob.append(v.bytes);
            return StoredCell{CellBlob{std::move(blob)}};
          },
      },
      value.data);
}

Expected<PropertyValue, CodecError> decode_property_blob(std::string_view blob) {
  if (blob.empty()) return unexpected(CodecError::empty_input());
  const auto tag = static_cast<std::uint8_t>(blob[0]);
  switch (tag) {
    case kFalseTag: return PropertyValue(false);
    case kTrueTag: return PropertyValue(true);
    case kBytesTag: return PropertyValue(BytesValue{std::string(blob.substr(1))});
    // The temporal decoder takes tag and payload separately, while the spatial, list and vector
    // decoders take the whole blob. The payload is text, hence the UTF-8 check before it is
    // parsed.
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15:
      if (!is_utf8(blob.substr(1))) return unexpected(CodecError::invalid_utf8());
      return decode_temporal(tag, blob.substr(1));
    case kPointTag: return as_value(decode_point(blob));
    case kGeometryTag: return as_value(decode_geometry(blob));
    case kGeographyTag: return as_value(decode_geography(blob));
    case kGenericListTag: case kStringListTag: case kBoolListTag: case kInt64ListTag:
    case kFloat64ListTag: {
      auto list = decode_list(blob);
      if (!list) return unexpected(std::move(list.error()));
      return make_list(std::move(*list));
    }
    case kVectorTag: return as_value(decode_vector(blob));
    // An unknown tag is an error, never a guess: from_blob in result_value.cpp takes the failure
    // as its cue to try a JSON reading.
    default: return unexpected(CodecError::unexpected_tag("property tag", tag));
  }
}

Expected<PropertyValue, CodecError> decode_property_value(const StoredCellRef& cell) {
  using Result = Expected<PropertyValue, CodecError>;
  // Text is copied into the value, so the result does not depend on the row behind the cell
  // reference.
  return std::visit(Overload{
                        [](std::monostate) -> Result { return PropertyValue(); },
                        [](std::int64_t v) -> Result { return PropertyValue(v); },
                        [](double v) -> Result { return PropertyValue(v); },
                        [](CellTextRef t) -> Result { return PropertyValue(std::string(t.bytes)); },
                        [](CellBlobRef b) { return decode_property_blob(b.bytes); },
                    },
                    cell);
}

std::optional<std::pair<std::string, std::string>> shape_storage_class_tag(
    const std::optional<StoredCell>& cell) {
  using Result = std::optional<std::pair<std::string, std::string>>;
  if (!cell) return std::nullopt;
  return std::visit(Overload{
                        [](std::monostate) -> Result { return std::nullopt; },
                        [](std::int64_t) -> Result { return std::pair{"integer", ""}; },
                        [](double) -> Result { return std::pair{"real", ""}; },
                        [](const CellText&) -> Result { return std::pair{"text", ""}; },
                        [](const CellBlob& b) -> Result {
                          // An empty blob has no tag to show. Otherwise the byte is made unsigned
                          // before formatting, since a signed char of 0x80 or above would print as
                          // a negative number. A stored true gives "blob" and "01".
                          if (b.bytes.empty()) return std::pair{"blob", ""};
                          return std::pair{std::string("blob"),
                                           fmt::format("{:02X}", static_cast<std::uint8_t>(b.bytes[0]))};
                        },
                    },
                    *cell);
}

}  // namespace zarn::types
