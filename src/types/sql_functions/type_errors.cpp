// Type checks whose failure carries the text the user sees: the failing arm
// of a check that generated SQL writes as a CASE (the check itself stays in
// SQL, it needs the container's JSON type), and the check of what sum() and
// avg() may add up, and the argument checks of functions whose body is SQL.

#include <string>
#include <variant>

#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

StoredCell cypher_type_error(sqlite3_context*, FunctionArgs args) {
  const std::optional<std::string> what = arg_optional_text(args[0], "type error text");
  fail_type("InvalidArgumentType: " + what.value_or("invalid argument"));
}

StoredCell cypher_numeric_aggregand(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  if (std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell)) return owned_cell(cell);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  // SQLite's SUM and AVG cannot carry a NaN; it is skipped as it always was.
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  if (blob != nullptr && !blob->bytes.empty() && static_cast<std::uint8_t>(blob->bytes[0]) == kNanTag)
    return std::monostate{};
  const std::optional<std::string> name = arg_optional_text(args[1], "aggregate name");
  fail_type("InvalidArgumentType: " + name.value_or("sum") + "() expects numeric values");
}

StoredCell cypher_checked_argument(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  const std::optional<std::string> kind = arg_optional_text(args[1], "argument kind");
  const std::string what = arg_optional_text(args[2], "argument name").value_or("argument");
  const bool integer = std::holds_alternative<std::int64_t>(cell);
  if (kind == "string") {
    if (std::holds_alternative<CellTextRef>(cell)) return owned_cell(cell);
    fail_type(what + " must be a string");
  }
  if (kind == "numeric") {
    if (integer || std::holds_alternative<double>(cell) || blob_tag(cell) == kNanTag) return owned_cell(cell);
    fail_type(what + " must be numeric");
  }
  if (!integer) fail_type(what + " must be an integer");
  if (kind == "range step" && std::get<std::int64_t>(cell) == 0) {
    fail_argument("NumberOutOfRange: range() step must not be zero");
  }
  return owned_cell(cell);
}

}  // namespace zarn::types::sql_functions
