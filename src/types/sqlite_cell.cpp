/*
 * Carries cells across the SQLite C interface in both directions. Reading picks the alternative
 * from the value's type code and borrows SQLite's own buffer, while binding a parameter and
 * setting a function result make SQLite copy the bytes. Both directions take care that an empty
 * text or blob stays distinct from NULL.
 */
#include "types/sqlite_cell.h"

#include <sqlite3.h>

#include "types/overload.h"

namespace zarn::types {

namespace {
// SQLite may hand back a null pointer for a zero-length blob. That becomes an empty view, and the
// caller still wraps it as text or blob, so the storage class survives.
std::string_view bytes_of(const void* data, int size) {
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}
}  // namespace

StoredCellRef stored_cell_ref(sqlite3_value* value) noexcept {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return sqlite3_value_int64(value);
    case SQLITE_FLOAT: return sqlite3_value_double(value);
    case SQLITE_TEXT: {
      const unsigned char* text = sqlite3_value_text(value);  // before bytes(): sets the encoding
      return CellTextRef{bytes_of(text, sqlite3_value_bytes(value))};
    }
    case SQLITE_BLOB: {
      // The pointer is fetched in its own statement because the order in which function arguments
      // are evaluated is unspecified, and the size has to be asked for after it.
      const void* blob = sqlite3_value_blob(value);
      return CellBlobRef{bytes_of(blob, sqlite3_value_bytes(value))};
    }
    default: return std::monostate{};
  }
}

StoredCellRef stored_cell_ref(sqlite3_stmt* stmt, int column) noexcept {
  return stored_cell_ref(sqlite3_column_value(stmt, column));
}

int bind_stored_cell(sqlite3_stmt* stmt, int index, const StoredCell& cell) noexcept {
  // No special case for empty cells is needed here: data() of a std::string is never null, so an
  // empty cell binds as empty text or an empty blob, not as NULL.
  return std::visit(
      Overload{
          [&](std::monostate) { return sqlite3_bind_null(stmt, index); },
          [&](std::int64_t v) { return sqlite3_bind_int64(stmt, index, v); },
          [&](double v) { return sqlite3_bind_double(stmt, index, v); },
          [&](const CellText& t) {
            // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the cell may be
            // destroyed before the statement is stepped.
            return sqlite3_bind_text64(stmt, index, t.bytes.data(), t.bytes.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
          },
          [&](const CellBlob& b) {
            return sqlite3_bind_blob64(stmt, index, b.bytes.data(), b.bytes.size(),
                                       SQLITE_TRANSIENT);
          },
      },
      cell);
}

void result_stored_cell(sqlite3_context* ctx, const StoredCellRef& cell) noexcept {
  std::visit(Overload{
                 [&](std::monostate) { sqlite3_result_null(ctx); },
                 [&](std::int64_t v) { sqlite3_result_int64(ctx, v); },
                 [&](double v) { sqlite3_result_double(ctx, v); },
                 // A null pointer would make the result SQL NULL: empty cells need a real one.
                 [&](CellTextRef t) {
                   sqlite3_result_text64(ctx, t.bytes.empty() ? "" : t.bytes.data(),
                                         t.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                 },
                 [&](CellBlobRef b) {
                   // An empty view may hold a null pointer; a zero-length zeroblob yields an empty
                   // blob without needing any pointer.
                   if (b.bytes.empty()) return sqlite3_result_zeroblob(ctx, 0);
                   sqlite3_result_blob64(ctx, b.bytes.data(), b.bytes.size(), SQLITE_TRANSIENT);
                 },
             },
             cell);
}

}  // namespace zarn::types
