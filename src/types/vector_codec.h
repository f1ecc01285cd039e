#pragma once
// Vector blobs: tag 0x40, the coordinate type's wire code, the dimension as a
// 16-bit count, then the elements, all little-endian.

#include <cstdint>
#include <string>
#include <string_view>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/vector_value.h"

namespace zarn::types {

inline constexpr std::uint8_t kVectorTag = 0x40;

Expected<std::string, EncodeError> encode_vector(const VectorValue& value);

// blob: the whole blob, tag included.
Expected<VectorValue, CodecError> decode_vector(std::string_view blob);

// Wire codes 0x01..0x04 (I8..I64), 0x11 (F32), 0x12 (F64); any other code is
// InvalidVector "unknown vector coordinate type 0x{:02x}".
Expected<VectorCoordType, CodecError> vector_coord_type_from_code(std::uint8_t code);
std::uint8_t vector_coord_type_code(VectorCoordType type) noexcept;

}  // namespace zarn::types
