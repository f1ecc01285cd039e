#pragma once
// Arrow IPC files read in place: the schema's fields and every record
// batch's column arrays, over the file's bytes (shared with the arrays).
// Every flatbuffer is verified and every message, body and buffer range,
// node and offset is checked before an element can be read. Compressed
// bodies and big-endian files are refused; dictionary-encoded, union, view
// and run-end columns are not read.

#include <memory>
#include <string>
#include <vector>

#include "types/arrow/arrow_array.h"

namespace zarn::types::arrow {

struct IpcFileColumns {
  std::vector<std::string> names;
  // One list of chunk arrays per column; a file without record batches gives
  // every column one empty array of its type.
  std::vector<std::vector<SharedArrowArray>> chunks;
};

// Throws EngineError (Message): "Arrow IPC file is empty", "failed to read
// Arrow IPC file metadata: {}", "Arrow IPC file has no columns", "failed to
// read Arrow IPC record batch: {}".
IpcFileColumns arrow_ipc_file_columns(std::shared_ptr<const std::string> file);

}  // namespace zarn::types::arrow
