/*
 * Turns numeric vectors into binary blobs and back. Both directions share one table that ties each
 * coordinate type to its wire code and error texts. Encoding checks the value first and only then
 * builds the blob; decoding checks the header fields in order, picks the element type from the
 * code and lets one template check and copy the rest. Bad input comes back as an error value, and
 * elements are copied in host byte order.
 */
#include "types/vector_codec.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "types/byte_io.h"

namespace zarn::types {

namespace {

// The wire code is kept apart from the enum value: F32 is index 4 but is written as 0x11. The null
// texts of the integer rows are not read, since all_finite returns true for integers.
struct CoordInfo {
  std::uint8_t code;
  const char* name;  // in payload-length messages
  const char* non_finite;  // for float types
};

// Indexed by VectorCoordType, which is also the index of VectorValue::Values.
constexpr CoordInfo kCoordInfo[] = {
    {0x01, "i8", nullptr},
    {0x02, "i16", nullptr},
    {0x03, "i32", nullptr},
    {0x04, "i64", nullptr},
    {0x11, "f32", "non-finite float in Float32 vector"},
    {0x12, "f64", "non-finite float in Float64 vector"},
};

const CoordInfo& info(VectorCoordType type) { return kCoordInfo[static_cast<std::size_t>(type)]; }

// The branch is settled at compile time, so integer vectors skip the loop; for floats a single NaN
// or infinity refuses the whole vector.
template <class T>
bool all_finite(const std::vector<T>& values) {
  if constexpr (std::is_floating_point_v<T>) {
    for (T v : values)
      if (!std::isfinite(v)) return false;
  }
  return true;
}

template <class T>
Expected<VectorValue, CodecError> decode_elements(VectorCoordType type, std::string_view payload,
                                                  std::size_t dimension) {
  // The length must match exactly: three f32 elements need 12 bytes, so 11 and 13 are both
  // refused.
  if (payload.size() != dimension * sizeof(T))
    return unexpected(CodecError::of(CodecError::Kind::InvalidVector,
                                     fmt::format("invalid {} payload length", info(type).name)));
  std::vector<T> values(dimension);
  // Copied rather than read through a cast pointer, as the payload may not be aligned for T.
  if (dimension != 0) std::memcpy(values.data(), payload.data(), payload.size());  // little-endian host
  if (!all_finite(values))
    return unexpected(CodecError::of(CodecError::Kind::NonCanonical, info(type).non_finite));
  return VectorValue{type, std::move(values)};
}

}  // namespace

std::uint8_t vector_coord_type_code(VectorCoordType type) noexcept { return info(type).code; }

Expected<VectorCoordType, CodecError> vector_coord_type_from_code(std::uint8_t code) {
  for (std::size_t i = 0; i < std::size(kCoordInfo); ++i)
    if (kCoordInfo[i].code == code) return static_cast<VectorCoordType>(i);
  return unexpected(CodecError::of(CodecError::Kind::InvalidVector,
                                   fmt::format("unknown vector coordinate type 0x{:02x}", code)));
}

Expected<std::string, EncodeError> encode_vector(const VectorValue& value) {
  // Must come before the visit: the header code is taken from coord_type but the element width
  // from the variant, so a mismatch would write a blob that misdescribes its own bytes.
  if (static_cast<std::size_t>(value.coord_type) != value.values.index())
    return unexpected(EncodeError::of(EncodeError::Kind::InvalidVector,
                                      "coord_type does not match vector storage"));
  return std::visit(
      [&](const auto& values) -> Expected<std::string, EncodeError> {
        using T = typename std::decay_t<decltype(values)>::value_type;
        // 65535 elements still fit; 65536 would be cut to 0 by the cast to 16 bits below.
        if (values.size() > std::numeric_limits<std::uint16_t>::max())
          return unexpected(
              EncodeError::of(EncodeError::Kind::InvalidVector, "vector length exceeds u16::MAX"));
        if (!all_finite(values))
          return unexpected(EncodeError::of(EncodeError::Kind::NonCanonicalValue,
                                            info(value.coord_type).non_finite));
        std::string blob;
        blob.reserve(4 + values.size() * sizeof(T));
        blob.push_back(static_cast<char>(kVectorTag));
        blob.push_back(static_cast<char>(info(value.coord_type).code));
        append_le(blob, static_cast<std::uint16_t>(values.size()));
        blob.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
        return blob;
      },
      value.values);
}

Expected<VectorValue, CodecError> decode_vector(std::string_view blob) {
  if (blob.empty()) return unexpected(CodecError::empty_input());
  const auto tag = static_cast<std::uint8_t>(blob[0]);
  if (tag != kVectorTag) return unexpected(CodecError::unexpected_tag("vector tag", tag));
  // The tag is judged before the length, so a one-byte blob with a wrong tag reports the tag, not
  // truncation.
  if (blob.size() < 4) return unexpected(CodecError::truncated());
  auto type = vector_coord_type_from_code(static_cast<std::uint8_t>(blob[1]));
  if (!type) return unexpected(std::move(type.error()));
  const std::size_t dimension = load_le<std::uint16_t>(blob.data() + 2);
  const std::string_view payload = blob.substr(4);
  switch (*type) {
    case VectorCoordType::I8: return decode_elements<std::int8_t>(*type, payload, dimension);
    case VectorCoordType::I16: return decode_elements<std::int16_t>(*type, payload, dimension);
    case VectorCoordType::I32: return decode_elements<std::int32_t>(*type, payload, dimension);
    case VectorCoordType::I64: return decode_elements<std::int64_t>(*type, payload, dimension);
    case VectorCoordType::F32: return decode_elements<float>(*type, payload, dimension);
    case VectorCoordType::F64: return decode_elements<double>(*type, payload, dimension);
  }
  return unexpected(CodecError::truncated());
}

}  // namespace zarn::types
