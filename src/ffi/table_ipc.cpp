// Result tables as Arrow IPC files: the three buffer patterns.

#include "core/table_ipc.h"
#include "ffi/guard.h"
#include "ffi/handles.h"

using zarn::ffi::guarded;
using zarn::ffi::require;

namespace {

// Builds the complete file in memory on every call and keeps nothing, after require_no_pass has
// accepted the table.
std::string table_ipc_file(zarn_table* table) {
  zarn::ffi::require_no_pass(table);
  return zarn::table_ipc_file_bytes(*table->rep);
}

}  // namespace

extern "C" {

// Measures by building the file and dropping it, so asking for the length and then writing builds
// it twice.
ZARN_API int32_t zarn_table_ipc_file_len(zarn_table* table, size_t* out_len, char** err) {
  return guarded(err, [&] {
    require(table != nullptr && out_len != nullptr, "null argument");
    *out_len = table_ipc_file(table).size();
  });
}

// Both outputs are set only after the file exists, so a failed build leaves them untouched.
ZARN_API int32_t zarn_table_ipc_file_malloc(zarn_table* table, uint8_t** out_ptr, size_t* out_len, char** err) {
  return guarded(err, [&] {
    require(table != nullptr && out_ptr != nullptr && out_len != nullptr, "null argument");
    const std::string file = table_ipc_file(table);
    *out_ptr = zarn::ffi::to_host_buffer(file);
    *out_len = file.size();
  });
}

// The file is built before the capacity is looked at, so a call with too small a buffer still
// costs a full build.
ZARN_API int32_t zarn_table_ipc_file_write(zarn_table* table, uint8_t* dst, size_t dst_capacity,
                                           size_t* out_written, char** err) {
  return guarded(err, [&] {
    require(table != nullptr && dst != nullptr && out_written != nullptr, "null argument");
    zarn::ffi::write_to_host(table_ipc_file(table), dst, dst_capacity, out_written);
  });
}

}  // extern "C"
