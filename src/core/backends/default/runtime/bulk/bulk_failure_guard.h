#pragma once
// Fails a bulk script with a message the script computes: SQLite has no
// statement that raises outside a trigger, so the message goes through a
// temporary table whose insert trigger aborts with it.

#include <string>

namespace zarn::runtime::bulk {

// Statements that abort the script with the first row of `message_query`
// (a SELECT of one text column), and do nothing when it has no row. The
// table `table` must not exist; it is gone afterwards.
std::string failure_guard_sql(const std::string& table, const std::string& message_query);

}  // namespace zarn::runtime::bulk
