#pragma once
// A result table as the bytes of an Arrow IPC file: one schema, one record
// batch holding every row of one pass (the table's row limit applies). Each
// column's Arrow type is decided from its values (types/arrow/arrow_column.h).

#include <string>

namespace zarn {

class ResultTable;

// Reads the table once and builds the whole file. Throws EngineError when
// reading a row fails; nothing partial is returned.
std::string table_ipc_file_bytes(ResultTable& table);

}  // namespace zarn
