/*
 * Turns property values and stored cells into JSON or display text. The property_value_ functions
 * go through render, which runs a recursive TextWriter over the value with one of three forms. The
 * cell_ functions go through render_cell, which writes scalars and tagged text payloads directly
 * and decodes other blobs so that they can take the same render path. Failures travel back as
 * RenderError values, and no partly written text is returned with them.
 */
#include "types/value_text.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "base/utf8.h"
#include "types/float_text.h"
#include "types/hex_text.h"
#include "types/json_string.h"
#include "types/number_text.h"
#include "types/overload.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/spatial_codec.h"
#include "types/temporal/temporal_codec.h"
#include "types/temporal/temporal_json.h"
#include "types/value_limits.h"

namespace zarn::types {

namespace {

using RenderFailure = std::optional<RenderError>;

// JSON has no NaN or infinity, and the display form refuses them in the same way.
RenderFailure non_finite_text() { return NonCanonicalText{kNonFiniteFloat}; }

// Json is the text the host sees; Runtime differs only for temporal values,
// written as the objects that keep their type inside runtime JSON
// (types/temporal/temporal_json.h).
enum class Form { Json, Runtime, Display };

// Appends to a string owned by the caller, which must outlive the writer. Each write gives nullopt
// on success; after an error the string may hold an unfinished piece of text, so the caller has to
// discard it.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  // depth is the number of lists around this value, 0 at the top. It grows only on entering a
  // list, which is the one case that recurses.
  RenderFailure value(const PropertyValue& v, Form form, std::size_t depth) {
    return std::visit(
        Overload{
            [&](std::monostate) -> RenderFailure {
              out_.append("null");
              return std::nullopt;
            },
            [&](bool b) -> RenderFailure {
              out_.append(b ? "true" : "false");
              return std::nullopt;
            },
            [&](std::int64_t i) -> RenderFailure {
              append_int(out_, i);
              return std::nullopt;
            },
            [&](double d) -> RenderFailure { return form == Form::Display ? display_float(d) : json_float(d); },
            [&](const std::string& s) -> RenderFailure {
              if (form == Form::Display)
                out_.append(s);
              else
                write_json_string(out_, s);
              return std::nullopt;
            },
            [&](const TemporalValueType auto& t) -> RenderFailure {
              if (form == Form::Json) {
                render_temporal_json(&t, out_);
              } else if (form == Form::Runtime) {
                // The object writer takes an encoded blob, so the value is encoded first.
                // render_cell hands its stored temporal blobs to the same writer, which gives a
                // temporal value one object form whether it stands alone in a cell or inside a
                // list.
                std::string blob;
                encode_temporal(&t, blob);
                append_temporal_json_object(blob, out_);
              } else {
                render_temporal_display(&t, out_);
              }
              return std::nullopt;
            },
            [&](const PointValue& p) { return geojson(point_geojson(p)); },
            [&](const GeometryValue& g) { return geojson(geometry_geojson(g.shape)); },
            [&](const GeographyValue& g) { return geojson(geography_geojson(g.shape)); },
            [&](const Box<ListValue>& list) {
              // Display applies to the outermost value only: its elements switch to Json, so a
              // list holding the string a shows as ["a"]. Runtime is passed down, because nested
              // temporal values must stay objects. The this-> is needed since the lambda's
              // parameter hides the member function.
              return this->list(*list, form == Form::Runtime ? Form::Runtime : Form::Json, depth + 1);
            },
            [&](const VectorValue& vec) { return vector(vec); },
            [&](const BytesValue& b) -> RenderFailure {
              if (form == Form::Display)
                out_.append(bytes_hex_text(b.bytes));
              else
                write_json_string(out_, bytes_hex_text(b.bytes));
              return std::nullopt;
            },
        },
        v.data);
  }

 private:
  RenderFailure json_float(double d) {
    if (!std::isfinite(d)) return non_finite_text();
    append_sql_float(out_, d);
    return std::nullopt;
  }
  RenderFailure display_float(double d) {
    if (!std::isfinite(d)) return non_finite_text();
    append_display_float(out_, d);
    return std::nullopt;
  }
  // Spatial values are GeoJSON in all three forms, so no form is passed. An encoder error is
  // handed on unchanged as the render error.
  RenderFailure geojson(Expected<std::string, EncodeError>&& text) {
    if (!text) return std::move(text.error());
    out_.append(*text);
    return std::nullopt;
  }

  // Stops at the first element that fails, leaving the bracket open. An empty sequence gives [].
  template <class Items, class Each>
  RenderFailure array(const Items& items, Each each) {
    out_.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_.push_back(',');
      if (auto e = each(items[i])) return e;
    }
    out_.push_back(']');
    return std::nullopt;
  }

  // Typed lists mark a missing element with an empty optional, written as null: 1, missing, 3
  // becomes [1,null,3].
  template <class T, class Write>
  RenderFailure optional_array(const std::vector<std::optional<T>>& items, Write write) {
    return array(items, [&](const std::optional<T>& item) -> RenderFailure {
      if (!item) {
        out_.append("null");
        return std::nullopt;
      }
      return write(*item);
    });
  }

