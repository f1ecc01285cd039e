/*
 * Turns property values and stored cells into text that can stand inside a SQL statement. A
 * property value is first encoded to its stored cell, and the cell is then rendered by its storage
 * class, so a literal spells what encoding would store. The two constant functions sit on top of
 * that path: they settle null themselves, report it in a flag beside the text, and turn an
 * encoding failure into either a thrown internal error or a bare float literal.
 */
#include "types/sql_literal.h"

#include <fmt/format.h>

#include "base/engine_error.h"
#include "types/float_text.h"
#include "types/hex_text.h"
#include "types/number_text.h"
#include "types/overload.h"
#include "types/property_codec.h"

namespace zarn::types {

namespace {

// Doubling is the only escape applied: it's comes out as 'it''s'. A NUL byte would be copied
// through unchanged, so sql_quote_text splits the text at those first.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

void append_blob_literal(std::string& out, std::string_view bytes) {
  out.append("X'");
  append_upper_hex(out, bytes);
  out.push_back('\'');
}

const char* constant_label(const PropertyValue& value) {
  if (const auto* list = std::get_if<Box<ListValue>>(&value.data)) {
    // Indexed by the active alternative of items, so the labels must keep that order. Each label
    // ends in a space because it is pasted directly before "PropertyValue" in the error message.
    static constexpr const char* kListLabels[] = {"list ", "string-list ", "bool-list ",
                                                  "int-list ", "float-list "};
    return kListLabels[(*list)->items.index()];
  }
  return value.kind() == ValueKind::Bool ? "bool " : "";
}

}  // namespace

std::string sql_quote_text(std::string_view text) {
  if (text.find('\0') == std::string_view::npos) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
  }
  // SQL text ends at a NUL byte, so each one is spliced in by value.
  std::string out = "(";
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = text.find('\0', start);
    // For the last piece nul is npos, and substr clamps the huge count to the rest of the text.
    // The bytes a, NUL, b give ('a' || char(0) || 'b'); a trailing NUL leaves an empty '' as the
    // last piece. The parentheses keep the concatenation one operand wherever it is spliced in.
    append_quoted(out, text.substr(start, nul - start));
    if (nul == std::string_view::npos) break;
    out.append(" || char(0) || ");
    start = nul + 1;
  }
  out.push_back(')');
  return out;
}

std::string sql_literal_from_cell(const StoredCellRef& cell) {
  return std::visit(Overload{
                        [](std::monostate) { return std::string("NULL"); },
                        [](std::int64_t v) {
                          std::string out;
                          append_int(out, v);
                          return out;
                        },
                        [](double v) { return float_sql_literal(v); },
                        [](CellTextRef t) { return sql_quote_text(t.bytes); },
                        [](CellBlobRef b) {
                          std::string out;
                          // Three bytes for the X and the two quotes, then two hex digits for each
                          // byte.
                          out.reserve(3 + 2 * b.bytes.size());
                          append_blob_literal(out, b.bytes);
                          return out;
                        },
                    },
                    cell);
}

Expected<std::string, EncodeError> property_value_sql_literal(const PropertyValue& value) {
  auto cell = encode_property_value(value);
  if (!cell) return unexpected(std::move(cell.error()));
  // The reference borrows from the local cell, which lives until the returned string has been
  // built.
  return sql_literal_from_cell(stored_cell_as_ref(*cell));
}

SqlConstant const_sql_literal(const PropertyValue& constant) {
  switch (constant.kind()) {
    case ValueKind::Null: return {"NULL", true};
    case ValueKind::Integer:
    case ValueKind::Float:
    case ValueKind::String: break;
    default: {
      auto literal = property_value_sql_literal(constant);
      if (!literal)
        throw internal_error(fmt::format("canonical {}PropertyValue should encode: {}",
                                         constant_label(constant), literal.error().message()));
      return {std::move(*literal), false};
    }
  }
  auto literal = property_value_sql_literal(constant);
  // std::get<double> relies on a Float being the only one of the three kinds that can fail to
  // encode here; another kind would surface as std::bad_variant_access.
  if (!literal) return {float_sql_literal(std::get<double>(constant.data)), false};  // non-finite
  return {std::move(*literal), false};
}

SqlConstant json_extract_const_sql(const PropertyValue& constant) {
  switch (constant.kind()) {
    // Must be settled before const_sql_literal, which would give the blob X'01'; SQLite never
    // finds a blob equal to the integer 1 that json_extract returns for true.
    case ValueKind::Bool: return {std::get<bool>(constant.data) ? "1" : "0", false};
    case ValueKind::List:
      throw internal_error("List constants are not supported in json_extract context");
    default: return const_sql_literal(constant);
  }
}

}  // namespace zarn::types
