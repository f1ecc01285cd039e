/*
 * Converts spatial values to storage blobs and back, and renders shapes as GeoJSON text. Encoding
 * writes the tag byte, then EwkbWriter recurses through the shape and appends to the same string.
 * Decoding goes through read_spatial_blob, which checks the tag, lets EwkbReader rebuild the shape
 * and refuses leftover bytes. GeoJsonWriter walks the same shape variant but gets no SRID. All
 * three pass the depth down their recursion and stop at the first failure, and partial output is
 * then dropped.
 */
#include "types/spatial_codec.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <type_traits>

#include "types/byte_io.h"
#include "types/float_text.h"
#include "types/overload.h"
#include "types/value_limits.h"

namespace zarn::types {

namespace {

// Flag bits of the EWKB type word, whose low byte holds the base type. A 3D point with an SRID is
// 1 | kZFlag | kSridFlag = 0xA0000001. kMFlag is only tested, to refuse input that carries it.
constexpr std::uint32_t kZFlag = 0x80000000u;
constexpr std::uint32_t kMFlag = 0x40000000u;
constexpr std::uint32_t kSridFlag = 0x20000000u;

// Values must stay equal to the GeometryShape variant index plus one, because the writer derives
// the type from the index while the reader switches on these names.
enum BaseType : std::uint8_t {
  kPoint = 1, kLineString, kPolygon, kMultiPoint, kMultiLineString, kMultiPolygon, kCollection,
};

EncodeError spatial_encode_error(std::string detail) {
  return EncodeError::of(EncodeError::Kind::InvalidSpatial, std::move(detail));
}
CodecError spatial_decode_error(std::string detail) {
  return CodecError::of(CodecError::Kind::InvalidSpatial, std::move(detail));
}
EncodeError too_deep_to_encode() {
  return spatial_encode_error(fmt::format("geometry nesting exceeds {} levels", kMaxValueNesting));
}

// ---- writing ----

// The first position found by descending into first elements; none for an empty shape.
const Position* first_position(const GeometryShape& shape, std::size_t depth = 0);

const Position* first_of(const std::vector<Position>& positions) {
  return positions.empty() ? nullptr : &positions.front();
}
const Position* first_of(const PolygonValue& polygon) {
  return polygon.rings.empty() ? nullptr : first_of(polygon.rings.front().positions);
}

// Supplies the writer's Z flag, which has to be known before any coordinate is written. Past the
// nesting bound it gives up with null; the writer then fails by itself when its own descent gets
// that deep.
const Position* first_position(const GeometryShape& shape, std::size_t depth) {
  if (depth > kMaxValueNesting) return nullptr;
  return std::visit(
      Overload{
          [](const PointShape& p) -> const Position* { return &p.position; },
          [](const LineStringValue& l) { return first_of(l.positions); },
          [](const PolygonValue& p) { return first_of(p); },
          [](const MultiPointShape& m) { return first_of(m.points); },
          [](const MultiLineStringShape& m) -> const Position* {
            return m.lines.empty() ? nullptr : first_of(m.lines.front().positions);
          },
          [](const MultiPolygonShape& m) -> const Position* {
            return m.polygons.empty() ? nullptr : first_of(m.polygons.front());
          },
          [&](const GeometryCollectionShape& c) -> const Position* {
            // Only the first member is looked at, so a collection that starts with an empty line
            // yields none even when later members have positions.
            return c.members.empty() ? nullptr : first_position(c.members.front(), depth + 1);
          },
      },
      shape.data);
}

class EwkbWriter {
 public:
  explicit EwkbWriter(std::string& out) : out_(out) {}

