// Binding Arrow data as a named source: arrays through the C data
// interface, whole or in chunks, and the bytes of an IPC file.

#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "ffi/bind_target.h"
#include "ffi/guard.h"
#include "ffi/live_transactions.h"
#include "types/arrow/c_data_import.h"
#include "types/arrow/ipc_file_reader.h"

namespace {

using HostArrowChunks = std::vector<zarn::types::arrow::SharedArrowArray>;

// Expects a name already checked for null, and returns a copy of its own.
std::string bind_logical_name(const char* name) { return std::string(zarn::ffi::cstr_arg(name, "logical name not utf-8")); }

// Copies each view into a string, so the names do not depend on the host's memory afterwards.
// Their order is the order of the columns.
std::vector<std::string> bind_column_names(const zarn_str_view* columns, size_t column_count) {
  std::vector<std::string> names;
  names.reserve(column_count);
  for (size_t i = 0; i < column_count; ++i) {
    const zarn_str_view& c = columns[i];
    // A null pointer with length 0 is an empty name and passes; null with length 3 is an argument
    // error.
    if (c.ptr == nullptr && c.len != 0) throw zarn::argument_error(ZARN_EARG, "column name pointer is null with non-zero length");
    const std::string_view text(c.ptr == nullptr ? "" : c.ptr, c.len);
    if (!zarn::is_utf8(text)) throw zarn::argument_error(ZARN_EUTF, "column name not utf-8");
    names.emplace_back(text);
  }
  return names;
}

// Reads the field, then takes the array over; a failure after the take has
// released it.
zarn::types::arrow::SharedArrowArray import_host_arrow_column(ArrowSchema& schema, ArrowArray& array) {
  // The field comes first because the array can only be read by its type. If the schema is
  // refused, the array has not been touched and still belongs to the host.
  const zarn::types::arrow::ArrowField field = zarn::types::arrow::import_arrow_field(schema);
  return zarn::types::arrow::import_arrow_array(field, array);
}

// Arrays taken so far are released when a later column fails: the vector
// holding them goes.
HostArrowChunks import_host_arrays(ArrowSchema** schemas, ArrowArray** arrays, size_t column_count) {
  // Columns are taken one at a time, so a failure can leave the host with some of them: if the
  // schema at index 2 of 4 is refused, arrays 0 and 1 have been taken, while 2 and 3 are still the
  // host's.
  HostArrowChunks columns;
  columns.reserve(column_count);
  for (size_t i = 0; i < column_count; ++i) {
    zarn::ffi::require(schemas[i] != nullptr && arrays[i] != nullptr, "schemas[i] or arrays[i] is null");
    columns.push_back(import_host_arrow_column(*schemas[i], *arrays[i]));
  }
  return columns;
}

// The outer vector has one entry per column, the inner one that column's chunks in order. Columns
// may differ in their number of chunks; that is not compared here.
std::vector<HostArrowChunks> import_host_chunks(const zarn_arrow_col_chunks* cols, size_t column_count) {
  std::vector<HostArrowChunks> columns;
  columns.reserve(column_count);
  for (size_t i = 0; i < column_count; ++i) {
    const zarn_arrow_col_chunks& col = cols[i];
    // Checked as each column's turn comes, not up front: an empty column at index 1 is found after
    // all chunks of column 0 have been taken.
    zarn::ffi::require(col.chunk_count != 0, "cols[i].chunk_count == 0");
    zarn::ffi::require(col.schemas != nullptr && col.arrays != nullptr, "cols[i].schemas or cols[i].arrays is null");
    HostArrowChunks chunks;
    chunks.reserve(col.chunk_count);
    for (size_t j = 0; j < col.chunk_count; ++j) {
      zarn::ffi::require(col.schemas[j] != nullptr && col.arrays[j] != nullptr, "cols[i].{schemas,arrays}[j] is null");
      chunks.push_back(import_host_arrow_column(*col.schemas[j], *col.arrays[j]));
    }
    columns.push_back(std::move(chunks));
  }
  return columns;
}

// The arrays are imported last, after the arguments, the source name and the column names have
// passed, so an error in any of those leaves every array with the host.
void bind_host_arrays(const zarn::bind::BindTarget& target, const char* name, ArrowSchema** schemas, ArrowArray** arrays,
                 const zarn_str_view* columns, size_t column_count) {
  zarn::ffi::require(name != nullptr && schemas != nullptr && arrays != nullptr && columns != nullptr, "null argument");
  zarn::ffi::require(column_count != 0, "col_count == 0");
  std::string source = bind_logical_name(name);
  std::vector<std::string> names = bind_column_names(columns, column_count);
  HostArrowChunks imported = import_host_arrays(schemas, arrays, column_count);
  // Ownership of the imported arrays moves on to the binding from here.
  zarn::bind::bind_arrow_arrays(target, std::move(source), std::move(names), std::move(imported));
}

// After the null and count checks.
void bind_host_chunks(const zarn::bind::BindTarget& target, const char* name, const zarn_arrow_col_chunks* cols,
                 const zarn_str_view* columns, size_t column_count) {
  std::string source = bind_logical_name(name);
  std::vector<std::string> names = bind_column_names(columns, column_count);
  // As with whole arrays, taken only once all the names are known to be valid.
  std::vector<HostArrowChunks> imported = import_host_chunks(cols, column_count);
  zarn::bind::bind_arrow_chunks(target, std::move(source), std::move(names), std::move(imported));
}

// Kept apart from bind_host_chunks() so that the transaction entry point can run it between its
// null check and its check that the transaction is live.
void check_host_chunk_arguments(const char* name, const zarn_arrow_col_chunks* cols, const zarn_str_view* columns,
                           size_t column_count) {
  zarn::ffi::require(name != nullptr && cols != nullptr && columns != nullptr, "null argument");
  zarn::ffi::require(column_count != 0, "col_count == 0");
}

// After the handle checks.
void bind_host_ipc(const zarn::bind::BindTarget& target, const char* name, const uint8_t* ipc_ptr, size_t ipc_len) {
  zarn::ffi::require(name != nullptr, "logical name is null");
  zarn::ffi::require(ipc_ptr != nullptr, "ipc_ptr is null");
  zarn::ffi::require(ipc_len != 0, "ipc_len == 0");
  std::string source = bind_logical_name(name);
  // Copies the bytes, so the host may free or reuse its buffer once the call returns. The shared
  // pointer lets the reader hold on to the copy.
  auto file = std::make_shared<const std::string>(reinterpret_cast<const char*>(ipc_ptr), ipc_len);
  zarn::types::arrow::IpcFileColumns read = zarn::types::arrow::arrow_ipc_file_columns(std::move(file));
  // The column names come from the file itself, which is why the IPC entry points take none. From
  // here on its columns are bound like chunks from the host.
  zarn::bind::bind_arrow_chunks(target, std::move(source), std::move(read.names), std::move(read.chunks));
}

// Null is tested first, so that it gets a message of its own and the liveness check is given a
// real pointer.
void require_bind_tx(zarn_tx* tx) {
  zarn::ffi::require(tx != nullptr, "null tx");
  zarn::ffi::require_live(tx);
}

}  // namespace

