// toBoolean(), toInteger(), toFloat(), toString(), their OrNull forms
// (null wherever the conversion would fail), and the canonical stored
// form of a property value (a JSON array of only numbers, only texts or
// only booleans becomes a typed list), checked for values that cannot be
// stored when it is written.

#include <algorithm>
#include <cmath>
#include <variant>

#include "types/json_value.h"
#include "types/list_codec.h"
#include "types/overload.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/json_scanner.h"
#include "types/sqlite_cell.h"
#include "types/temporal/temporal_json.h"
#include "types/value_text.h"

namespace zarn::types::sql_functions {

namespace {

// Converts one argument cell at a time by visiting its storage kind: each strict conversion
// answers NULL for NULL and otherwise gives a result, gives NULL for text or numbers it cannot
// represent, or fails with one of the messages below. The OrNull form asks conversion_succeeds
// first and runs the strict body only on a yes, so that predicate and the strict bodies have to
// change together. Property values take a second path: check_storable refuses what cannot be kept,
// then the canonical step tries a numeric list, then a text or boolean list, and otherwise hands
// back a copy of the value.
constexpr const char* kToBoolean =
    "InvalidArgumentValue: toBoolean() expects a boolean, string, or null";
constexpr const char* kToInteger =
    "InvalidArgumentValue: toInteger() expects a boolean, numeric, string, or null";
constexpr const char* kToFloat =
    "InvalidArgumentValue: toFloat() expects a numeric, string, or null";
constexpr const char* kToString =
    "InvalidArgumentValue: toString() expects a scalar, temporal, or null";
constexpr const char* kNotStorable =
    "InvalidPropertyType: a property value must be a boolean, number, string, temporal value, or a "
    "list of them";

// Whether JSON text is an object, or an array holding an array or an
// object. Only brackets outside strings are looked at, so numbers that have
// no finite value (written by SQLite for an infinity) do not matter.
bool json_brackets_nest(std::string_view json_text) {
  // The depth is not lowered at a closing bracket: inside one JSON value a second opening bracket
  // can only come from nesting. [1,[2]] returns true at its second bracket, while ["[{"] returns
  // false because both brackets sit in a string.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that an escaped quote does not end the string and expose
        // brackets that belong to the text.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      return true;
    } else if (c == '[') {
      if (++depth > 1) return true;
    }
  }
  return false;
}

// Whether a JSON array holds a number beyond the double range (a running
// query's infinity).
bool json_array_holds_non_finite(std::string_view json_text) {
  // Text that does not parse, or is no array, counts as holding none. Only the top level is looked
  // at, which is enough for check_storable because it has refused nested lists and maps by then.
  const auto json = parse_json(json_text);
  const auto* items = json ? std::get_if<JsonArray>(&json->data) : nullptr;
  if (items == nullptr) return false;
  return std::any_of(items->begin(), items->end(), [](const JsonValue& item) {
    const auto* d = std::get_if<double>(&item.data);
    return d != nullptr && !std::isfinite(*d);
  });
}

// Whether JSON text is a map, or a list holding a list or a map. Temporal
// values inside a list are objects too, and are stored with it.
bool json_holds_container(std::string_view json_text) {
  // The bracket scan spares flat lists a full parse; only text with an object or a nested array
  // goes on.
  if (!json_brackets_nest(json_text)) return false;
  const auto json = parse_json(json_text);
  const auto* items = json ? std::get_if<JsonArray>(&json->data) : nullptr;
  // Brackets nest but there is no array to inspect: the text is an object or did not parse, and
  // both count as a container.
  if (items == nullptr) return true;
  return std::any_of(items->begin(), items->end(), [](const JsonValue& item) {
    // An object passes only if temporal_blob_of_json recognises it, so a list of temporal values
    // stays storable while a list with a plain map does not.
    return std::holds_alternative<JsonArray>(item.data) ||
           (std::holds_alternative<JsonObject>(item.data) && !temporal_blob_of_json(item));
  });
}