  // Appends one complete geometry: byte order, type word, SRID if given, then the body. Returns
  // the error, or nullopt on success. After an error out_ keeps what was already written, so the
  // caller has to throw the string away, as encode_tagged does.
  std::optional<EncodeError> geometry(const GeometryShape& shape, std::optional<std::uint32_t> srid,
                                      std::size_t depth) {
    if (depth > kMaxValueNesting) return too_deep_to_encode();
    const Position* first = first_position(shape);
    // Index 0 (PointShape) gives base type 1 and index 6 (GeometryCollectionShape) gives 7. A
    // shape with no first position is marked 2D.
    header(static_cast<std::uint8_t>(shape.data.index() + 1),
           first != nullptr && std::holds_alternative<Xyz>(*first), srid);
    return std::visit(
        Overload{
            [&](const PointShape& p) -> std::optional<EncodeError> {
              position(p.position);
              return std::nullopt;
            },
            [&](const LineStringValue& l) { return positions(l.positions); },
            [&](const PolygonValue& p) { return polygon_body(p); },
            [&](const MultiPointShape& m) -> std::optional<EncodeError> {
              if (auto e = check_dimensions(m.points)) return e;
              count(m.points.size());
              for (const auto& p : m.points) {
                // Each point is written as a full geometry, not as bare coordinates: 5 bytes of
                // byte order and type word, then 16 or 24 bytes of coordinates. The SRID is left
                // out because the top-level header already carries it.
                header(kPoint, std::holds_alternative<Xyz>(p), std::nullopt);
                position(p);
              }
              return std::nullopt;
            },
            [&](const MultiLineStringShape& m) -> std::optional<EncodeError> {
              count(m.lines.size());
              for (const auto& l : m.lines) {
                const Position* f = first_of(l.positions);
                header(kLineString, f != nullptr && std::holds_alternative<Xyz>(*f), std::nullopt);
                if (auto e = positions(l.positions)) return e;
              }
              return std::nullopt;
            },
            [&](const MultiPolygonShape& m) -> std::optional<EncodeError> {
              count(m.polygons.size());
              for (const auto& p : m.polygons) {
                const Position* f = first_of(p);
                header(kPolygon, f != nullptr && std::holds_alternative<Xyz>(*f), std::nullopt);
                if (auto e = polygon_body(p)) return e;
              }
              return std::nullopt;
            },
            [&](const GeometryCollectionShape& c) -> std::optional<EncodeError> {
              count(c.members.size());
              // Each member works out its own Z flag in the recursive call, so a collection may
              // mix 2D and 3D members.
              for (const auto& member : c.members)
                if (auto e = geometry(member, std::nullopt, depth + 1)) return e;
              return std::nullopt;
            },
        },
        shape.data);
  }

 private:
  // The flags in the type word tell a reader whether an SRID follows and how wide the positions
  // are, so has_z must match the coordinates written next.
  void header(std::uint8_t base, bool has_z, std::optional<std::uint32_t> srid) {
    out_.push_back('\x01');
    std::uint32_t type = base;
    if (has_z) type |= kZFlag;
    if (srid) type |= kSridFlag;
    append_le(out_, type);
    if (srid) append_le(out_, *srid);
  }
  void count(std::size_t n) { append_le(out_, static_cast<std::uint32_t>(n)); }
  void position(const Position& p) {
    std::visit(Overload{
                   [&](const Xy& xy) {
                     append_le(out_, xy.x);
                     append_le(out_, xy.y);
                   },
                   [&](const Xyz& xyz) {
                     append_le(out_, xyz.x);
                     append_le(out_, xyz.y);
                     append_le(out_, xyz.z);
                   },
               },
               p);
  }
  // One Z flag covers all positions of a line, and the reader steps 16 or 24 bytes per position by
  // it; a mix of Xy and Xyz would shift everything that follows. An empty list passes because the
  // loop body, and so front(), is not reached.
  static std::optional<EncodeError> check_dimensions(const std::vector<Position>& list) {
    for (const auto& p : list)
      if (p.index() != list.front().index())
        return spatial_encode_error("all positions must have the same dimension");
    return std::nullopt;
  }
  std::optional<EncodeError> positions(const std::vector<Position>& list) {
    if (auto e = check_dimensions(list)) return e;
    count(list.size());
    for (const auto& p : list) position(p);
    return std::nullopt;
  }
  std::optional<EncodeError> polygon_body(const PolygonValue& polygon) {
    count(polygon.rings.size());
    for (const auto& ring : polygon.rings)
      if (auto e = positions(ring.positions)) return e;
    return std::nullopt;
  }

