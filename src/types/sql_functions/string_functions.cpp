// substring(s, start[, length]), counted in code points. The bounds are
// checked before the string, so a NULL string with a bad start still fails.

#include <string>

#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/text_ops.h"

namespace zarn::types::sql_functions {

StoredCell cypher_substring(sqlite3_context*, FunctionArgs args) {
  const std::int64_t start = arg_non_negative_int(args[1], "substring() start argument");
  std::size_t length = std::string_view::npos;
  if (args.size() > 2) {
    length = static_cast<std::size_t>(arg_non_negative_int(args[2], "substring() length argument"));
  }
  const std::optional<std::string> text = arg_optional_text(args[0], "substring() first argument");
  if (!text) return std::monostate{};
  return CellText{std::string(code_point_substring(*text, static_cast<std::size_t>(start), length))};
}

}  // namespace zarn::types::sql_functions
