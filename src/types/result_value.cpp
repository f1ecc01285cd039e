/*
 * Converts one SQLite cell into the value handed to the host. Numbers and text pass straight
 * through, text as a borrowed view. A blob is tried as the NaN marker, then as a stored property,
 * then as JSON text, and at last as raw bytes; a failed attempt yields nothing and hands over to a
 * later one, so no error reaches the caller. Decoded or rewritten data is owned by the result,
 * while text cells and the raw-byte fallback stay tied to the row.
 */
#include "types/result_value.h"

#include <limits>
#include <optional>

#include "types/overload.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/sqlite_cell.h"
#include "types/value_text.h"

namespace zarn::types {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The size test keeps a lone quote from counting as both ends; callers cut size() - 2 bytes, which
// would wrap around for one byte.
bool is_quoted(std::string_view t) { return t.size() > 1 && t.front() == '"' && t.back() == '"'; }

// Classification of a JSON text by its first bytes; the quotes of a JSON
// string are dropped but its escapes are left as written.
ResultValue classify_owned(std::string&& text) {
  // A view into text, so text may be moved only in a return that no longer needs the view.
  const std::string_view trimmed = trim_json_whitespace(text);
  if (trimmed.empty()) return {OwnedText{std::move(text)}};
  if (is_quoted(trimmed)) return {OwnedText{std::string(trimmed.substr(1, trimmed.size() - 2))}};
  if (trimmed.front() == '[' || trimmed.front() == '{') return {OwnedJson{std::move(text)}};
  if (trimmed == "true") return {true};
  if (trimmed == "false") return {false};
  if (trimmed == "null") return {};
  // A bare number such as 42 also ends here and stays text.
  return {OwnedText{std::move(text)}};
}

// The last resort: the raw blob, borrowed.
ResultValue classify_borrowed(std::string_view blob) {
  // JSON is returned trimmed, whereas plain text keeps its surrounding whitespace.
  const std::string_view trimmed = trim_json_whitespace(blob);
  if (!trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == '{')) return {BorrowedJson{trimmed}};
  if (is_quoted(trimmed)) return {BorrowedText{trimmed.substr(1, trimmed.size() - 2)}};
  if (trimmed == "true") return {true};
  if (trimmed == "false") return {false};
  if (trimmed == "null") return {};
  return {BorrowedText{blob}};
}

std::optional<ResultValue> from_property(PropertyValue&& value) {
  // A failed rendering gives nullopt, which sends from_blob to the raw bytes. The json flag sets
  // the kind, so the host can tell an array from a string that looks like one.
  const auto rendered = [&](auto&& text, bool json) -> std::optional<ResultValue> {
    if (!text) return std::nullopt;
    if (json) return ResultValue{OwnedJson{std::move(*text)}};
    return ResultValue{OwnedText{std::move(*text)}};
  };
  switch (value.kind()) {
    case ValueKind::Null: return ResultValue{};
    case ValueKind::Bool: return ResultValue{std::get<bool>(value.data)};
    case ValueKind::Integer: return ResultValue{std::get<std::int64_t>(value.data)};
    case ValueKind::Float: return ResultValue{std::get<double>(value.data)};
    case ValueKind::String: return ResultValue{OwnedText{std::move(std::get<std::string>(value.data))}};
    case ValueKind::Date:
    case ValueKind::LocalTime:
    case ValueKind::ZonedTime:
    case ValueKind::LocalDateTime:
    case ValueKind::ZonedDateTime:
    case ValueKind::Duration:
    case ValueKind::Bytes: return rendered(property_value_to_display_text(value), false);
    case ValueKind::Point:
    case ValueKind::Geometry:
    case ValueKind::Geography:
    case ValueKind::List:
    case ValueKind::Vector: return rendered(property_value_to_json_text(value), true);
  }
  return std::nullopt;
}

// The JSON text of a blob that is not a property value; payloads that carry
// entity markers are rewritten without them.
std::optional<ResultValue> from_json_text(const StoredCellRef& cell) {
  // Either step can fail and leave the caller with the raw bytes. Classification comes last: a
  // payload of "abc" in quotes comes out as the text abc, and true as a boolean.
  auto text = cell_to_json_text(cell);
  if (!text) return std::nullopt;
  auto host_text = host_json_text(std::move(*text));
  if (!host_text) return std::nullopt;
  return classify_owned(std::move(*host_text));
}

ResultValue from_blob(const StoredCellRef& cell, std::string_view blob) {
  if (!blob.empty()) {
    const auto tag = static_cast<std::uint8_t>(blob[0]);
    // Tested first, since 0x83 lies just past the reference tags and would otherwise go to the
    // property decoder.
    if (tag == kNanTag) return {kNan};
    // Runtime tags never decode as properties; skip straight to the JSON reading.
    const bool runtime = is_runtime_json_tag(tag) || (tag >= kNodeRefTag && tag <= kPathRefTag);
    if (!runtime) {
      // A failed decode falls through to the JSON reading below. A value that decodes but cannot
      // be rendered goes directly to the raw bytes, as its tag has already shown it to be a
      // property.
      if (auto value = decode_property_blob(blob)) {
        if (auto result = from_property(std::move(*value))) return std::move(*result);
        return classify_borrowed(blob);
      }
    }
  }
  if (auto result = from_json_text(cell)) return std::move(*result);
  return classify_borrowed(blob);
}

}  // namespace

// For owned kinds the view points into this object and must not outlive it.
std::string_view ResultValue::text() const noexcept {
  return std::visit(Overload{
                        [](std::monostate) { return std::string_view(); },
                        [](bool) { return std::string_view(); },
                        [](std::int64_t) { return std::string_view(); },
                        [](double) { return std::string_view(); },
                        [](const BorrowedText& t) { return t.bytes; },
                        [](const BorrowedJson& t) { return t.bytes; },
                        [](const OwnedText& t) { return std::string_view(t.bytes); },
                        [](const OwnedJson& t) { return std::string_view(t.bytes); },
                    },
                    data);
}

// Needed before the statement steps when a result has to outlast its row.
ResultValue ResultValue::to_owned() const {
  if (const auto* t = std::get_if<BorrowedText>(&data)) return {OwnedText{std::string(t->bytes)}};
  if (const auto* j = std::get_if<BorrowedJson>(&data)) return {OwnedJson{std::string(j->bytes)}};
  return *this;
}

// Byte 3 gives Path and 4 gives Value; a new flag needs this bound raised.
ColumnFlag column_flag_from_byte(std::uint8_t byte) noexcept {
  return byte <= 3 ? static_cast<ColumnFlag>(byte) : ColumnFlag::Value;
}

ResultValue result_value_from_cell(const StoredCellRef& cell) {
  // A text cell stays text even if it reads [1,2]; only blobs are examined for JSON.
  return std::visit(Overload{
                        [](std::monostate) { return ResultValue{}; },
                        [](std::int64_t v) { return ResultValue{v}; },
                        [](double v) { return ResultValue{v}; },
                        [](CellTextRef t) { return ResultValue{BorrowedText{t.bytes}}; },
                        [&](CellBlobRef b) { return from_blob(cell, b.bytes); },
                    },
                    cell);
}

ResultValue result_value_from_sqlite(sqlite3_value* value) {
  return result_value_from_cell(stored_cell_ref(value));
}

ResultValue result_value_from_column(sqlite3_stmt* stmt, int column) {
  return result_value_from_cell(stored_cell_ref(stmt, column));
}

}  // namespace zarn::types
