#include "core/backends/default/sql/row_condition.h"

#include <fmt/format.h>

#include "base/engine_error.h"

namespace zarn::sql {

std::string row_condition_sql(std::string_view condition, std::string_view row_key) {
  // `k = k` is true on every row and is not folded away, unlike a test of
  // NULL on a column declared NOT NULL.
  return fmt::format("(CASE WHEN {0} = {0} THEN ({1}) END)", row_key, condition);
}

std::string chained_conditions_sql(std::span<const std::string> conditions) {
  if (conditions.empty()) throw internal_error("no condition to chain");
  std::string all = conditions.back();
  for (std::size_t i = conditions.size() - 1; i-- > 0;) all = fmt::format("CASE WHEN {} THEN {} END", conditions[i], all);
  return all;
}

}  // namespace zarn::sql
