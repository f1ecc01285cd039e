// Result table exports: column names, rows cursors and JSON rows.

#include <limits>
#include <span>

#include "core/json_rows.h"
#include "ffi/guard.h"
#include "ffi/handles.h"
#include "types/overload.h"

using zarn::argument_error;
using zarn::ffi::guarded;
using zarn::ffi::require;
using zarn::ffi::require_no_pass;

namespace {

// Stands in for the pointer of cells and names without bytes; never read.
const uint8_t kNoBytes[1] = {0};

// One cell; the bytes of text and JSON are appended to the arena and `ptr`
// holds their offset until fix_pointers() runs.
zarn_cell stage_cell(const zarn::types::ResultValue& value, std::vector<uint8_t>& arena) {
  // Starts as a null cell, which the monostate case leaves as it is. Scalars set only the type and
  // their number, so their ptr stays on kNoBytes and is not null.
  zarn_cell cell{ZARN_CELL_NULL, 0, 0.0, kNoBytes, 0};
  const auto bytes = [&](int32_t type, std::string_view text) {
    cell.type = type;
    // Takes the offset before the append: with 5 bytes in the arena, "abc" gets ptr 5 and len 3,
    // and the arena grows to 8. A real address could dangle as soon as a later append moved the
    // arena.
    cell.ptr = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(arena.size()));
    cell.len = text.size();
    arena.insert(arena.end(), text.begin(), text.end());
  };
  // Borrowed and owned forms are both copied into the arena, so a cell does not depend on how the
  // value stores its bytes.
  std::visit(zarn::types::Overload{
                 [&](std::monostate) {},
                 [&](bool b) { cell.type = ZARN_CELL_BOOL, cell.i = b ? 1 : 0; },
                 [&](std::int64_t i) { cell.type = ZARN_CELL_INT, cell.i = i; },
                 [&](double f) { cell.type = ZARN_CELL_FLOAT, cell.f = f; },
                 [&](const zarn::types::BorrowedText& t) { bytes(ZARN_CELL_TEXT, t.bytes); },
                 [&](const zarn::types::OwnedText& t) { bytes(ZARN_CELL_TEXT, t.bytes); },
                 [&](const zarn::types::BorrowedJson& j) { bytes(ZARN_CELL_JSON, j.bytes); },
                 [&](const zarn::types::OwnedJson& j) { bytes(ZARN_CELL_JSON, j.bytes); },
             },
             value.data);
  return cell;
}

// Turns arena offsets into pointers once the arena no longer moves.
void fix_pointers(std::span<zarn_cell> cells, const std::vector<uint8_t>& arena) {
  // Must run once per filling of the cells; a second run would take finished addresses for
  // offsets.
  for (auto& cell : cells) {
    // The other types already hold the real address of kNoBytes, not an offset.
    if (cell.type != ZARN_CELL_TEXT && cell.type != ZARN_CELL_JSON) continue;
    // Offset 5 becomes arena.data() + 5. Empty text takes kNoBytes because data() of an empty
    // arena may be null.
    cell.ptr = cell.len == 0 ? kNoBytes : arena.data() + reinterpret_cast<uintptr_t>(cell.ptr);
  }
}

// Appends the next row's cells to rows->cells; false at the end.
bool stage_row(zarn_rows* rows) {
  // The row is copied into the cells and the arena before the cursor is asked for another, so
  // nothing staged refers back to it.
  const auto* values = rows->cursor.next();
  if (values == nullptr) return false;
  for (const auto& value : *values) rows->cells.push_back(stage_cell(value, rows->arena));
  return true;
}

// Shared body of both JSON exports. The outputs are set after the text is complete, so a failure
// while building it leaves them alone.
int32_t json_rows(zarn_table* table, int32_t parse_json, const size_t* columns, size_t column_count,
                  uint8_t** out_ptr, size_t* out_len, char** err) {
  return guarded(err, [&] {
    require(out_ptr != nullptr && table != nullptr && out_len != nullptr, "null argument");
    require(column_count == 0 || columns != nullptr, "json_text_columns is null with non-zero count");
    require_no_pass(table);
    // With a count of 0 the pointer is ignored and the list is empty.
    const std::span<const size_t> listed(column_count == 0 ? nullptr : columns, column_count);
    const std::string json = zarn::table_json_rows(*table->rep, parse_json != 0, listed);
    *out_ptr = zarn::ffi::to_host_buffer(json);
    *out_len = json.size();
  });
}

}  // namespace

