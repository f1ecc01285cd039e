#pragma once
// Spatial blobs: the storage tag (0x20 point, 0x21 geometry, 0x22 geography)
// followed by one little-endian EWKB geometry carrying its SRID; nested
// geometries carry none. Users see spatial values as GeoJSON.

#include <cstdint>
#include <string>
#include <string_view>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/spatial_values.h"

namespace zarn::types {

inline constexpr std::uint8_t kPointTag = 0x20;
inline constexpr std::uint8_t kGeometryTag = 0x21;
inline constexpr std::uint8_t kGeographyTag = 0x22;

Expected<std::string, EncodeError> encode_point(const PointValue& value);
Expected<std::string, EncodeError> encode_geometry(const GeometryValue& value);
Expected<std::string, EncodeError> encode_geography(const GeographyValue& value);

// blob: the whole blob, tag included.
Expected<PointValue, CodecError> decode_point(std::string_view blob);
Expected<GeometryValue, CodecError> decode_geometry(std::string_view blob);
Expected<GeographyValue, CodecError> decode_geography(std::string_view blob);

// GeoJSON object text: keys in ascending order, no whitespace, coordinates in
// the JSON writer's float form, no SRID. Coordinates must be finite.
Expected<std::string, EncodeError> point_geojson(const PointValue& value);
Expected<std::string, EncodeError> geometry_geojson(const GeometryShape& shape);
Expected<std::string, EncodeError> geography_geojson(const GeometryShape& shape);

}  // namespace zarn::types
