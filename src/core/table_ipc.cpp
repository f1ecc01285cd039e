/*
 * Gathers a table's rows into one Arrow builder per column, then writes the columns and the row
 * count as a file held in memory.
 */
#include "core/table_ipc.h"

#include <vector>

#include "core/result_table.h"
#include "core/statement_stream.h"
#include "types/arrow/arrow_column.h"
#include "types/arrow/ipc_file_writer.h"

namespace zarn {

std::string table_ipc_file_bytes(ResultTable& table) {
  std::vector<types::arrow::ArrowColumnBuilder> columns(table.column_count());
  std::size_t row_count = 0;
  for_each_table_row(table, [&](const std::vector<types::ResultValue>& row) {
    types::arrow::append_row_to_arrow_columns(columns, row);
    // Counted apart from the builders, since a table without columns has none to tell its length.
    ++row_count;
  });
  return types::arrow::write_ipc_file(table.columns(), columns, row_count);
}

}  // namespace zarn