extern "C" {

// There is no error output here, so a null table simply counts as having no columns.
ZARN_API size_t zarn_table_column_count(const zarn_table* table) {
  return table == nullptr ? 0 : table->rep->column_count();
}

// Bad arguments give a plain -1, as there is no error text to fill. The pointer leads into the
// table's own string, so the host must copy the name if it needs it after closing the table.
ZARN_API int32_t zarn_table_column_name(const zarn_table* table, size_t index, const char** out_ptr,
                                        size_t* out_len) {
  if (table == nullptr || out_ptr == nullptr || out_len == nullptr || index >= table->rep->column_count())
    return -1;
  const std::string& name = table->rep->columns()[index];
  *out_ptr = name.empty() ? reinterpret_cast<const char*>(kNoBytes) : name.data();
  *out_len = name.size();
  return 0;
}

// The width is stored once for the capacity checks of later fetches. Cells and arena start empty
// and are reused by each fetch.
ZARN_API int32_t zarn_table_rows_open(zarn_table* table, zarn_rows** out_rows, char** err) {
  return guarded(err, [&] {
    require(table != nullptr && out_rows != nullptr, "null argument");
    require_no_pass(table);
    *out_rows = new zarn_rows{zarn::RowsCursor(*table->rep), table->rep->column_count(), {}, {}};
  });
}

// Returns 1 with a row and 0 at the end. Text and JSON pointers lead into the cursor's arena, so
// they hold only until the next fetch or zarn_rows_close.
ZARN_API int32_t zarn_rows_next(zarn_rows* rows, zarn_cell* out_cells, size_t cell_capacity, size_t* out_written,
                                char** err) {
  return guarded(err, [&]() -> int32_t {
    require(rows != nullptr && out_cells != nullptr && out_written != nullptr, "null argument");
    // Checked before the cursor moves, so the host can retry with a larger buffer without losing a
    // row.
    if (cell_capacity < rows->width) throw argument_error(ZARN_ESTATE, "buffer too small for row");
    rows->arena.clear();
    rows->cells.clear();
    const auto* values = rows->cursor.next();
    if (values == nullptr) {
      *out_written = 0;
      return 0;
    }
    // Summing the sizes first spares the arena repeated growth. Correctness does not rest on it,
    // because the cells hold offsets until fix_pointers runs.
    std::size_t total = 0;
    for (const auto& value : *values) total += value.text().size();
    rows->arena.reserve(total);
    for (const auto& value : *values) rows->cells.push_back(stage_cell(value, rows->arena));
    fix_pointers(rows->cells, rows->arena);
    std::copy(rows->cells.begin(), rows->cells.end(), out_cells);
    *out_written = rows->cells.size();
    return 1;
  });
}

// Writes rows one after another, cell c of row r at r * width + c. The last batch may hold fewer
// than max_rows rows and still returns 1; the call after it returns 0.
ZARN_API int32_t zarn_rows_next_batch(zarn_rows* rows, zarn_cell* out_cells, size_t cell_capacity, size_t max_rows,
                                      size_t* out_rows, size_t* out_cells_written, char** err) {
  return guarded(err, [&]() -> int32_t {
    require(rows != nullptr && out_cells != nullptr && out_rows != nullptr && out_cells_written != nullptr,
            "null argument");
    require(max_rows != 0, "max_rows must be greater than zero");
    // Dividing tests the product without computing it, and the width test comes first to avoid a
    // division by zero.
    require(rows->width == 0 || max_rows <= std::numeric_limits<size_t>::max() / rows->width,
            "row batch size overflow");
    // Asks for room for max_rows, not for the rows left: width 3 and max_rows 10 need 30 cells
    // even if two rows remain. The cursor has not moved yet, so a retry loses nothing.
    if (cell_capacity < max_rows * rows->width) throw argument_error(ZARN_ESTATE, "buffer too small for row batch");
    rows->arena.clear();
    rows->cells.clear();
    std::size_t n = 0;
    while (n < max_rows && stage_row(rows)) ++n;
    if (n == 0) {
      *out_rows = 0;
      *out_cells_written = 0;
      return 0;
    }
    // Has to wait for the last row, since each staged row may still move the shared arena.
    fix_pointers(rows->cells, rows->arena);
    std::copy(rows->cells.begin(), rows->cells.end(), out_cells);
    *out_rows = n;
    *out_cells_written = rows->cells.size();
    return 1;
  });
}

// Frees the arena too, which ends the text and JSON pointers of the last fetch.
ZARN_API void zarn_rows_close(zarn_rows* rows) { delete rows; }

ZARN_API void zarn_table_close(zarn_table* table) { delete table; }

// Passes an empty column list; the form with options lets the host name columns.
ZARN_API int32_t zarn_table_json_rows_malloc(zarn_table* table, int32_t parse_json, uint8_t** out_ptr,
                                             size_t* out_len, char** err) {
  return json_rows(table, parse_json, nullptr, 0, out_ptr, out_len, err);
}

ZARN_API int32_t zarn_table_json_rows_with_options_malloc(zarn_table* table, int32_t parse_json,
                                                          const size_t* json_text_columns,
                                                          size_t json_text_column_count, uint8_t** out_ptr,
                                                          size_t* out_len, char** err) {
  return json_rows(table, parse_json, json_text_columns, json_text_column_count, out_ptr, out_len, err);
}

}  // extern "C"
