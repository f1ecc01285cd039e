#pragma once
// A WHERE condition that may read no column of its row (WITH * WHERE
// length([1]) = 1) is one SQLite tests once before it reads any row, so a
// failing value fails the statement even where no row reaches the
// condition. Tied to a column of the row, it is tested on each row that
// reaches it, as Cypher evaluates it.

#include <span>
#include <string>
#include <string_view>

namespace zarn::sql {

// `condition` (SQL truth: 1, 0 or NULL) tested on the row whose never-null
// key is `row_key`.
std::string row_condition_sql(std::string_view condition, std::string_view row_key);

// The conditions left to right, each tested only where those before it hold
// (SQLite may compute the right operand of AND first); only whether the
// result is true counts. Fails on none.
std::string chained_conditions_sql(std::span<const std::string> conditions);

}  // namespace zarn::sql