// Maps, graph elements, paths and lists holding lists or maps have no
// stored form; neither have NaN and the infinities, alone or in a list.
void check_storable(const StoredCellRef& cell) {
  // A real cell carries no blob tag, so it has to be tested before the early return for untagged
  // cells.
  if (const auto* d = std::get_if<double>(&cell); d != nullptr && !std::isfinite(*d)) fail_argument(kNonFiniteValue);
  const std::optional<std::uint8_t> tag = blob_tag(cell);
  if (!tag) return;
  switch (*tag) {
    // The failing cases have no break and rely on fail_argument and fail_type not returning.
    case kNanTag: fail_argument(kNonFiniteValue);
    case kMapTag:
    case kNodeTag:
    case kRelationshipTag:
    case kPathTag:
    case kNodeRefTag:
    case kRelationshipRefTag:
    case kPathRefTag:
      fail_type(kNotStorable);
    case kJsonValueTag:
    case kGenericListTag: {
      // The first byte is the tag; the JSON text starts after it.
      const std::string_view json_text = std::get<CellBlobRef>(cell).bytes.substr(1);
      // Nesting is tested before infinities, so a list holding both a nested list and an infinity
      // reports the property type error.
      if (json_holds_container(json_text)) fail_type(kNotStorable);
      if (json_array_holds_non_finite(json_text)) fail_argument(kNonFiniteValue);
      return;
    }
    default:
      return;
  }
}

// Turns a missing integer into NULL, which is how a number or text without an integer value leaves
// toInteger() without failing.
StoredCell optional_int(std::optional<std::int64_t> value) {
  if (!value) return std::monostate{};
  return *value;
}

// ---- Canonical numeric lists ----

// The typed list of a JSON array of numbers; nothing when the text is any
// other JSON (or an empty array), which then stays as it is.
std::optional<ListValue> canonical_numeric_list(std::string_view json_text) {
  // Reads the tokens directly and collects integers until the first float, then keeps everything
  // as floats. For [1, 2.5, 3] the ints hold 1 when 2.5 arrives; floats starts as 1.0, takes 2.5,
  // and 3 is then parsed as 3.0, giving a float list of three.
  JsonScanner in(json_text);
  in.skip_space();
  if (!in.eat('[')) return std::nullopt;
  in.skip_space();
  // An empty array has no element to take a type from, so it stays JSON.
  if (in.eat(']')) return std::nullopt;
  ListValue::Ints ints;
  ListValue::Floats floats;
  bool any_float = false;
  while (true) {
    in.skip_space();
    bool is_float = false;
    const std::optional<std::string_view> token = in.number_token(is_float);
    if (!token) return std::nullopt;
    if (is_float && !any_float) {
      any_float = true;
      // Carries over the integers read so far, in order; without this the elements before the
      // first float would be lost.
      for (const auto& i : ints) floats.push_back(static_cast<double>(*i));
    }
    if (any_float) {
      const std::optional<double> d = parse_f64(*token);
      // One element without a finite double value leaves the whole list as JSON.
      if (!d || !std::isfinite(*d)) return std::nullopt;
      floats.push_back(*d);
    } else {
      ints.push_back(take(parse_i64(*token)));
    }
    in.skip_space();
    if (in.eat(',')) continue;
    if (!in.eat(']')) return std::nullopt;
    in.skip_space();
    // Text after the closing bracket means this is not a single array, so nothing is converted.
    if (!in.at_end()) return std::nullopt;
    break;
  }
  if (any_float) return ListValue{std::move(floats)};
  return ListValue{std::move(ints)};
}

