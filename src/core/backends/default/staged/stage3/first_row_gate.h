#pragma once
// Conditions that have one value for every row of a statement
// (toBoolean('false')) need not be tested on each row: tested once, on the
// first row, they decide whether any row is made at all. A failing value
// still fails the statement only where a row reaches it.

#include <string>
#include <string_view>

namespace zarn::staged {

// `from` ("FROM ...") behind a loop of at most one row, there when `gate`
// (SQL truth) holds on the first row of `from` that `where` (a WHERE clause
// or nothing) keeps, the row whose never-null key is `row_key`: when it
// does not, or there is no such row, the joins never run.
std::string from_behind_first_row_gate(const std::string& from, const std::string& where, const std::string& gate,
                                       std::string_view row_key);

}  // namespace zarn::staged
