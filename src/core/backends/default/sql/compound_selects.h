#pragma once
// SELECTs joined by UNION ALL under SQLite's limit on the terms of one
// compound SELECT (500, SQLITE_MAX_COMPOUND_SELECT): a statement that writes
// one row source per property runs once per group, so a property map of any
// size is written group after group, in order.

#include <string>
#include <vector>

namespace zarn::sql {

// `selects` joined by "\nUNION ALL\n" in groups of at most 500; none for
// none.
std::vector<std::string> union_all_groups(const std::vector<std::string>& selects);

}  // namespace zarn::sql
