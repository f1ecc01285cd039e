/*
 * Appends the debug text of a value to the caller's string. The value's variant picks a branch,
 * and a few helpers write the punctuation around it: a name with parentheses, a record with named
 * fields, a bracketed sequence. They take the content as closures that append to the same string,
 * so the text comes out in reading order without temporary pieces. Generic lists and geometry
 * collections recurse and share one depth counter; at the bound "..." takes the place of the
 * deeper value and no error is raised.
 */
#include "core/engine/ir/property_value_debug.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/engine/ir/ir_record.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

using namespace zarn::types;

// Takes the digits from the last to the first and puts each in front: -120 has the magnitude 120,
// which gives "0", "20", "120" and then "-120".
std::string int128_text(__int128 value) {
  // The loop below writes no digit for zero, so without this line the text would be empty.
  if (value == 0) return "0";
  const bool negative = value < 0;
  // The sign is removed in unsigned arithmetic, which wraps by definition. Negating the signed
  // value would overflow for the least 128-bit number, whose magnitude has no signed counterpart.
  unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value)
               : static_cast<unsigned __int128>(value);
  std::string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

std::string_view coord_type_name(VectorCoordType type) {
  // Indexed by the number of the enumerator, so the order here must match the declaration of
  // VectorCoordType, and a new coordinate type needs its entry at the same place.
  constexpr std::string_view kNames[] = {"I8", "I16", "I32", "I64", "F32", "F64"};
  return kNames[static_cast<std::size_t>(type)];
}

// Geometry collections nest; the writer stops at kMaxIrDepth like the IR's.
class ValueWriter {
 public:
  explicit ValueWriter(std::string& out) : out_(out) {}

  // Does not count depth itself: the outermost value is level zero, and list items come in through
  // nested, which adds a level around each.
  void value(const PropertyValue& v) {
    std::visit(Overload{
                   [&](std::monostate) { out_ += "Null"; },
                   [&](bool b) { call("Bool", [&] { out_ += b ? "true" : "false"; }); },
                   [&](std::int64_t i) { call("Integer", [&] { out_ += std::to_string(i); }); },
                   [&](double d) { call("Float", [&] { append_debug_float(out_, d); }); },
                   [&](const std::string& s) { call("String", [&] { append_ir_quoted(out_, s); }); },
                   [&](const DateValue& x) { call("Date", [&] { date(x); }); },
                   [&](const LocalTimeValue& x) { call("LocalTime", [&] { time(x); }); },
                   [&](const ZonedTimeValue& x) { call("ZonedTime", [&] { zoned_time(x); }); },
                   [&](const LocalDateTimeValue& x) {
                     call("LocalDateTime", [&] { local_datetime(x); });
                   },
                   [&](const ZonedDateTimeValue& x) {
                     call("ZonedDateTime", [&] { zoned_datetime(x); });
                   },
                   [&](const DurationValue& x) { call("Duration", [&] { duration(x); }); },
                   [&](const PointValue& x) {
                     call("Point", [&] {
                       record("PointValue", {"srid", "position"},
                              {[&] { out_ += std::to_string(x.srid); }, [&] { position(x.position); }});
                     });
                   },
                   [&](const GeometryValue& x) { call("Geometry", [&] { shaped("GeometryValue", x); }); },
                   [&](const GeographyValue& x) {
                     call("Geography", [&] { shaped("GeographyValue", x); });
                   },
                   [&](const Box<ListValue>& x) { call("List", [&] { list(*x); }); },
                   [&](const VectorValue& x) { call("Vector", [&] { vector(x); }); },
                   [&](const BytesValue& x) {
                     call("Bytes", [&] {
                       // Bytes are written as numbers from 0 to 255. Without the cast to unsigned
                       // char, a byte of 255 would show as -1 where char is signed.
                       sequence(x.bytes, [&](char c) {
                         out_ += std::to_string(static_cast<unsigned char>(c));
                       });
                     });
                   },
               },
               v.data);
  }

 private:
  using Field = std::function<void()>;

