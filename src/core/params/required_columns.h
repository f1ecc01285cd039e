#pragma once
// The columns a statement reads from a list-of-maps parameter: for a query
// that starts with UNWIND $rows AS r and uses r only as r.key, the keys it
// reads, so a host can send just those columns.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ql/ast/statement.h"

namespace zarn {

// The keys in first-use order, or none when the statements have another
// shape: not exactly one plain query, no leading UNWIND of that parameter,
// the variable used other than as var.key (bare, or with a computed key), or
// its name bound again later (UNWIND, pattern variable, alias, list or
// pattern comprehension, procedure output).
std::optional<std::vector<std::string>> unwind_required_columns(std::vector<ql::Statement>& statements,
                                                                std::string_view param_name);

// The same for a statement text, parsed and checked like a statement; its
// failures are thrown as the statement's would be.
std::optional<std::vector<std::string>> required_columns(std::string_view cypher, std::string_view param_name);

}  // namespace zarn
