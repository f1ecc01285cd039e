/*
 * Reads SQL arguments into C++ values, builds result cells and converts between numbers and text.
 * Readers start from a non-owning cell view; where a blob is accepted, they decode it and treat a
 * decoded Null like SQL NULL. Failures of the codecs and the JSON reader pass through take(),
 * which throws them as argument errors, while a wrong type is thrown as a type error. The number
 * parsers instead hand a failure back to the caller, and the float conversions and comparisons do
 * not throw.
 */
#include "types/sql_functions/arguments.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "types/list_codec.h"
#include "types/overload.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/sqlite_cell.h"
#include "types/temporal/temporal_text.h"
#include "types/value_text.h"

namespace zarn::types::sql_functions {

namespace {

// A blob's decoded value for the readers that accept "a blob that decodes to
// ..."; none for a runtime value that is no property (a list or map built in
// the query, a node, a relationship, a path): the caller's type error.
std::optional<PropertyValue> decode_blob_argument(CellBlobRef blob) {
  auto decoded = decode_property_blob(blob.bytes);
  // Only an unexpected tag becomes "no value", so the caller can report a type error under its own
  // argument name. Any other decoding failure is thrown by take() with the codec's message.
  if (!decoded && decoded.error().kind == CodecError::Kind::UnexpectedTag) return std::nullopt;
  return take(std::move(decoded));
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Only text is checked; blobs and numbers pass as they are. The result still views the caller's
// bytes and owns nothing.
StoredCellRef checked_cell(const StoredCellRef& cell) {
  if (const auto* text = std::get_if<CellTextRef>(&cell)) {
    if (const auto error = check_utf8(text->bytes)) fail_argument(error->message());
  }
  return cell;
}

StoredCellRef arg_cell(sqlite3_value* value) { return checked_cell(stored_cell_ref(value)); }

// Needed wherever a cell must outlive the SQL call, since the view's text and blob bytes belong to
// SQLite.
StoredCell owned_cell(const StoredCellRef& cell) {
  return std::visit(Overload{
                        [](std::monostate) -> StoredCell { return std::monostate{}; },
                        [](std::int64_t i) -> StoredCell { return i; },
                        [](double d) -> StoredCell { return d; },
                        [](CellTextRef t) -> StoredCell { return CellText{std::string(t.bytes)}; },
                        [](CellBlobRef b) -> StoredCell { return CellBlob{std::string(b.bytes)}; },
                    },
                    cell);
}

std::optional<std::int64_t> arg_optional_int(sqlite3_value* value, std::string_view name) {
  const StoredCellRef cell = stored_cell_ref(value);
  if (std::holds_alternative<std::monostate>(cell)) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return *i;
  if (const auto* blob = std::get_if<CellBlobRef>(&cell)) {
    const std::optional<PropertyValue> decoded = decode_blob_argument(*blob);
    if (decoded && decoded->kind() == ValueKind::Null) return std::nullopt;
    // A blob that decodes to another kind, or to no property at all, falls through to the type
    // error below. A float is not converted, even a whole one such as 2.0.
    if (const auto* i = decoded ? std::get_if<std::int64_t>(&decoded->data) : nullptr) return *i;
  }
  fail_type(fmt::format("{} must be an integer", name));
}

std::optional<std::string> arg_optional_text(sqlite3_value* value, std::string_view name) {
  const StoredCellRef cell = stored_cell_ref(value);
  if (std::holds_alternative<std::monostate>(cell)) return std::nullopt;
  if (const auto* text = std::get_if<CellTextRef>(&cell)) {
    // Invalid UTF-8 is an argument error rather than a type error: the value is text, but its
    // content is wrong.
    if (const auto error = check_utf8(text->bytes)) fail_argument(error->message());
    return std::string(text->bytes);
  }
  if (const auto* blob = std::get_if<CellBlobRef>(&cell)) {
    std::optional<PropertyValue> decoded = decode_blob_argument(*blob);
    if (decoded && decoded->kind() == ValueKind::Null) return std::nullopt;
    if (auto* s = decoded ? std::get_if<std::string>(&decoded->data) : nullptr) return std::move(*s);
  }
  fail_type(fmt::format("{} must be a string", name));
}

std::int64_t arg_non_negative_int(sqlite3_value* value, std::string_view name) {
  const std::optional<std::int64_t> i = arg_optional_int(value, name);
  // The optional reader maps NULL, and a blob decoding to Null, to nothing; here that becomes an
  // error.
  if (!i) fail_type(fmt::format("{} cannot be null", name));
  if (*i < 0) fail_type(fmt::format("{} must be non-negative", name));
  return *i;
}

TemporalKind arg_temporal_kind(sqlite3_value* value) {
  const std::optional<std::string> text = arg_optional_text(value, "temporal constructor kind");
  if (!text) fail_type("temporal constructor kind cannot be null");
  // Lowercases a copy so that the error below can quote the name as the user wrote it.
  std::string lower = *text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::optional<TemporalKind> kind = temporal_kind_from_name(lower);
  if (!kind) fail_argument(fmt::format("unknown temporal constructor kind '{}'", *text));
  return *kind;
}

bool both_integers(FunctionArgs args) noexcept {
  // Looks only at the storage types, so a blob that decodes to an integer does not count. The
  // caller must pass at least two arguments.
  return sqlite3_value_type(args[0]) == SQLITE_INTEGER && sqlite3_value_type(args[1]) == SQLITE_INTEGER;
}

std::optional<bool> stored_bool_of(const StoredCellRef& cell) noexcept {
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  // The length must be exactly one byte: a longer blob that happens to start with a boolean tag is
  // not a boolean.
  if (blob == nullptr || blob->bytes.size() != 1) return std::nullopt;
  switch (static_cast<std::uint8_t>(blob->bytes[0])) {
    case kFalseTag: return false;
    case kTrueTag: return true;
    default: return std::nullopt;
  }
}

std::optional<bool> stored_bool_of(sqlite3_value* value) noexcept {
  return stored_bool_of(stored_cell_ref(value));
}

StoredCell bool_result(std::optional<bool> value) {
  if (!value) return std::monostate{};
  return CellBlob{std::string(1, static_cast<char>(*value ? kTrueTag : kFalseTag))};
}

StoredCell json_backed_text(std::string_view json_text) {
  std::string bytes;
  bytes.reserve(json_text.size() + 1);
  bytes.push_back(static_cast<char>(kJsonValueTag));
  bytes.append(json_text);
  return CellBlob{std::move(bytes)};
}

StoredCell json_backed(const JsonValue& value) {
  std::string bytes(1, static_cast<char>(kJsonValueTag));
  write_json(bytes, value, NonFiniteJson::Overflow);
  return CellBlob{std::move(bytes)};
}

StoredCell encode_result(const PropertyValue& value) { return take(encode_property_value(value)); }

std::optional<std::uint8_t> blob_tag(const StoredCellRef& cell) noexcept {
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  if (blob == nullptr || blob->bytes.empty()) return std::nullopt;
  return static_cast<std::uint8_t>(blob->bytes[0]);
}

bool is_temporal_blob(const StoredCellRef& cell) noexcept {
  const auto tag = blob_tag(cell);
  // Relies on the temporal tags being contiguous, from kDateTag to kDurationTag.
  return tag && *tag >= kDateTag && *tag <= kDurationTag;
}

std::optional<JsonValue> runtime_json_of_blob(std::string_view blob) {
  if (blob.empty()) return std::nullopt;
  const auto tag = static_cast<std::uint8_t>(blob[0]);
  // These payloads are a tag byte followed by JSON text, so dropping the first byte leaves what
  // the parser reads.
  if (is_runtime_json_tag(tag)) return take(parse_json(blob.substr(1)));
  switch (tag) {
    case kGenericListTag:
    case kStringListTag:
    case kBoolListTag:
    case kInt64ListTag:
    case kFloat64ListTag: {
      // Stored lists are not JSON text, so the whole blob, tag included, is rendered first and the
      // text then parsed.
      const std::string text = take(cell_to_json_text(CellBlobRef{blob}));
      return take(parse_json(text));
    }
    default: return std::nullopt;
  }
}

JsonValue cell_json_value(const StoredCellRef& cell) {
  const std::string text = take(cell_to_json_text(cell));
  JsonValue json = take(parse_json(text));
  // The tag is handed on separately so that a node or relationship keeps its kind in the parsed
  // value.
  if (const auto tag = blob_tag(cell)) mark_payload_entity(*tag, json);
  return json;
}

PropertyValue decode_cell(const StoredCellRef& cell) { return take(decode_property_value(cell)); }

std::int64_t entity_payload_id(std::string_view json_text) {
  const JsonValue json = take(parse_json(json_text));
  const std::optional<std::int64_t> id = entity_id(json);
  if (!id) fail_argument("entity JSON payload is missing identity");
  return *id;
}

Expected<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return unexpected(std::string("cannot parse integer from empty string"));
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return unexpected(std::string("invalid digit found in string"));
  std::uint64_t magnitude = 0;
  // The magnitude is built unsigned because |INT64_MIN| is one more than INT64_MAX and would not
  // fit a signed value.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  bool overflow = false;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return unexpected(std::string("invalid digit found in string"));
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps. With magnitude 922337203685477580, a next digit
    // 8 still fits and gives exactly 2^63, while 9 overflows. The loop runs on after an overflow,
    // so a later bad character is still reported as an invalid digit.
    if (!overflow && magnitude > (kLimit - d) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + d;
  }
  // A magnitude of exactly 2^63 is valid only with a minus sign.
  if (overflow || magnitude > kLimit || (!negative && magnitude == kLimit)) {
    return unexpected(std::string(negative ? "number too small to fit in target type"
                                           : "number too large to fit in target type"));
  }
  // Negating in unsigned arithmetic is defined for every magnitude; 2^63 maps to itself and
  // converts to INT64_MIN.
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_f64(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    // The sign is taken off here because from_chars does not accept a leading plus; it is applied
    // again at the end, so "-0" gives -0.0.
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // The name must be the whole remaining text, in any ASCII case; "info" does not match "inf".
  const auto named = [&](std::string_view name) {
    if (body.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = body[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[i]) return false;
    }
    return true;
  };
  const double sign = negative ? -1.0 : 1.0;
  if (named("inf") || named("infinity")) return sign * std::numeric_limits<double>::infinity();
  if (named("nan")) return std::numeric_limits<double>::quiet_NaN();

  // Validate the decimal grammar ourselves: from_chars also takes forms we
  // do not (hex floats, "nan(...)").
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  std::int64_t magnitude_hint = 0;  // decimal exponent of the leading non-zero digit, roughly
  bool seen_non_zero = false;
  while (i < body.size() && is_ascii_digit(body[i])) {
    if (body[i] != '0') seen_non_zero = true;
    // Counts the integer digits from the first non-zero one, so 123.4 gives 3 and 007 gives 1.
    if (seen_non_zero) ++magnitude_hint;
    ++i, ++int_digits;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_ascii_digit(body[i])) {
      if (!seen_non_zero) {
        // Without a non-zero integer digit, each leading zero of the fraction lowers the hint:
        // 0.001 gives -2.
        if (body[i] != '0') seen_non_zero = true; else --magnitude_hint;
      }
      ++i, ++frac_digits;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    const std::size_t exp_start = i;
    while (i < body.size() && is_ascii_digit(body[i])) {
      // Stops growing once it reaches a million, so a long exponent cannot overflow; its remaining
      // digits are still consumed and checked.
      if (exponent < 1'000'000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    // An exponent mark needs digits: "1e" and "1e+" are not numbers.
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code, so the hint decides which it
    // was: 1e400 gives 1 + 400 > 0, an infinity, and 0.001e-400 gives -2 - 400, a zero.
    value = magnitude_hint + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> float_to_int(double value) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  const double truncated = std::trunc(value);
  // Exactly 2^63 passes this test and is then saturated to INT64_MAX; the next larger double is
  // refused.
  if (std::fabs(truncated) > 9223372036854775808.0) return std::nullopt;
  return saturating_float_to_int(truncated);
}

std::int64_t saturating_float_to_int(double value) noexcept {
  if (std::isnan(value)) return 0;
  // The range tests must come before the cast, because converting an out-of-range double to an
  // integer is undefined. INT64_MAX has no exact double, so the upper bound is 2^63 itself.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::optional<int> compare_int_float(std::int64_t i, double f) noexcept {
  if (std::isnan(f)) return std::nullopt;
  // These two tests also settle the infinities and keep the cast below in range. The lower one is
  // strict because -2^63 itself fits.
  if (f >= 9223372036854775808.0) return -1;
  if (f < -9223372036854775808.0) return 1;
  const double whole = std::trunc(f);
  const auto w = static_cast<std::int64_t>(whole);  // exact: |whole| <= 2^63, and -2^63 fits
  // Comparing as integers stays exact where a double would round: 9007199254740993 against
  // 9007199254740992.0 gives 1, not 0.
  if (i != w) return i < w ? -1 : 1;
  // With equal whole parts the fraction decides: 3 against 3.5 leaves 0.5 and gives -1, while -3
  // against -3.5 leaves -0.5 and gives 1.
  const double fraction = f - whole;
  if (fraction > 0) return -1;
  if (fraction < 0) return 1;
  return 0;
}

}  // namespace zarn::types::sql_functions
