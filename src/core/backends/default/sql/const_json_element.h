#pragma once
// A constant as an element of a list or map built with json_array or
// json_object: an SQL value that SQLite inserts as the right JSON value.

#include <string>

#include "ql/ast/syntax_tree.h"

namespace zarn::sql {

// NULL; json('true') / json('false'), so SQLite inserts a JSON boolean rather
// than a string; decimal integers; floats by float_sql_literal, so an integral
// float keeps its fraction (2.0, and [1.0] stays [1.0] rather than [1]);
// quoted texts; lists as json_array(...) of these ("json_array()" when empty).
std::string const_json_element_sql(const ql::PrimV& constant);

}  // namespace zarn::sql