// The typed list of a JSON array of only texts or only booleans, the form
// list literals and parameter lists of them are stored in; nothing for any
// other JSON.
std::optional<ListValue> canonical_text_or_bool_list(std::string_view json_text) {
  const auto json = parse_json(json_text);
  const auto* items = json ? std::get_if<JsonArray>(&json->data) : nullptr;
  if (items == nullptr || items->empty()) return std::nullopt;
  ListValue::Strings texts;
  ListValue::Bools flags;
  for (const JsonValue& item : *items) {
    // The test that the other collection is empty keeps the list to one type: in ["a", true] the
    // flag finds texts already filled and falls to the last branch, as a null or a number does.
    if (const auto* text = std::get_if<std::string>(&item.data); text != nullptr && flags.empty()) {
      texts.emplace_back(*text);
    } else if (const auto* flag = std::get_if<bool>(&item.data); flag != nullptr && texts.empty()) {
      flags.emplace_back(*flag);
    } else {
      return std::nullopt;
    }
  }
  if (!texts.empty()) return ListValue{std::move(texts)};
  // The array was not empty and each item went into one of the two collections, so without texts
  // the flags hold them all.
  return ListValue{std::move(flags)};
}

}  // namespace

// Text must match exactly: "true" and "false" convert, while "TRUE" or " true" gives NULL rather
// than an error. Numbers fail, as does a blob that is not a stored boolean.
StoredCell cypher_to_boolean(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  return std::visit(
      Overload{
          [](std::monostate) -> StoredCell { return std::monostate{}; },
          [](std::int64_t) -> StoredCell { fail_type(kToBoolean); },
          [](double) -> StoredCell { fail_type(kToBoolean); },
          [](CellTextRef t) -> StoredCell {
            if (t.bytes == "true") return bool_result(true);
            if (t.bytes == "false") return bool_result(false);
            return std::monostate{};
          },
          [&](CellBlobRef) -> StoredCell {
            if (const auto flag = stored_bool_of(cell)) return bool_result(*flag);
            fail_type(kToBoolean);
          },
      },
      cell);
}

StoredCell cypher_to_integer(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  return std::visit(
      Overload{
          [](std::monostate) -> StoredCell { return std::monostate{}; },
          [](std::int64_t i) -> StoredCell { return i; },
          [](double d) -> StoredCell { return optional_int(float_to_int(d)); },
          [](CellTextRef t) -> StoredCell {
            if (!is_utf8(t.bytes)) return std::monostate{};
            // The integer parse comes first because a double cannot hold every 64-bit integer:
            // 9007199254740993 would come back as 9007199254740992. Text such as "3.9" falls
            // through to the float parse.
            if (const auto i = parse_i64(t.bytes)) return *i;
            if (const auto d = parse_f64(t.bytes)) return optional_int(float_to_int(*d));
            return std::monostate{};
          },
          [&](CellBlobRef) -> StoredCell {
            if (const auto flag = stored_bool_of(cell)) return std::int64_t{*flag ? 1 : 0};
            fail_type(kToInteger);
          },
      },
      cell);
}

// Booleans fail here although toInteger() takes them, since no blob is accepted. A number or text
// without a finite value gives NULL.
StoredCell cypher_to_float(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  return std::visit(
      Overload{
          [](std::monostate) -> StoredCell { return std::monostate{}; },
          [](std::int64_t i) -> StoredCell { return static_cast<double>(i); },
          [](double d) -> StoredCell {
            if (!std::isfinite(d)) return std::monostate{};
            return d;
          },
          [](CellTextRef t) -> StoredCell {
            if (!is_utf8(t.bytes)) return std::monostate{};
            const std::optional<double> d = parse_f64(t.bytes);
            if (!d || !std::isfinite(*d)) return std::monostate{};
            return *d;
          },
          [](CellBlobRef) -> StoredCell { fail_type(kToFloat); },
      },
      cell);
}

StoredCell cypher_to_string(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  return std::visit(
      Overload{
          [](std::monostate) -> StoredCell { return std::monostate{}; },
          [&](std::int64_t) -> StoredCell { return CellText{take(cell_to_display_text(cell))}; },
          [&](double d) -> StoredCell {
            if (!std::isfinite(d)) fail_type(kToString);
            return CellText{take(cell_to_display_text(cell))};
          },
          [](CellTextRef t) -> StoredCell {
            // Malformed UTF-8 fails here, whereas toInteger() and toFloat() answer it with NULL;
            // conversion_succeeds tests text for the String target alone for this reason.
            if (const auto error = check_utf8(t.bytes)) fail_argument(error->message());
            return CellText{std::string(t.bytes)};
          },
          [&](CellBlobRef) -> StoredCell {
            if (const auto flag = stored_bool_of(cell)) return CellText{*flag ? "true" : "false"};
            if (is_temporal_blob(cell)) return CellText{take(cell_to_display_text(cell))};
            fail_type(kToString);
          },
      },
      cell);
}

