#include "core/backends/default/sql/row_condition.h"

#include <fmt/format.h>

namespace zarn::sql {

std::string row_condition_sql(std::string_view condition, std::string_view row_key) {
  // `k = k` is true on every row and is not folded away, unlike a test of
  // NULL on a column declared NOT NULL.
  return fmt::format("(CASE WHEN {0} = {0} THEN ({1}) END)", row_key, condition);
}

}  // namespace zarn::sql
