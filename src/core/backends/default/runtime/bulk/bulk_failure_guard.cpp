/*
 * Builds a script whose INSERT fires an aborting trigger on the first message; without messages
 * the trigger stays idle and both helpers are dropped.
 */
#include "core/backends/default/runtime/bulk/bulk_failure_guard.h"

#include <fmt/format.h>

namespace zarn::runtime::bulk {

std::string failure_guard_sql(const std::string& table, const std::string& message_query) {
  return fmt::format(
      "CREATE TEMP TABLE {0}(message TEXT);\n"
      "CREATE TEMP TRIGGER {0}_fail BEFORE INSERT ON {0} BEGIN SELECT RAISE(ABORT, NEW.message); END;\n"
      "INSERT INTO {0}(message) {1};\n"
      "DROP TRIGGER {0}_fail;\n"
      "DROP TABLE {0};\n",
      table, message_query);
}

}  // namespace zarn::runtime::bulk
