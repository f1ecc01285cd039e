/*
 * Builds one JSON text by pulling rows from a cursor and dispatching on the type held in each
 * cell. Every cell appends to the same string, which leaves the function only after the closing
 * bracket, so an exception from a cell discards what was written before it. CellWriter carries the
 * two choices, parsing and embedding, that decide how text and JSON cells come out.
 */
#include "core/json_rows.h"

#include <algorithm>
#include <cmath>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "core/result_table.h"
#include "types/float_text.h"
#include "types/json_value.h"
#include "types/overload.h"

namespace zarn {
namespace {

// JSON cannot spell NaN or infinity, so both become null, the same choice CellWriter::json makes
// for numbers inside parsed cells.
void append_float(std::string& out, double value) {
  if (std::isfinite(value)) types::append_json_writer_float(out, value);
  else out += "null";
}

void append_string(std::string& out, std::string_view text, std::string_view label) {
  if (const auto bad = check_utf8(text))
    throw message_error(std::string(label) + " is not valid UTF-8: " + bad->message());
  types::append_json_writer_string(out, text);
}

struct CellWriter {
  std::string& out;
  bool parse_json;
  bool embed_text;

  void text(std::string_view bytes) const {
    if (!embed_text) return append_string(out, bytes, "result text");
    // Nothing would stand between the commas, as in [1,,2], which is not JSON.
    if (bytes.empty()) throw message_error("JSON text column cannot be embedded from an empty string");
    // The bytes go in unparsed, so the column must hold complete JSON values for the result to be
    // JSON.
    out += bytes;
  }
  void json(std::string_view bytes) const {
    if (!parse_json) return append_string(out, bytes, "result JSON text");
    const auto parsed = types::parse_json(bytes);
    if (!parsed) throw internal_error("result JSON cell is invalid: " + parsed.error());
    types::write_json(out, *parsed, types::NonFiniteJson::Null);
  }
};

}  // namespace

std::string table_json_rows(ResultTable& table, bool parse_json, std::span<const std::size_t> json_text_columns) {
  std::string out = "[";
  RowsCursor cursor(table);
  bool first_row = true;
  while (const auto* row = cursor.next()) {
    if (!first_row) out.push_back(',');
    first_row = false;
    out.push_back('[');
    for (std::size_t c = 0; c < row->size(); ++c) {
      if (c > 0) out.push_back(',');
      // Columns count from 0. The flag matters to text cells alone: a null in such a column is
      // still written as null.
      const bool embed = std::find(json_text_columns.begin(), json_text_columns.end(), c) != json_text_columns.end();
      const CellWriter w{out, parse_json, embed};
      std::visit(types::Overload{
                     [&](std::monostate) { out += "null"; },
                     [&](bool b) { out += b ? "true" : "false"; },
                     [&](std::int64_t i) { out += std::to_string(i); },
                     [&](double f) { append_float(out, f); },
                     [&](const types::BorrowedText& t) { w.text(t.bytes); },
                     [&](const types::OwnedText& t) { w.text(t.bytes); },
                     [&](const types::BorrowedJson& j) { w.json(j.bytes); },
                     [&](const types::OwnedJson& j) { w.json(j.bytes); },
                 },
                 (*row)[c].data);
    }
    out.push_back(']');
  }
  out.push_back(']');
  return out;
}

}  // namespace zarn
