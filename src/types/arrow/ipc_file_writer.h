#pragma once
// Arrow IPC files: columns written as one schema and one record batch.
//
// Layout: "ARROW1" and two pad bytes; the schema message; one record-batch
// message and its body; the end-of-stream marker; the footer (the schema
// again and the batch's block); the footer's length; "ARROW1". Every message
// is a continuation marker, its metadata length and a flatbuffer padded to 8
// bytes. Little-endian throughout; body buffers start 8-byte aligned; text
// columns are LargeUtf8 (64-bit offsets); a validity bitmap is written only
// for a column holding nulls. Every field is nullable, without metadata.

#include <cstddef>
#include <span>
#include <string>

#include "types/arrow/arrow_column.h"

namespace zarn::types::arrow {

// REQUIRES: names and columns of the same count, every column row_count long.
// Throws EngineError (Message) when a message would exceed the format's
// 32-bit metadata length.
std::string write_ipc_file(std::span<const std::string> names, std::span<const ArrowColumnBuilder> columns,
                           std::size_t row_count);

}  // namespace zarn::types::arrow
