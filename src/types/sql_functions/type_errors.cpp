// The failing arm of a type check that generated SQL writes as a CASE: the
// check itself stays in SQL (it needs the container's JSON type), the
// failure carries the text the user sees.

#include <string>

#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"

namespace zarn::types::sql_functions {

StoredCell cypher_type_error(sqlite3_context*, FunctionArgs args) {
  const std::optional<std::string> what = arg_optional_text(args[0], "type error text");
  fail("TypeError: InvalidArgumentType: " + what.value_or("invalid argument"));
}

}  // namespace zarn::types::sql_functions
