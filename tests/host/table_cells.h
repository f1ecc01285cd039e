#pragma once
// Result tables as host tests read them: each cell as "<type>:<value>"
// ("int:3", "text:x", "json:{...}", "null").

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "zarn.h"

namespace zarn_test {

inline std::string cell_text(const zarn_cell& cell) {
  switch (cell.type) {
    case ZARN_CELL_NULL: return "null";
    case ZARN_CELL_BOOL: return cell.i != 0 ? "bool:true" : "bool:false";
    case ZARN_CELL_INT: return "int:" + std::to_string(cell.i);
    case ZARN_CELL_FLOAT: return "float:" + std::to_string(cell.f);
    case ZARN_CELL_TEXT: return "text:" + std::string(reinterpret_cast<const char*>(cell.ptr), cell.len);
    case ZARN_CELL_JSON: return "json:" + std::string(reinterpret_cast<const char*>(cell.ptr), cell.len);
    default: return "type " + std::to_string(cell.type);
  }
}

// Every cell of every row, row after row; the table stays open.
inline std::vector<std::string> table_cells(zarn_table* table) {
  std::vector<std::string> out;
  zarn_rows* rows = nullptr;
  EXPECT_EQ(zarn_table_rows_open(table, &rows, nullptr), ZARN_OK);
  std::vector<zarn_cell> cells(zarn_table_column_count(table));
  size_t written = 0;
  while (zarn_rows_next(rows, cells.data(), cells.size(), &written, nullptr) == 1) {
    for (size_t i = 0; i < written; ++i) out.push_back(cell_text(cells[i]));
  }
  zarn_rows_close(rows);
  return out;
}

// "column:<name>" for each column of the query's one table, then every
// cell; a failing query gives "error: <message>".
inline std::vector<std::string> named_cells(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return {"error: " + take(err)};
  std::vector<std::string> out;
  for (size_t i = 0; i < zarn_table_column_count(table); ++i) {
    const char* name = nullptr;
    size_t len = 0;
    EXPECT_EQ(zarn_table_column_name(table, i, &name, &len), 0);
    out.push_back("column:" + std::string(name, len));
  }
  for (std::string& cell : table_cells(table)) out.push_back(std::move(cell));
  zarn_table_close(table);
  return out;
}

}  // namespace zarn_test