  // The content comes as a closure because it appends to out_ itself; run any earlier, its text
  // would land ahead of the name and the parenthesis.
  template <class Body>
  void call(std::string_view name, Body body) {
    out_ += name;
    out_ += '(';
    body();
    out_ += ')';
  }
  // Names and fields are paired by position, and the field iterator moves on once per name, so
  // both lists must have the same length. Field is a std::function so that lambdas of different
  // types fit in one list.
  void record(std::string_view name, std::initializer_list<std::string_view> names,
              std::initializer_list<Field> fields) {
    out_ += name;
    out_ += " { ";
    auto field = fields.begin();
    bool first = true;
    for (const auto field_name : names) {
      if (!first) out_ += ", ";
      first = false;
      out_ += field_name;
      out_ += ": ";
      (*field++)();
    }
    out_ += " }";
  }
  // Puts the comma before every item but the first, so an empty sequence gives "[]" and no comma
  // trails.
  template <class Seq, class Each>
  void sequence(const Seq& items, Each each) {
    out_ += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) out_ += ", ";
      first = false;
      each(item);
    }
    out_ += ']';
  }
  // For typed lists, whose items may be null: `each` is called only for a present item and writes
  // just its inner text, with Some(...) added around it here.
  template <class T, class Each>
  void optionals(const std::vector<std::optional<T>>& items, Each each) {
    sequence(items, [&](const std::optional<T>& item) {
      if (!item) {
        out_ += "None";
        return;
      }
      call("Some", [&] { each(*item); });
    });
  }

  void number(std::int64_t v) { out_ += std::to_string(v); }
  void date(const DateValue& d) {
    record("DateValue", {"year", "month", "day"},
           {[&] { number(d.year); }, [&] { number(d.month); }, [&] { number(d.day); }});
  }
  void time(const LocalTimeValue& t) {
    record("LocalTimeValue", {"hour", "minute", "second", "nanosecond"},
           {[&] { number(t.hour); }, [&] { number(t.minute); }, [&] { number(t.second); },
            [&] { number(t.nanosecond); }});
  }
  void offset(const UtcOffsetValue& o) {
    record("UtcOffsetValue", {"seconds_east"}, {[&] { number(o.seconds_east); }});
  }
  void zoned_time(const ZonedTimeValue& z) {
    record("ZonedTimeValue", {"time", "offset"}, {[&] { time(z.time); }, [&] { offset(z.offset); }});
  }
  void local_datetime(const LocalDateTimeValue& l) {
    record("LocalDateTimeValue", {"date", "time"}, {[&] { date(l.date); }, [&] { time(l.time); }});
  }
  void zoned_datetime(const ZonedDateTimeValue& z) {
    record("ZonedDateTimeValue", {"datetime", "offset", "zone_id"},
           {[&] { local_datetime(z.datetime); }, [&] { offset(z.offset); },
            [&] {
              // A time with only an offset shows "zone_id: None", which keeps it apart from one
              // that also names its zone, shown as Some("...").
              if (!z.zone_id) {
                out_ += "None";
              } else {
                call("Some", [&] { append_ir_quoted(out_, *z.zone_id); });
              }
            }});
  }
  // The nanoseconds go through int128_text because number takes only 64 bits. The three parts are
  // written as stored, with no carrying of days into months.
  void duration(const DurationValue& d) {
    record("DurationValue", {"months", "days", "time_nanos"},
           {[&] { number(d.months); }, [&] { number(d.days); },
            [&] { out_ += int128_text(d.time_nanos); }});
  }
  void position(const Position& p) {
    std::visit(Overload{
                   [&](const Xy& xy) {
                     record("Xy", {"x", "y"}, {[&] { append_debug_float(out_, xy.x); },
                                               [&] { append_debug_float(out_, xy.y); }});
                   },
                   [&](const Xyz& xyz) {
                     record("Xyz", {"x", "y", "z"}, {[&] { append_debug_float(out_, xyz.x); },
                                                     [&] { append_debug_float(out_, xyz.y); },
                                                     [&] { append_debug_float(out_, xyz.z); }});
                   },
               },
               p);
  }
  // Shared by line strings, polygon rings and multi-points, which all show their points as a plain
  // list of Xy or Xyz records.
  void positions(const std::vector<Position>& items) {
    sequence(items, [&](const Position& p) { position(p); });
  }
  void line(const LineStringValue& l) {
    record("LineStringValue", {"positions"}, {[&] { positions(l.positions); }});
  }
  void polygon(const PolygonValue& p) {
    record("PolygonValue", {"rings"}, {[&] {
             sequence(p.rings, [&](const LinearRingValue& ring) {
               record("LinearRingValue", {"positions"}, {[&] { positions(ring.positions); }});
             });
           }});
  }
  // Every shape counts one level while it is written, though only a collection calls back into
  // this method. The counter is shared with nested: a geometry directly inside an outermost
  // generic list is written at depth 2, one for the list item and one for the shape.
  void shape(const GeometryShape& s) {
    if (depth_ >= kMaxIrDepth) {
      out_ += "...";
      return;
    }
    ++depth_;
    std::visit(
        Overload{
            [&](const PointShape& p) {
              call("Point", [&] { record("PointShape", {"position"}, {[&] { position(p.position); }}); });
            },
            [&](const LineStringValue& l) { call("LineString", [&] { line(l); }); },
            [&](const PolygonValue& p) { call("Polygon", [&] { polygon(p); }); },
            [&](const MultiPointShape& m) {
              call("MultiPoint",
                   [&] { record("MultiPointShape", {"points"}, {[&] { positions(m.points); }}); });
            },
            [&](const MultiLineStringShape& m) {
              call("MultiLineString", [&] {
                record("MultiLineStringShape", {"lines"},
                       {[&] { sequence(m.lines, [&](const LineStringValue& l) { line(l); }); }});
              });
            },
            [&](const MultiPolygonShape& m) {
              call("MultiPolygon", [&] {
                record("MultiPolygonShape", {"polygons"},
                       {[&] { sequence(m.polygons, [&](const PolygonValue& p) { polygon(p); }); }});
              });
            },
            [&](const GeometryCollectionShape& c) {
              call("GeometryCollection", [&] {
                record("GeometryCollectionShape", {"members"},
                       {[&] { sequence(c.members, [&](const GeometryShape& m) { shape(m); }); }});
              });
            },
        },
        s.data);
    // Giving the level back lets the next member start at the same depth; otherwise a flat
    // collection with many members would be cut off as if it were deep.
    --depth_;
  }
  template <class T>
  void shaped(std::string_view name, const T& value) {
    record(name, {"srid", "shape"}, {[&] { number(value.srid); }, [&] { shape(value.shape); }});
  }
  // The storage form shows in the text: 1 and null held as Ints give Int64([Some(1), None]), while
  // the same two held as Generic give Generic([Integer(1), Null]).
  void list(const ListValue& l) {
    std::visit(Overload{
                   [&](const ListValue::Generic& items) {
                     call("Generic", [&] {
                       sequence(items, [&](const PropertyValue& item) { nested(item); });
                     });
                   },
                   [&](const ListValue::Strings& items) {
                     call("String", [&] {
                       optionals(items, [&](const std::string& s) { append_ir_quoted(out_, s); });
                     });
                   },
                   [&](const ListValue::Bools& items) {
                     call("Bool", [&] {
                       optionals(items, [&](bool b) { out_ += b ? "true" : "false"; });
                     });
                   },
                   [&](const ListValue::Ints& items) {
                     call("Int64", [&] { optionals(items, [&](std::int64_t i) { number(i); }); });
                   },
                   [&](const ListValue::Floats& items) {
                     call("Float64",
                          [&] { optionals(items, [&](double d) { append_debug_float(out_, d); }); });
                   },
               },
               l.items);
  }
  // The bound is tested before the item is entered, so an item too deep becomes "..." while the
  // lists around it still get their closing brackets.
  void nested(const PropertyValue& item) {
    if (depth_ >= kMaxIrDepth) {
      out_ += "...";
      return;
    }
    ++depth_;
    value(item);
    --depth_;
  }
  void vector(const VectorValue& v) {
    record("VectorValue", {"coord_type", "values"},
           {[&] { out_ += coord_type_name(v.coord_type); },
            [&] {
              std::visit(
                  [&](const auto& items) {
                    // The item is taken by value so that decltype(x) is the bare number type. With
                    // a reference the floating-point test would be false, and 0.5 would be written
                    // as 0.
                    sequence(items, [&](auto x) {
                      if constexpr (std::is_floating_point_v<decltype(x)>) {
                        append_debug_float(out_, static_cast<double>(x));
                      } else {
                        number(static_cast<std::int64_t>(x));
                      }
                    });
                  },
                  v.values);
            }});
  }

  std::string& out_;
  std::size_t depth_ = 0;
};

}  // namespace

// A new writer for each call starts the depth at zero. The text is added after what `out` already
// holds.
void append_property_value_debug(std::string& out, const types::PropertyValue& value) {
  ValueWriter(out).value(value);
}

}  // namespace zarn::engine::ir
