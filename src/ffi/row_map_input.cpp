/*
 * Turns a host's row maps into a single batch value of column names plus rows of optional cells.
 * The entries layout is gathered first, because its columns are known only after the last key has
 * been read. The cell grid and the packed columns name their columns up front and share one
 * row-major loop, differing only in how cell k is decoded. JSON cells of each layout pass through
 * the same parser and conversion. Pointers and the cell count are checked before that loop indexes
 * the arrays, and the batch is built locally, so a failure throws without leaving a partial
 * result.
 */
#include "ffi/row_map_input.h"

#include <limits>
#include <map>
#include <set>
#include <vector>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "ffi/guard.h"
#include "types/json_value.h"

namespace zarn::ffi {
namespace {

[[noreturn]] void bad_argument(std::string message) { throw argument_error(ZARN_EARG, std::move(message)); }

// Refuses a product that wraps, so that each later index r * width + c stays below n. With a
// 64-bit size_t, 2^33 rows of 2^31 columns would wrap to 0 and pass for an empty grid.
std::size_t cell_count(std::size_t row_count, std::size_t column_count) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(row_count, column_count, &n)) bad_argument("query parameter row-map cell count overflow");
  return n;
}

// The index goes into the message so that the host can tell which name was refused. Equal names
// stay separate columns here, while the entries layout merges equal keys into one.
std::vector<std::string> column_names(const zarn_str_view* columns, std::size_t column_count) {
  require(column_count == 0 || columns != nullptr, "query parameter row-map column names pointer is null");
  std::vector<std::string> names;
  names.reserve(column_count);
  for (std::size_t c = 0; c < column_count; ++c)
    names.push_back(text_arg(columns[c].ptr, columns[c].len, "query parameter row-map column " + std::to_string(c)));
  return names;
}

// Moves the batch behind a shared pointer to const: holders share one set of rows and cannot
// change it through that pointer.
ParamValue batch_value(RowBatch batch) { return {std::make_shared<const RowBatch>(std::move(batch))}; }

// Cell k = r * width + c of every row, absent cells skipped unread.
template <class CellAt>
ParamValue cells_batch(std::vector<std::string> columns, std::size_t row_count, const std::uint8_t* present,
                       CellAt&& cell_at) {
  RowBatch batch;
  // Must be read before the move below, after which the size of `columns` is unspecified.
  const std::size_t width = columns.size();
  batch.columns = std::move(columns);
  batch.rows.reserve(row_count);
  for (std::size_t r = 0; r < row_count; ++r) {
    // Slots start as empty optionals, so a skipped cell stays absent, which differs from a present
    // cell that holds null.
    auto& row = batch.rows.emplace_back(width);
    for (std::size_t c = 0; c < width; ++c) {
      const std::size_t k = r * width + c;
      // Without a mask each cell counts as present. For width 3, row 1 and column 2 give k = 5, so
      // present[5] decides.
      if (present != nullptr && present[k] == 0) continue;
      row[c] = cell_at(k);
    }
  }
  return batch_value(std::move(batch));
}

// The sum is tested for wrapping before it is compared with the buffer: offset 2^64 - 1 with
// length 2 would wrap to 1 and seem in bounds. The result is a view into the host's buffer, so
// callers must copy or parse it before returning.
std::string_view packed_bytes(const std::uint8_t* bytes, std::size_t bytes_len, std::uint64_t offset,
                              std::uint64_t length, const char* kind) {
  std::uint64_t end = 0;
  if (__builtin_add_overflow(offset, length, &end))
    bad_argument(std::string("query parameter row-map ") + kind + " byte range overflow");
  if (end > bytes_len) bad_argument(std::string("query parameter row-map ") + kind + " byte range is out of bounds");
  // Leaves before the pointer arithmetic, since `bytes` may be null when the buffer is empty.
  if (length == 0) return {};
  return {reinterpret_cast<const char*>(bytes) + offset, static_cast<std::size_t>(length)};
}

}  // namespace

ParamValue json_text_value(std::string_view text) {
  auto json = types::parse_json(text, types::WideJsonIntegers::Refuse);
  if (!json) bad_argument(json.error());
  try {
    return json_to_cypher_value(*json);
  } catch (const EngineError& e) {
    // Only a bare refusal is turned into an argument error carrying the same message; other engine
    // errors pass on unchanged.
    if (!is_bare_refusal(e)) throw;
    bad_argument(e.message());
  }
}

ParamValue host_cell_value(const zarn_cell& cell) {
  switch (cell.type) {
    case ZARN_CELL_NULL: return {};
    // Any non-zero integer is true, so 2 and -1 both read as true.
    case ZARN_CELL_BOOL: return {cell.i != 0};
    case ZARN_CELL_INT: return {static_cast<std::int64_t>(cell.i)};
    case ZARN_CELL_FLOAT: return {cell.f};
    case ZARN_CELL_TEXT:
      return {text_arg(reinterpret_cast<const char*>(cell.ptr), cell.len, "query parameter row-map text value",
                       ZARN_EARG)};
    case ZARN_CELL_JSON:
      require(cell.ptr != nullptr || cell.len == 0,
              "query parameter row-map JSON value pointer is null with non-zero length");
      // A null pointer that gets this far has length 0 and becomes an empty view; the parser
      // decides what empty text means.
      return json_text_value(cell.ptr == nullptr
                                 ? std::string_view()
                                 : std::string_view(reinterpret_cast<const char*>(cell.ptr), cell.len));
    default: bad_argument("query parameter row-map cell type is invalid");
  }
}

