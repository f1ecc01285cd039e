#pragma once
// A result table as JSON rows: "[[cell,cell],[cell,cell]]", no whitespace.

#include <cstddef>
#include <span>
#include <string>

namespace zarn {

class ResultTable;

// One pass over the table (its row limit applies). Json cells are reparsed
// and written compactly when parse_json, else written as strings; Text cells
// of json_text_columns are embedded as they are (an empty one fails), other
// Text cells are written as strings. Throws EngineError (Message) on a failing cell;
// nothing partial is returned.
std::string table_json_rows(ResultTable& table, bool parse_json, std::span<const std::size_t> json_text_columns);

}  // namespace zarn
