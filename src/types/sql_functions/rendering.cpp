// The sort key, JSON text and display text of one cell as SQL functions.

#include "types/cypher_sort_key.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/value_text.h"

namespace zarn::types::sql_functions {

StoredCell cypher_sort_key_of(sqlite3_context*, FunctionArgs args) {
  return CellBlob{take(cypher_sort_key(arg_cell(args[0])))};
}

StoredCell value_to_json_text(sqlite3_context*, FunctionArgs args) {
  return CellText{take(cell_to_json_text(arg_cell(args[0])))};
}

StoredCell value_to_display_text(sqlite3_context*, FunctionArgs args) {
  return CellText{take(cell_to_display_text(arg_cell(args[0])))};
}

}  // namespace zarn::types::sql_functions
