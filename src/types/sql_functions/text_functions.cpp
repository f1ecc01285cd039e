// toUpper(), toLower(), trim(), ltrim(), rtrim(), replace(), left(), right()
// and length() of a string or a path. Strings are counted and cased by
// Unicode code points; NULL gives NULL, any other non-string fails.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/decoded_lists.h"
#include "types/sql_functions/text_ops.h"

namespace zarn::types::sql_functions {

namespace {

enum class TextCase : bool { Upper, Lower };

// Full Unicode case mapping in the root locale ('ß' upper-cases to "SS").
std::string mapped_case(const std::string& text, TextCase target) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  if (target == TextCase::Upper) {
    unicode.toUpper(icu::Locale::getRoot());
  } else {
    unicode.toLower(icu::Locale::getRoot());
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

template <TextCase Target>
StoredCell case_body(FunctionArgs args) {
  const char* name = Target == TextCase::Upper ? "toUpper() argument" : "toLower() argument";
  const std::optional<std::string> text = arg_optional_text(args[0], name);
  if (!text) return std::monostate{};
  return CellText{mapped_case(*text, Target)};
}

template <std::string_view (*Trim)(std::string_view) noexcept>
StoredCell trim_body(FunctionArgs args, const char* name) {
  const std::optional<std::string> text = arg_optional_text(args[0], name);
  if (!text) return std::monostate{};
  return CellText{std::string(Trim(*text))};
}

// left() and right(): the count is checked before the string, as substring()
// checks its bounds.
StoredCell text_end(FunctionArgs args, bool from_left) {
  const std::int64_t count =
      arg_non_negative_int(args[1], from_left ? "left() length argument" : "right() length argument");
  const std::optional<std::string> text =
      arg_optional_text(args[0], from_left ? "left() first argument" : "right() first argument");
  if (!text) return std::monostate{};
  const auto wanted = static_cast<std::size_t>(count);
  if (from_left) return CellText{std::string(code_point_substring(*text, 0, wanted))};
  const std::size_t total = code_point_count(*text);
  const std::size_t start = wanted >= total ? 0 : total - wanted;
  return CellText{std::string(code_point_substring(*text, start, std::string_view::npos))};
}

}  // namespace

std::string unicode_lower(std::string_view utf8) { return mapped_case(std::string(utf8), TextCase::Lower); }

StoredCell cypher_to_upper(sqlite3_context*, FunctionArgs args) { return case_body<TextCase::Upper>(args); }

StoredCell cypher_to_lower(sqlite3_context*, FunctionArgs args) { return case_body<TextCase::Lower>(args); }

StoredCell cypher_trim(sqlite3_context*, FunctionArgs args) {
  return trim_body<trim_white_space>(args, "trim() argument");
}

StoredCell cypher_ltrim(sqlite3_context*, FunctionArgs args) {
  return trim_body<trim_white_space_start>(args, "ltrim() argument");
}

StoredCell cypher_rtrim(sqlite3_context*, FunctionArgs args) {
  return trim_body<trim_white_space_end>(args, "rtrim() argument");
}

// Every occurrence, left to right without overlaps; an empty search text
// leaves the original.
StoredCell cypher_replace(sqlite3_context*, FunctionArgs args) {
  const std::optional<std::string> text = arg_optional_text(args[0], "replace() first argument");
  const std::optional<std::string> search = arg_optional_text(args[1], "replace() search argument");
  const std::optional<std::string> replacement = arg_optional_text(args[2], "replace() replacement argument");
  if (!text || !search || !replacement) return std::monostate{};
  if (search->empty()) return CellText{*text};
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text->find(*search); at != std::string::npos; at = text->find(*search, from)) {
    out.append(*text, from, at - from).append(*replacement);
    from = at + search->size();
  }
  out.append(*text, from, std::string::npos);
  return CellText{std::move(out)};
}

StoredCell cypher_left(sqlite3_context*, FunctionArgs args) { return text_end(args, true); }

StoredCell cypher_right(sqlite3_context*, FunctionArgs args) { return text_end(args, false); }

// A path, as its payload or as a value inside a list or map, counts its
// relationships; a string counts its code points. Any other value (a list
// that is no path, a node, a number) is a type error.
StoredCell cypher_length(sqlite3_context* ctx, FunctionArgs args) {
  constexpr const char* kNotPathOrString = "InvalidArgumentType: length() expects a path or a string";
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  if (const auto* text = std::get_if<CellTextRef>(&cell)) {
    return static_cast<std::int64_t>(code_point_count(text->bytes));
  }
  const std::optional<std::uint8_t> tag = blob_tag(cell);
  if (tag && is_runtime_json_tag(*tag)) {
    if (const auto hops = path_json_length(*shared_cell_json(ctx, cell))) return *hops;
    fail_type(kNotPathOrString);
  }
  // A stored value, or a path reference the query left unresolved: that one
  // stands for a path, so it fails as an unreadable value, not as a type error.
  const bool decodable = !tag || *tag < kNodeRefTag || *tag == kPathRefTag;
  if (const auto* blob = std::get_if<CellBlobRef>(&cell); blob != nullptr && decodable) {
    const PropertyValue value = take(decode_property_blob(blob->bytes));
    if (value.kind() == ValueKind::Null) return std::monostate{};
    if (const auto* string = std::get_if<std::string>(&value.data)) {
      return static_cast<std::int64_t>(code_point_count(*string));
    }
  }
  fail_type(kNotPathOrString);
}

}  // namespace zarn::types::sql_functions
