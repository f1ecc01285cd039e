#pragma once
// Stage 3 SQL carries dictionary ids as literals taken from the block's
// snapshot, or reads the statement's own name-table copies; it never names
// key_dict, label_type or edge_type. This guard refuses output that does,
// which would be a planner defect.

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/op.h"

namespace zarn::staged {

// The SQL without its comments ("--" to the line feed, which stays; "/*" to
// "*/" or the end) and with every string literal emptied to '', so names a
// user wrote as text never count. Double-quoted identifiers stay as written.
std::string strip_sql_comments_and_literals(std::string_view sql);

// Whether the SQL, comments and string literals stripped and ASCII letters
// lower-cased, names key_dict, edge_type or label_type as a whole word
// (neighbours not a lower-case letter, digit or "_").
bool references_dict_table(std::string_view sql);

// Throws Internal "Stage3 SQL referenced a dict table
// (key_dict/edge_type/label_type)" when an SQL-carrying step (InsertSelect,
// Exec, YieldSelect) references one.
void check_no_dict_table_reference(const std::vector<engine::Op>& ops);

}  // namespace zarn::staged
