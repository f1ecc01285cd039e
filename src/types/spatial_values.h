/*
 * Plain types that hold their parts by value, so a spatial value owns its whole tree and a copy is
 * deep. PointValue, GeometryValue and GeographyValue pair one SRID with a position or a
 * GeometryShape; the shapes inside carry no SRID. Equality compares member by member and recurses
 * through collections.
 */
#pragma once
// Points, geometries and geographies of the property value model. Geometry and
// geography share one shape model; only their storage tag and kind differ. No
// ring closure, minimum size or coordinate range is enforced.

#include <cstdint>
#include <variant>
#include <vector>

namespace zarn::types {

// Equality follows double comparison: 0.0 equals -0.0, and a NaN coordinate makes a position
// unequal even to itself. As alternatives of Position, an Xy and an Xyz are never equal, even with
// z = 0.
struct Xy {
  double x = 0, y = 0;
  friend bool operator==(const Xy&, const Xy&) = default;
};
struct Xyz {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const Xyz&, const Xyz&) = default;
};
using Position = std::variant<Xy, Xyz>;

struct LineStringValue {
  std::vector<Position> positions;
  friend bool operator==(const LineStringValue&, const LineStringValue&) = default;
};
struct LinearRingValue {
  std::vector<Position> positions;
  friend bool operator==(const LinearRingValue&, const LinearRingValue&) = default;
};
struct PolygonValue {
  std::vector<LinearRingValue> rings;
  friend bool operator==(const PolygonValue&, const PolygonValue&) = default;
};

struct PointShape {
  Position position;
  friend bool operator==(const PointShape&, const PointShape&) = default;
};
struct MultiPointShape {
  std::vector<Position> points;
  friend bool operator==(const MultiPointShape&, const MultiPointShape&) = default;
};
struct MultiLineStringShape {
  std::vector<LineStringValue> lines;
  friend bool operator==(const MultiLineStringShape&, const MultiLineStringShape&) = default;
};
struct MultiPolygonShape {
  std::vector<PolygonValue> polygons;
  friend bool operator==(const MultiPolygonShape&, const MultiPolygonShape&) = default;
};

struct GeometryShape;
// GeometryShape is still incomplete here. std::vector allows that for the field, but comparing
// members needs the full type, so operator== is only declared here and defined after
// GeometryShape.
struct GeometryCollectionShape {
  std::vector<GeometryShape> members;
  friend bool operator==(const GeometryCollectionShape&, const GeometryCollectionShape&);
};

// Alternatives in EWKB base-type order: index + 1 is the base type.
struct GeometryShape {
  // The GeoJSON writer looks up its type names by the same index, so an added or moved alternative
  // must be matched there too.
  std::variant<PointShape, LineStringValue, PolygonValue, MultiPointShape, MultiLineStringShape,
               MultiPolygonShape, GeometryCollectionShape>
      data;
  friend bool operator==(const GeometryShape&, const GeometryShape&) = default;
};

inline bool operator==(const GeometryCollectionShape& a, const GeometryCollectionShape& b) {
  return a.members == b.members;
}

struct PointValue {
  std::uint32_t srid = 0;
  Position position;
  friend bool operator==(const PointValue&, const PointValue&) = default;
};
struct GeometryValue {
  std::uint32_t srid = 0;
  GeometryShape shape;
  friend bool operator==(const GeometryValue&, const GeometryValue&) = default;
};
struct GeographyValue {
  std::uint32_t srid = 0;
  GeometryShape shape;
  friend bool operator==(const GeographyValue&, const GeographyValue&) = default;
};

}  // namespace zarn::types
