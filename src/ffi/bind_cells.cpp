// Binding row-major host cells as a named source.

#include <limits>
#include <string>
#include <vector>

#include "ffi/bind_target.h"
#include "ffi/guard.h"
#include "ffi/live_transactions.h"
#include "types/json_value.h"

namespace {

// Turns a host's flat array of typed cells into owned column names and rows, then hands them to
// the bind layer for either a database handle or a transaction. Both exports follow one path
// inside the guard: check the handle pointer, let read_host_cell_source validate and convert the
// arguments, then obtain a bind target and move the source into it. That order matters, because
// obtaining a target already settles the live tables, so refused input leaves them untouched.
zarn::bind::BoundCell host_bound_cell(const zarn_cell& cell) {
  const char* bytes = reinterpret_cast<const char*>(cell.ptr);
  switch (cell.type) {
    case ZARN_CELL_NULL: return std::monostate{};
    case ZARN_CELL_BOOL: return cell.i != 0;
    case ZARN_CELL_INT: return std::int64_t{cell.i};
    case ZARN_CELL_FLOAT: return cell.f;
    case ZARN_CELL_TEXT: return zarn::ffi::text_arg(bytes, cell.len, "bind cell text", ZARN_EARG);
    case ZARN_CELL_JSON: {
      if (bytes == nullptr && cell.len != 0)
        throw zarn::argument_error(ZARN_EARG, "bind cell JSON pointer is null with non-zero length");
      // A null pointer gets here only with length 0 and becomes empty text, since std::string must
      // not be built from a null pointer; parse_json then judges that text.
      std::string text(bytes == nullptr ? "" : bytes, cell.len);
      // Parsing serves only as a check: the bound value keeps the host's own JSON text, not a
      // re-serialised form.
      const auto parsed = zarn::types::parse_json(text);
      if (!parsed) throw zarn::argument_error(ZARN_EARG, "bind cell JSON is invalid: " + parsed.error());
      return zarn::bind::BoundJson{std::move(text)};
    }
    default: throw zarn::argument_error(ZARN_EARG, "unknown bind cell type " + std::to_string(cell.type));
  }
}

struct HostCellSource {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<zarn::bind::BoundCell>> rows;
};

// The checks and conversions shared by both exports, in their order.
HostCellSource read_host_cell_source(const char* name, const zarn_str_view* columns, size_t column_count,
                            const zarn_cell* cells, size_t row_count) {
  zarn::ffi::require(name != nullptr, "null logical name");
  zarn::ffi::require(column_count != 0, "bind cells requires at least one column");
  zarn::ffi::require(columns != nullptr, "null column names");
  // Dividing keeps the check itself from wrapping, and it relies on column_count having been found
  // non-zero above. With 3 columns, up to 6148914691236517205 rows pass.
  zarn::ffi::require(row_count <= std::numeric_limits<std::uint64_t>::max() / column_count, "bind cell count overflow");
  // With no rows the cell loop never runs, so null cells are fine and the source has columns only.
  zarn::ffi::require(row_count == 0 || cells != nullptr, "null cells");
  HostCellSource source;
  source.name = zarn::ffi::cstr_arg(name, "logical name not utf-8");
  for (size_t c = 0; c < column_count; ++c)
    source.columns.push_back(zarn::ffi::text_arg(columns[c].ptr, columns[c].len, "column name " + std::to_string(c)));
  source.rows.reserve(row_count);
  for (size_t r = 0; r < row_count; ++r) {
    std::vector<zarn::bind::BoundCell> row;
    row.reserve(column_count);
    // Rows lie one after another: with 3 columns, row 2, column 1 is cells[7].
    for (size_t c = 0; c < column_count; ++c) row.push_back(host_bound_cell(cells[r * column_count + c]));
    source.rows.push_back(std::move(row));
  }
  return source;
}

void bind_host_cell_source(const zarn::bind::BindTarget& target, HostCellSource source) {
  zarn::bind::bind_cells(target, std::move(source.name), std::move(source.columns), std::move(source.rows));
}

}  // namespace

extern "C" {

ZARN_API int32_t zarn_bind_cells(zarn_db* db, const char* name, const zarn_str_view* columns, size_t column_count,
                                 const zarn_cell* cells, size_t row_count, char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(db != nullptr, "null db");
    HostCellSource source = read_host_cell_source(name, columns, column_count, cells, row_count);
    bind_host_cell_source(zarn::ffi::handle_bind_target(db), std::move(source));
  });
}

ZARN_API int32_t zarn_tx_bind_cells(zarn_tx* tx, const char* name, const zarn_str_view* columns,
                                    size_t column_count, const zarn_cell* cells, size_t row_count, char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(tx != nullptr, "null tx");
    HostCellSource source = read_host_cell_source(name, columns, column_count, cells, row_count);
    // Must come before tx_bind_target, which reads through tx. Since the arguments are read first,
    // a bad argument is reported ahead of a consumed transaction.
    zarn::ffi::require_live(tx);
    bind_host_cell_source(zarn::ffi::tx_bind_target(tx), std::move(source));
  });
}

}  // extern "C"
