#pragma once
// What the SQL function bodies share: the argument readers, the readings of
// runtime blobs, the result conventions (booleans, JSON-backed lists) and the
// small text and number parsers. Every reader fails through fail_type() and
// its siblings with the text users see; a value the layer below cannot read or
// write is an argument error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "types/codec_error.h"
#include "types/expected.h"
#include "types/json_value.h"
#include "types/property_value.h"
#include "types/sql_function_entry.h"
#include "types/stored_cell.h"
#include "types/temporal/temporal_names.h"

namespace zarn::types::sql_functions {

// ---- Errors of the value layer as function failures ----

inline std::string error_text(const CodecError& e) { return e.message(); }
inline std::string error_text(const EncodeError& e) { return e.message(); }
inline std::string error_text(const RenderError& e) { return message(e); }
inline std::string error_text(const ValueCodecError& e) { return message(e); }
inline std::string error_text(const std::string& e) { return e; }  // the JSON reader's message

template <class T, class E>
T take(Expected<T, E>&& outcome) {
  if (!outcome) fail_argument(error_text(outcome.error()));
  return std::move(*outcome);
}

// ---- Argument readers ----

// Any value; a text must be UTF-8, else the UTF-8 error text.
StoredCellRef arg_cell(sqlite3_value* value);
// An integer, or a blob decoding to one; nothing for NULL or a blob decoding
// to Null. "TypeError: {name} must be an integer" otherwise.
std::optional<std::int64_t> arg_optional_int(sqlite3_value* value, std::string_view name);
// UTF-8 text, or a blob decoding to a String; nothing for NULL or Null.
// "TypeError: {name} must be a string" otherwise.
std::optional<std::string> arg_optional_text(sqlite3_value* value, std::string_view name);
// An integer >= 0 (or a blob decoding to one); NULL is refused.
std::int64_t arg_non_negative_int(sqlite3_value* value, std::string_view name);
// A constructor kind named by text, ignoring ASCII case ("date" ... "duration").
TemporalKind arg_temporal_kind(sqlite3_value* value);
// Both arguments are SQL integers (the comparisons' fast path).
bool both_integers(FunctionArgs args) noexcept;
// X'00' false, X'01' true; every other value, NULL included, is unknown.
std::optional<bool> stored_bool_of(sqlite3_value* value) noexcept;
std::optional<bool> stored_bool_of(const StoredCellRef& cell) noexcept;

// The same check for a cell already read.
StoredCellRef checked_cell(const StoredCellRef& cell);

// ---- Results ----

// An owned copy of an argument, bytes as they are.
StoredCell owned_cell(const StoredCellRef& cell);

// X'01', X'00', or NULL for unknown.
StoredCell bool_result(std::optional<bool> value);
// Tag 3 followed by the compact JSON text.
StoredCell json_backed(const JsonValue& value);
StoredCell json_backed_text(std::string_view json_text);
// The value's storage cell; the encoder's message on failure.
StoredCell encode_result(const PropertyValue& value);

// ---- Blob readings ----

// The first byte of a non-empty blob.
std::optional<std::uint8_t> blob_tag(const StoredCellRef& cell) noexcept;
// First byte 16..21.
bool is_temporal_blob(const StoredCellRef& cell) noexcept;
// The blob's JSON when it is JSON-like: runtime payloads (3, 50..53) are
// parsed, stored lists (48, 49, 54..56) rendered and parsed; nothing for
// other blobs. A payload that does not parse fails with the reader's message.
std::optional<JsonValue> runtime_json_of_blob(std::string_view blob);
// The cell rendered as JSON text and parsed back; failures of either fail.
JsonValue cell_json_value(const StoredCellRef& cell);
// The cell as a property value; the codec's message on failure.
PropertyValue decode_cell(const StoredCellRef& cell);
// The id of a node or relationship JSON payload (after its tag): the
// reader's message, or "entity JSON payload is missing identity".
std::int64_t entity_payload_id(std::string_view json_text);

// ---- Numbers ----

// Signed 64-bit decimal (optional sign, digits only), with the integer
// parser's messages ("invalid digit found in string", "number too large to
// fit in target type", ...).
Expected<std::int64_t, std::string> parse_i64(std::string_view text);
// Decimal notation (optional sign, digits, optional fraction and exponent)
// or an infinity or NaN by name; nothing when the text is not a number.
// Out-of-range magnitudes give an infinity or zero.
std::optional<double> parse_f64(std::string_view text);
// Truncated toward zero; nothing for a non-finite value or a magnitude above
// 2^63; saturated to the 64-bit range.
std::optional<std::int64_t> float_to_int(double value) noexcept;
// Truncated toward zero and saturated; 0 for NaN.
std::int64_t saturating_float_to_int(double value) noexcept;

// Exact three-way comparison of an integer with a float (no rounding of the
// integer through a double). -1, 0, 1; nothing when f is NaN.
std::optional<int> compare_int_float(std::int64_t i, double f) noexcept;

}  // namespace zarn::types::sql_functions