namespace {

// Whether the strict conversion of `cell` succeeds, mirroring its failures.
bool conversion_succeeds(ConversionTarget target, const StoredCellRef& cell) {
  // Answers whether the strict body would fail, not whether it gives a value: the text "abc"
  // passes for Integer, and cypher_to_integer then returns NULL by itself.
  const bool is_bool_blob = stored_bool_of(cell).has_value();
  return std::visit(
      Overload{
          [](std::monostate) { return true; },
          [&](std::int64_t) { return target != ConversionTarget::Boolean; },
          [&](double d) {
            if (target == ConversionTarget::String) return std::isfinite(d);
            return target != ConversionTarget::Boolean;
          },
          [&](CellTextRef t) { return target != ConversionTarget::String || is_utf8(t.bytes); },
          [&](CellBlobRef) {
            if (target == ConversionTarget::String) return is_bool_blob || is_temporal_blob(cell);
            // A boolean blob suits Boolean and Integer; the Float target refuses every blob, as
            // cypher_to_float does.
            return is_bool_blob && target != ConversionTarget::Float;
          },
      },
      cell);
}

}  // namespace

template <ConversionTarget T>
StoredCell cypher_convert_or_null(sqlite3_context* ctx, FunctionArgs args) {
  if (!conversion_succeeds(T, stored_cell_ref(args[0]))) return std::monostate{};
  switch (T) {
    case ConversionTarget::Boolean: return cypher_to_boolean(ctx, args);
    case ConversionTarget::Integer: return cypher_to_integer(ctx, args);
    case ConversionTarget::Float: return cypher_to_float(ctx, args);
    // Leaves the switch so that the function ends in a return on every path.
    case ConversionTarget::String: break;
  }
  return cypher_to_string(ctx, args);
}

// The template body is visible only in this source file, so each target needs its instantiation
// here for callers elsewhere to link; a new ConversionTarget needs one too.
template StoredCell cypher_convert_or_null<ConversionTarget::Boolean>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_convert_or_null<ConversionTarget::Integer>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_convert_or_null<ConversionTarget::Float>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_convert_or_null<ConversionTarget::String>(sqlite3_context*, FunctionArgs);

StoredCell cypher_storable_property_value(sqlite3_context* ctx, FunctionArgs args) {
  // Has to run first: the canonical step does not refuse maps or graph elements but passes them
  // through as copies.
  check_storable(arg_cell(args[0]));
  return cypher_canonical_property_value(ctx, args);
}

StoredCell cypher_canonical_property_value(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (const auto* blob = std::get_if<CellBlobRef>(&cell)) {
    const auto tag = blob_tag(cell);
    if (tag == kJsonValueTag || tag == kGenericListTag) {
      const std::string_view json_text = blob->bytes.substr(1);
      JsonScanner probe(json_text);
      probe.skip_space();
      // Only arrays can become typed lists, and only their text is checked for valid UTF-8; other
      // JSON goes on to the plain copy below.
      if (probe.eat('[')) {
        if (const auto error = check_utf8(json_text)) fail_argument(error->message());
        // The numeric attempt gives up at the first element that is no number, so a list of texts
        // costs little before the full parse that follows.
        if (const std::optional<ListValue> list = canonical_numeric_list(json_text)) {
          return encode_result(make_list(*list));
        }
        if (const std::optional<ListValue> list = canonical_text_or_bool_list(json_text)) {
          return encode_result(make_list(*list));
        }
      }
    }
    // Copies the bytes, tag included, because the cell only refers to the argument's storage while
    // the result has to own its data.
    return CellBlob{std::string(blob->bytes)};
  }
  return owned_cell(cell);
}

}  // namespace zarn::types::sql_functions