  std::string& out_;
};

Expected<std::string, EncodeError> encode_tagged(std::uint8_t tag, const GeometryShape& shape,
                                                 std::uint32_t srid) {
  // The tag goes in first and the writer appends behind it. A 2D point blob is 1 + 1 + 4 + 4 + 16
  // = 26 bytes: tag, byte order, type word, SRID, then x and y.
  std::string blob(1, static_cast<char>(tag));
  if (auto e = EwkbWriter(blob).geometry(shape, srid, 0)) return unexpected(std::move(*e));
  return blob;
}

// ---- reading ----

class EwkbReader {
 public:
  explicit EwkbReader(std::string_view bytes) : in_(bytes) {}

  bool at_end() const { return in_.at_end(); }

  Expected<GeometryShape, CodecError> geometry(bool top_level, std::optional<std::uint32_t> parent_srid,
                                               std::size_t depth) {
    if (depth > kMaxValueNesting)
      return unexpected(spatial_decode_error(
          fmt::format("geometry nesting exceeds {} levels", kMaxValueNesting)));
    std::uint8_t order;
    if (!in_.read(order)) return unexpected(CodecError::truncated());
    // The writer emits only byte order 0x01; accepting the other order would let two different
    // blobs stand for one value.
    if (order != 0x01)
      return unexpected(CodecError::of(CodecError::Kind::NonCanonical,
                                       "only little-endian EWKB is canonical"));
    std::uint32_t type;
    if (!in_.read(type)) return unexpected(CodecError::truncated());
    // M coordinates would widen each position, and position_bytes() knows only 16 and 24, so the
    // flag is refused before any coordinate is read.
    if (type & kMFlag)
      return unexpected(spatial_decode_error("M dimensions are not supported in the initial subset"));
    std::optional<std::uint32_t> own_srid;
    if (type & kSridFlag) {
      std::uint32_t srid;
      if (!in_.read(srid)) return unexpected(CodecError::truncated());
      own_srid = srid;
    } else if (top_level) {
      return unexpected(CodecError::of(CodecError::Kind::NonCanonical,
                                       "top-level spatial value must include SRID"));
    }
    // A nested geometry may leave out the SRID or repeat its parent's: under parent 7, a member
    // stating 7 is read and one stating 8 is refused.
    if (own_srid && parent_srid && *own_srid != *parent_srid)
      return unexpected(spatial_decode_error("nested geometry SRID must match parent"));
    // Kept in the reader because GeometryShape has no field for it; read_spatial_blob fetches it
    // through top_srid(). The fallback 0 is not reached, as a top-level geometry without an SRID
    // was refused above.
    if (top_level) top_srid_ = own_srid.value_or(0);
    const auto srid = own_srid ? own_srid : parent_srid;
    // Set before the body is read, since position() and position_bytes() depend on it. Each nested
    // header overwrites it, which is fine because multi-geometries and collections read no
    // coordinates of their own after their members.
    has_z_ = (type & kZFlag) != 0;
    const std::uint8_t base = type & 0xFF;
    switch (base) {
      case kPoint: {
        auto p = position();
        if (!p) return unexpected(std::move(p.error()));
        return GeometryShape{PointShape{*p}};
      }
      case kLineString: {
        auto l = positions();
        if (!l) return unexpected(std::move(l.error()));
        return GeometryShape{LineStringValue{std::move(*l)}};
      }
      case kPolygon: {
        auto p = polygon_body();
        if (!p) return unexpected(std::move(p.error()));
        return GeometryShape{std::move(*p)};
      }
      case kMultiPoint:
        return multi<PointShape>(srid, depth, "multipoint child must be point", &MultiPointShape::points);
      case kMultiLineString:
        return multi<LineStringValue>(srid, depth, "multilinestring child must be linestring",
                                      &MultiLineStringShape::lines);
      case kMultiPolygon:
        return multi<PolygonValue>(srid, depth, "multipolygon child must be polygon", &MultiPolygonShape::polygons);
      case kCollection: {
        GeometryCollectionShape shape;
        // ok holds the error when it is set: members() returns nullopt on success. The callback
        // takes any shape, so the wrong-child text is not used here.
        auto ok = members(srid, depth, "", [&](GeometryShape&& m) {
          shape.members.push_back(std::move(m));
          return true;
        });
        if (ok) return unexpected(std::move(*ok));
        return GeometryShape{std::move(shape)};
      }
      default:
        return unexpected(spatial_decode_error(fmt::format("unsupported EWKB base type {}", base)));
    }
  }

