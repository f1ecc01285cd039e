#pragma once
// Which statements may keep their parameters as SQLite bound values instead
// of literals pasted into the SQL: a plan built for one value then serves
// every value of the same kind.
//
// A value may steer the planner wherever it meets another constant (folded
// arithmetic, comparisons of two literals, LIMIT, list indexes, UNWIND, map
// and label decisions, writes, values carried by WITH). So only reads made
// of MATCH, OPTIONAL MATCH and RETURN qualify, and only when every parameter
// reference stands where the value is merely compared with a stored
// property: as a property value of a MATCH or OPTIONAL MATCH pattern, or as
// one side of a comparison (=, <>, <, <=, >, >=) with `var.key` in a
// conjunct of that MATCH's WHERE.

#include <string>
#include <vector>

#include "ql/ast/statement.h"

namespace zarn {

// The names of the statement's parameters, ascending and unique, when it
// qualifies; empty otherwise (a statement without parameters included).
std::vector<std::string> bindable_param_names(const ql::Statement& statement);

// The same for a write kept per text and parameter kinds (core/bound_plans.h):
// MATCH without WHERE, CREATE, MERGE without ON CREATE or ON MATCH, and SET,
// every parameter reference standing as a pattern's property value or as
// the whole value of a `var.key = $p` SET item, where the planner stores or
// looks up the value as it is and never folds it with anything.
std::vector<std::string> kept_write_param_names(const ql::Statement& statement);

}  // namespace zarn