  // Elements of lists and vectors are always written in a JSON form.
  RenderFailure list(const ListValue& l, Form element_form, std::size_t depth) {
    // The outermost list arrives with depth 1, so 256 nested lists are written and the 257th fails
    // before going deeper.
    if (depth > kMaxValueNesting)
      return NonCanonicalText{fmt::format("list nesting exceeds {} levels", kMaxValueNesting)};
    return std::visit(
        Overload{
            [&](const ListValue::Generic& items) {
              // depth is passed on as it is, because value adds one when an element is itself a
              // list. The other alternatives hold only scalars and cannot nest.
              return array(items, [&](const PropertyValue& v) { return value(v, element_form, depth); });
            },
            [&](const ListValue::Strings& items) {
              return optional_array(items, [&](const std::string& s) -> RenderFailure {
                write_json_string(out_, s);
                return std::nullopt;
              });
            },
            [&](const ListValue::Bools& items) {
              return optional_array(items, [&](bool b) -> RenderFailure {
                out_.append(b ? "true" : "false");
                return std::nullopt;
              });
            },
            [&](const ListValue::Ints& items) {
              return optional_array(items, [&](std::int64_t i) -> RenderFailure {
                append_int(out_, i);
                return std::nullopt;
              });
            },
            [&](const ListValue::Floats& items) {
              return optional_array(items, [&](double d) { return json_float(d); });
            },
        },
        l.items);
  }

  // The element type is fixed for the whole vector, so the number format is chosen at compile
  // time. Floating-point elements widen to double, and a single non-finite one fails the vector.
  RenderFailure vector(const VectorValue& v) {
    return std::visit(
        [&](const auto& items) {
          using T = typename std::decay_t<decltype(items)>::value_type;
          return array(items, [&](T item) -> RenderFailure {
            if constexpr (std::is_floating_point_v<T>)
              return json_float(static_cast<double>(item));
            else
              append_int(out_, item);
            return std::nullopt;
          });
        },
        v.values);
  }

  std::string& out_;
};

Expected<std::string, RenderError> render(const PropertyValue& value, Form form) {
  std::string out;
  if (auto e = TextWriter(out).value(value, form, 0)) return unexpected(std::move(*e));
  return out;
}

// Both ends are included, which makes six tags.
bool is_temporal_tag(std::uint8_t tag) { return tag >= 0x10 && tag <= 0x15; }

// Called with Runtime or Display only. Numbers and text are written without building a
// PropertyValue, so their formats here must match those of TextWriter.
Expected<std::string, RenderError> render_cell(const StoredCellRef& cell, Form form) {
  using Result = Expected<std::string, RenderError>;
  return std::visit(
      Overload{
          [](std::monostate) -> Result { return std::string("null"); },
          [](std::int64_t i) -> Result {
            std::string out;
            append_int(out, i);
            return out;
          },
          [&](double d) -> Result {
            if (!std::isfinite(d)) return unexpected(RenderError{NonCanonicalText{kNonFiniteFloat}});
            std::string out;
            if (form == Form::Display)
              append_display_float(out, d);
            else
              append_sql_float(out, d);
            return out;
          },
          [&](CellTextRef t) -> Result {
            // Display text is the stored bytes as they are, without quotes or escapes.
            if (form == Form::Display) return std::string(t.bytes);
            std::string out;
            write_json_string(out, t.bytes);
            return out;
          },
          [&](CellBlobRef b) -> Result {
            // An empty blob has no tag byte to read, so it goes straight to the decoder below,
            // which decides the outcome.
            if (!b.bytes.empty()) {
              const auto tag = static_cast<std::uint8_t>(b.bytes[0]);
              const std::string_view text = b.bytes.substr(1);
              if (is_runtime_json_tag(tag) || is_temporal_tag(tag)) {
                // These payloads can be copied to the output without being decoded, so their
                // encoding is checked first. The tag byte is not part of the checked text.
                if (!is_utf8(text)) return unexpected(RenderError{CodecError::invalid_utf8()});
                if (is_runtime_json_tag(tag) && form == Form::Display) {
                  // If no host form can be produced, the stored JSON text is shown instead.
                  return host_json_text(std::string(text)).value_or(std::string(text));
                }
                // Runtime JSON in Runtime form and temporal values in Display form leave here as
                // stored. What remains is a temporal value in Runtime form, whose whole blob, tag
                // included, goes to the object writer.
                if (is_runtime_json_tag(tag) || form == Form::Display) return std::string(text);
                std::string out;
                append_temporal_json_object(b.bytes, out);
                return out;
              }
            }
            auto value = decode_property_blob(b.bytes);
            if (!value) return unexpected(RenderError{std::move(value.error())});
            // The form is kept, so temporal values inside a decoded list still become objects for
            // Runtime.
            return render(*value, form);
          },
      },
      cell);
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  append_json_quoted(out, text, HexCase::Upper);
}

std::string bytes_hex_text(std::string_view bytes) {
  std::string out;
  // Exact final size: the two bytes 0A FF give 0x0AFF, 2 + 2 * 2 = 6 characters. Empty input gives
  // just 0x.
  out.reserve(2 + 2 * bytes.size());
  out.append("0x");
  append_upper_hex(out, bytes);
  return out;
}

Expected<std::string, RenderError> property_value_to_json_text(const PropertyValue& value) {
  return render(value, Form::Json);
}

Expected<std::string, RenderError> property_value_to_runtime_json_text(const PropertyValue& value) {
  return render(value, Form::Runtime);
}

Expected<std::string, RenderError> property_value_to_display_text(const PropertyValue& value) {
  return render(value, Form::Display);
}

Expected<std::string, RenderError> cell_to_json_text(const StoredCellRef& cell) {
  // Runtime rather than Json: the result may be placed inside runtime JSON, where a plain string
  // would lose the temporal type. For temporal values this therefore differs from
  // property_value_to_json_text.
  return render_cell(cell, Form::Runtime);
}

Expected<std::string, RenderError> cell_to_display_text(const StoredCellRef& cell) {
  return render_cell(cell, Form::Display);
}

}  // namespace zarn::types