  std::uint32_t top_srid() const { return top_srid_; }

 private:
  // A count read from the input, refused as truncated when the remaining bytes
  // cannot hold that many items of at least min_item_bytes each; this bounds
  // every allocation by the input's length.
  Expected<std::uint32_t, CodecError> count(std::size_t min_item_bytes) {
    std::uint32_t n;
    // Dividing the remaining length keeps clear of an overflowing product. With 40 bytes left and
    // 16-byte positions the limit is 40 / 16 = 2, so a count of 3 is refused before anything is
    // reserved.
    if (!in_.read(n) || n > in_.remaining() / min_item_bytes) return unexpected(CodecError::truncated());
    return n;
  }

  std::size_t position_bytes() const { return has_z_ ? 24 : 16; }

  Expected<Position, CodecError> position() {
    double x, y, z;
    if (!in_.read(x) || !in_.read(y)) return unexpected(CodecError::truncated());
    if (!has_z_) return Position{Xy{x, y}};
    if (!in_.read(z)) return unexpected(CodecError::truncated());
    return Position{Xyz{x, y, z}};
  }

  Expected<std::vector<Position>, CodecError> positions() {
    auto n = count(position_bytes());
    if (!n) return unexpected(std::move(n.error()));
    std::vector<Position> list;
    list.reserve(*n);
    for (std::uint32_t i = 0; i < *n; ++i) {
      auto p = position();
      if (!p) return unexpected(std::move(p.error()));
      list.push_back(*p);
    }
    return list;
  }

  Expected<PolygonValue, CodecError> polygon_body() {
    // A ring takes at least the 4 bytes of its own position count, so an empty ring is the
    // smallest item.
    auto n = count(4);
    if (!n) return unexpected(std::move(n.error()));
    PolygonValue polygon;
    polygon.rings.reserve(*n);
    for (std::uint32_t i = 0; i < *n; ++i) {
      auto ring = positions();
      if (!ring) return unexpected(std::move(ring.error()));
      polygon.rings.push_back(LinearRingValue{std::move(*ring)});
    }
    return polygon;
  }

  // A multi-geometry: members that must all be `Member`, kept in
  // `Shape::*items` (a point member keeps only its position).
  template <class Member, class Shape, class Item>
  Expected<GeometryShape, CodecError> multi(std::optional<std::uint32_t> srid, std::size_t depth,
                                            const char* wrong_child, std::vector<Item> Shape::*items) {
    Shape shape;
    auto error = members(srid, depth, wrong_child, [&](GeometryShape&& m) {
      auto* member = std::get_if<Member>(&m.data);
      if (member == nullptr) return false;
      // MultiPointShape stores bare positions while the other two store the member type itself.
      // The branch that does not fit would fail to compile, hence if constexpr.
      if constexpr (std::is_same_v<Member, PointShape>) {
        (shape.*items).push_back(member->position);
      } else {
        (shape.*items).push_back(std::move(*member));
      }
      return true;
    });
    if (error) return unexpected(std::move(*error));
    return GeometryShape{std::move(shape)};
  }