extern "C" {

// The body runs inside guarded(), which supplies the status code, because a C++ exception must not
// cross the C boundary.
ZARN_API int32_t zarn_bind_arrow(zarn_db* db, const char* name, ArrowSchema** schemas, ArrowArray** arrays,
                                 const zarn_str_view* columns, size_t column_count, char** err) {
  return zarn::ffi::guarded(err, [&] {
    // Must come before handle_bind_target(), which is given the handle.
    zarn::ffi::require(db != nullptr, "null argument");
    bind_host_arrays(zarn::ffi::handle_bind_target(db), name, schemas, arrays, columns, column_count);
  });
}

ZARN_API int32_t zarn_bind_arrow_chunks(zarn_db* db, const char* name, const zarn_arrow_col_chunks* cols,
                                        const zarn_str_view* columns, size_t column_count, char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(db != nullptr, "null argument");
    // Runs before the bind target is made, and supplies the checks bind_host_chunks() leaves to
    // its caller.
    check_host_chunk_arguments(name, cols, columns, column_count);
    bind_host_chunks(zarn::ffi::handle_bind_target(db), name, cols, columns, column_count);
  });
}

ZARN_API int32_t zarn_bind_arrow_ipc(zarn_db* db, const char* name, const uint8_t* ipc_ptr, size_t ipc_len,
                                     char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(db != nullptr, "null db");
    // The name and the buffer are checked inside, after the handle, so a null handle is reported
    // ahead of a null name.
    bind_host_ipc(zarn::ffi::handle_bind_target(db), name, ipc_ptr, ipc_len);
  });
}

// Binds through the transaction instead of the handle: the source's tables are dropped when the
// transaction ends, whereas sources bound on the handle are restored after a rollback.
ZARN_API int32_t zarn_tx_bind_arrow(zarn_tx* tx, const char* name, ArrowSchema** schemas, ArrowArray** arrays,
                                    const zarn_str_view* columns, size_t column_count, char** err) {
  return zarn::ffi::guarded(err, [&] {
    require_bind_tx(tx);
    bind_host_arrays(zarn::ffi::tx_bind_target(tx), name, schemas, arrays, columns, column_count);
  });
}

ZARN_API int32_t zarn_tx_bind_arrow_chunks(zarn_tx* tx, const char* name, const zarn_arrow_col_chunks* cols,
                                           const zarn_str_view* columns, size_t column_count, char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(tx != nullptr, "null argument");
    check_host_chunk_arguments(name, cols, columns, column_count);
    // Comes after the argument checks, unlike in the other two transaction calls: an ended
    // transaction with a null name reports "null argument" here, while zarn_tx_bind_arrow() tests
    // the transaction first.
    zarn::ffi::require_live(tx);
    bind_host_chunks(zarn::ffi::tx_bind_target(tx), name, cols, columns, column_count);
  });
}

ZARN_API int32_t zarn_tx_bind_arrow_ipc(zarn_tx* tx, const char* name, const uint8_t* ipc_ptr, size_t ipc_len,
                                        char** err) {
  return zarn::ffi::guarded(err, [&] {
    // Settles both the null and the liveness question before any of the file's bytes are copied.
    require_bind_tx(tx);
    bind_host_ipc(zarn::ffi::tx_bind_target(tx), name, ipc_ptr, ipc_len);
  });
}

}  // extern "C"
