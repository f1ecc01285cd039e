#pragma once
// A WHERE that holds on no row whatever the row: one of its conjuncts is
// false or null without reading anything that could fail (false, null,
// 1 IN [][0..2], size([n.a, n.b]) IN [1], head([1, 2]) >= 2, CASE WHEN c
// THEN false END). A test of a row's value against the empty list (n.k IN [])
// is left to the routes, which read it as an empty set. Such a WHERE becomes
// the literal false, so that every route sees at once that the clause keeps
// no row and skips the matching, walks and later clauses it would feed. The
// statement as written is rewritten (before normalising moves conjuncts on
// walks, and the constants guarded beside them, past the walks) and the
// normalised one again (where MATCH clauses have been joined).
//
// Only conditions validation has already accepted are rewritten: the other
// conjuncts are dropped, and one that could fail on some row is not raised
// (a WHERE false keeps no row to raise it on). A WHERE reading a parameter
// stays as written, since its values are checked again once bound, and so
// does one holding a pattern, whose forms lowering decides. Nothing
// is evaluated that may fail: an operand is tested only when it is a literal,
// constant arithmetic, abs(), sign(), ceil() or floor() of a number, the
// size of a list literal of variables, their properties and literals, or a
// constant scalar (constant_scalars.h: head([1, 2]) >= 2, NOT 'a' < 'b').

#include "ql/ast/statement.h"

namespace zarn::engine::ir {

// Rewrites the WHEREs of MATCH, OPTIONAL MATCH and WITH clauses in every
// clause list of the statement; whether any was rewritten.
bool drop_never_true_conditions(ql::Statement& statement);

}  // namespace zarn::engine::ir
