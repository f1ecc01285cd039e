/*
 * Puts a FROM clause behind a one-row subquery, so a gate false on the first kept row costs a
 * single probe.
 */
#include "core/backends/default/staged/stage3/first_row_gate.h"

#include "base/engine_error.h"
#include "core/backends/default/sql/row_condition.h"

namespace zarn::staged {

std::string from_behind_first_row_gate(const std::string& from, const std::string& where, const std::string& gate,
                                       std::string_view row_key) {
  constexpr std::string_view kFrom = "FROM ";
  if (from.rfind(kFrom, 0) != 0) throw internal_error("gated rows do not start with FROM");
  const std::string first_row =
      "SELECT " + sql::row_condition_sql(gate, row_key) + "\n" + from + where + "LIMIT 1";
  // SQLite never reorders around CROSS JOIN, so the gate subquery stays the outer loop.
  return "FROM (SELECT 1 WHERE (" + first_row + ")) __first_row_holds\nCROSS JOIN " + from.substr(kFrom.size());
}

}  // namespace zarn::staged