// Works in two passes, because a row's width depends on the keys of all entries. Entries (row 0,
// "b", 1) and (row 1, "a", 2) with two rows give columns a, b and rows [absent, 1] and [2,
// absent]. Rows that no entry names are kept, with each cell absent.
ParamValue row_maps_from_entries(std::size_t row_count, const zarn_row_map_entry* entries, std::size_t entry_count) {
  require(entry_count == 0 || entries != nullptr, "query parameter row-map entries pointer is null");
  struct Kept {
    std::string key;
    std::size_t row;
    ParamValue value;
  };
  std::vector<Kept> kept;
  kept.reserve(entry_count);
  std::set<std::string> keys;
  for (std::size_t i = 0; i < entry_count; ++i) {
    const zarn_row_map_entry& entry = entries[i];
    // Guards the index used in the second pass; a row count of 0 refuses every entry.
    if (entry.row >= row_count)
      bad_argument("query parameter row-map entry row index " + std::to_string(entry.row) + " is outside row count " +
                   std::to_string(row_count));
    std::string key = text_arg(entry.key.ptr, entry.key.len, "query parameter row-map key");
    ParamValue value = host_cell_value(entry.cell);
    // Copies the key, so it has to come before the move on the next line.
    keys.insert(key);
    kept.push_back(Kept{std::move(key), static_cast<std::size_t>(entry.row), std::move(value)});
  }
  RowBatch batch;
  batch.columns.assign(keys.begin(), keys.end());  // ascending byte order
  // The views point into batch.columns, which must not change until the last lookup is done. The
  // at() below cannot miss, as each kept key also went into the set.
  std::map<std::string_view, std::size_t> column_of;
  for (std::size_t c = 0; c < batch.columns.size(); ++c) column_of.emplace(batch.columns[c], c);
  batch.rows.assign(row_count, std::vector<std::optional<ParamValue>>(batch.columns.size()));
  for (auto& entry : kept) batch.rows[entry.row][column_of.at(entry.key)] = std::move(entry.value);  // later wins
  return batch_value(std::move(batch));
}

ParamValue row_maps_from_cells(std::size_t row_count, const zarn_str_view* columns, std::size_t column_count,
                               const zarn_cell* cells, const std::uint8_t* present) {
  require(column_count == 0 || columns != nullptr, "query parameter row-map column names pointer is null");
  // When either count is 0, a null `cells` is accepted because the loop never reads a cell.
  const std::size_t n = cell_count(row_count, column_count);
  require(n == 0 || cells != nullptr, "query parameter row-map cells pointer is null");
  return cells_batch(column_names(columns, column_count), row_count, present,
                     [&](std::size_t k) { return host_cell_value(cells[k]); });
}

// The arrays run in parallel, and types[k] picks which of them holds cell k. Once there is at
// least one cell, all five are required, even if no cell uses, say, the floats.
template <class Type, class Offset>
ParamValue row_maps_from_packed(const PackedColumns<Type, Offset>& in) {
  require(in.column_count == 0 || in.columns != nullptr, "query parameter row-map column names pointer is null");
  if (cell_count(in.row_count, in.column_count) > 0) {
    require(in.types != nullptr, "query parameter row-map cell types pointer is null");
    require(in.i64_values != nullptr, "query parameter row-map i64 values pointer is null");
    require(in.f64_values != nullptr, "query parameter row-map f64 values pointer is null");
    require(in.byte_offsets != nullptr, "query parameter row-map byte offsets pointer is null");
    require(in.byte_lengths != nullptr, "query parameter row-map byte lengths pointer is null");
  }
  require(in.bytes != nullptr || in.bytes_len == 0, "query parameter row-map bytes pointer is null");
  return cells_batch(column_names(in.columns, in.column_count), in.row_count, in.present,
                     [&](std::size_t k) -> ParamValue {
                       // Widening to int32_t lets both type widths share the same case constants.
                       switch (static_cast<std::int32_t>(in.types[k])) {
                         case ZARN_CELL_NULL: return {};
                         case ZARN_CELL_BOOL: return {in.i64_values[k] != 0};
                         case ZARN_CELL_INT: return {static_cast<std::int64_t>(in.i64_values[k])};
                         case ZARN_CELL_FLOAT: return {in.f64_values[k]};
                         case ZARN_CELL_TEXT: {
                           const auto text =
                               packed_bytes(in.bytes, in.bytes_len, in.byte_offsets[k], in.byte_lengths[k], "text");
                           // packed_bytes checks bounds only, so the encoding is checked here, and
                           // the text is then copied out of the host's buffer.
                           if (!is_utf8(text))
                             throw argument_error(ZARN_EUTF, "query parameter row-map text value is not utf-8");
                           return {std::string(text)};
                         }
                         case ZARN_CELL_JSON:
                           return json_text_value(
                               packed_bytes(in.bytes, in.bytes_len, in.byte_offsets[k], in.byte_lengths[k], "JSON"));
                         default: bad_argument("query parameter row-map cell type is invalid");
                       }
                     });
}

// The template body is visible only in this source, so a new pair of Type and Offset needs a line
// here and an extern line in the header.
template ParamValue row_maps_from_packed(const PackedColumns<std::int32_t, std::uint64_t>&);
template ParamValue row_maps_from_packed(const PackedColumns<std::int32_t, std::uint32_t>&);
template ParamValue row_maps_from_packed(const PackedColumns<std::uint8_t, std::uint32_t>&);

}  // namespace zarn::ffi
