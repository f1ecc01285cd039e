#pragma once
// x IN list over a list value: the list's elements as equality operands,
// with the exactly comparable ones (integers and floats of integral value,
// strings, booleans, nodes, relationships) hashed. A connection keeps the
// index of the last list it tested, so rows that each test against the same
// list (every row unwound from a collected list) pay for it once.

struct sqlite3;

namespace zarn::types::sql_functions {

// Gives the connection its (empty) index; done once by register_sql_functions.
void install_list_membership_index(sqlite3* db);

}  // namespace zarn::types::sql_functions