  // Reads a count and that many nested geometries, handing each to take(),
  // which answers false when the member has the wrong shape.
  template <class Take>
  std::optional<CodecError> members(std::optional<std::uint32_t> srid, std::size_t depth,
                                    const char* wrong_child, Take take) {
    auto n = count(5);  // byte order and type word at least
    if (!n) return std::move(n.error());
    for (std::uint32_t i = 0; i < *n; ++i) {
      // Closes the recursion back into geometry(). The false makes the SRID optional, and depth +
      // 1 is what lets the nesting bound end the descent.
      auto member = geometry(false, srid, depth + 1);
      if (!member) return std::move(member.error());
      if (!take(std::move(*member))) return spatial_decode_error(wrong_child);
    }
    return std::nullopt;
  }

  ByteReader in_;
  bool has_z_ = false;
  std::uint32_t top_srid_ = 0;
};

struct DecodedSpatial {
  std::uint32_t srid;
  GeometryShape shape;
};

// Common path of the three decoders. An empty blob is caught before blob[0] is read, the tag must
// be the one the caller wants, and a single geometry must use up all the bytes after it.
Expected<DecodedSpatial, CodecError> read_spatial_blob(std::string_view blob, std::uint8_t tag) {
  if (blob.empty()) return unexpected(CodecError::empty_input());
  const auto actual = static_cast<std::uint8_t>(blob[0]);
  if (actual != tag) return unexpected(CodecError::unexpected_tag("spatial top-level tag", actual));
  EwkbReader reader(blob.substr(1));
  auto shape = reader.geometry(true, std::nullopt, 0);
  if (!shape) return unexpected(std::move(shape.error()));
  if (!reader.at_end())
    return unexpected(CodecError::of(CodecError::Kind::NonCanonical, "trailing bytes after spatial value"));
  return DecodedSpatial{reader.top_srid(), std::move(*shape)};
}

// ---- GeoJSON ----

class GeoJsonWriter {
 public:
  explicit GeoJsonWriter(std::string& out) : out_(out) {}

  // Returns false on a non-finite coordinate or too deep a nesting, leaving unfinished text in
  // out_. Collections take the early branch because their key is "geometries" and their members
  // are whole objects; the other shapes share the "coordinates" path. Both write "type" last,
  // which keeps the keys ascending.
  bool shape(const GeometryShape& s, std::size_t depth) {
    if (depth > kMaxValueNesting) return false;
    static constexpr const char* kTypeNames[] = {"Point", "LineString", "Polygon", "MultiPoint",
                                                 "MultiLineString", "MultiPolygon",
                                                 "GeometryCollection"};
    const char* type = kTypeNames[s.data.index()];
    if (const auto* c = std::get_if<GeometryCollectionShape>(&s.data)) {
      out_.append("{\"geometries\":[");
      for (std::size_t i = 0; i < c->members.size(); ++i) {
        if (i) out_.push_back(',');
        if (!shape(c->members[i], depth + 1)) return false;
      }
      out_.append("],\"type\":\"").append(type).append("\"}");
      return true;
    }
    out_.append("{\"coordinates\":");
    const bool ok = std::visit(
        Overload{
            [&](const PointShape& p) { return position(p.position); },
            [&](const LineStringValue& l) { return positions(l.positions); },
            [&](const PolygonValue& p) { return polygon(p); },
            [&](const MultiPointShape& m) { return positions(m.points); },
            [&](const MultiLineStringShape& m) {
              return array(m.lines, [&](const LineStringValue& l) { return positions(l.positions); });
            },
            [&](const MultiPolygonShape& m) {
              return array(m.polygons, [&](const PolygonValue& p) { return polygon(p); });
            },
            [&](const GeometryCollectionShape&) { return false; },  // handled above
        },
        s.data);
    if (!ok) return false;
    out_.append(",\"type\":\"").append(type).append("\"}");
    return true;
  }

  bool position(const Position& p) {
    return std::visit(Overload{
                          [&](const Xy& xy) { return coords({xy.x, xy.y}); },
                          [&](const Xyz& xyz) { return coords({xyz.x, xyz.y, xyz.z}); },
                      },
                      p);
  }

 private:
  bool coords(std::initializer_list<double> values) {
    out_.push_back('[');
    bool first = true;
    for (double v : values) {
      // JSON has no number form for infinity or NaN, so one such value fails the whole text.
      if (!std::isfinite(v)) return false;
      if (!first) out_.push_back(',');
      first = false;
      append_json_writer_float(out_, v);
    }
    out_.push_back(']');
    return true;
  }
  // Writes the items in brackets with commas between them; an empty list becomes []. Nested calls
  // build the levels: a polygon is an array of rings, each an array of positions.
  template <class T, class F>
  bool array(const std::vector<T>& items, F each) {
    out_.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_.push_back(',');
      if (!each(items[i])) return false;
    }
    out_.push_back(']');
    return true;
  }
  // Serves lines, rings and multipoints alike, so a line and a multipoint with the same positions
  // differ only in "type".
  bool positions(const std::vector<Position>& list) {
    return array(list, [&](const Position& p) { return position(p); });
  }
  bool polygon(const PolygonValue& p) {
    return array(p.rings, [&](const LinearRingValue& r) { return positions(r.positions); });
  }

  std::string& out_;
};

// Non-finite coordinates are the one thing GeoJSON refuses (the nesting bound
// is never reached by values the codec reads or writes).
Expected<std::string, EncodeError> shape_geojson(const GeometryShape& shape) {
  std::string out;
  if (!GeoJsonWriter(out).shape(shape, 0))
    return unexpected(spatial_encode_error("spatial coordinates must be finite"));
  return out;
}

}  // namespace

Expected<std::string, EncodeError> encode_point(const PointValue& value) {
  // Wrapping the position in a shape lets points share the EWKB path of the other kinds; the tag
  // sets them apart.
  return encode_tagged(kPointTag, GeometryShape{PointShape{value.position}}, value.srid);
}
Expected<std::string, EncodeError> encode_geometry(const GeometryValue& value) {
  return encode_tagged(kGeometryTag, value.shape, value.srid);
}
Expected<std::string, EncodeError> encode_geography(const GeographyValue& value) {
  return encode_tagged(kGeographyTag, value.shape, value.srid);
}

Expected<PointValue, CodecError> decode_point(std::string_view blob) {
  auto decoded = read_spatial_blob(blob, kPointTag);
  if (!decoded) return unexpected(std::move(decoded.error()));
  auto* point = std::get_if<PointShape>(&decoded->shape.data);
  // The tag says nothing about the EWKB base type behind it: a blob tagged as a point could hold a
  // line, and PointValue has room for one position only.
  if (point == nullptr) return unexpected(spatial_decode_error("point tag must decode to point shape"));
  return PointValue{decoded->srid, point->position};
}
Expected<GeometryValue, CodecError> decode_geometry(std::string_view blob) {
  auto decoded = read_spatial_blob(blob, kGeometryTag);
  if (!decoded) return unexpected(std::move(decoded.error()));
  return GeometryValue{decoded->srid, std::move(decoded->shape)};
}
Expected<GeographyValue, CodecError> decode_geography(std::string_view blob) {
  auto decoded = read_spatial_blob(blob, kGeographyTag);
  if (!decoded) return unexpected(std::move(decoded.error()));
  return GeographyValue{decoded->srid, std::move(decoded->shape)};
}

Expected<std::string, EncodeError> point_geojson(const PointValue& value) {
  return shape_geojson(GeometryShape{PointShape{value.position}});
}
// Only the shape comes in, so a geometry and a geography with equal shapes give equal text
// whatever their SRIDs.
Expected<std::string, EncodeError> geometry_geojson(const GeometryShape& shape) { return shape_geojson(shape); }
Expected<std::string, EncodeError> geography_geojson(const GeometryShape& shape) { return shape_geojson(shape); }

}  // namespace zarn::types
