#pragma once
// Paths held in a literal and read back whole, rewritten before planning to
// read the path variable itself: a literal holding a path builds its value
// whole (every node and relationship with all its properties) on every row,
// to be read back out of the literal.
//
// A RETURN item picking a path out of a literal ([p][0], head([p]),
// {k: p}.k, as held_entity.h reads a pick) is the path itself, unless its
// ORDER BY reads the item.
//
// UNWIND of a literal list holding one path (UNWIND [p] AS q, UNWIND
// [[p][0]] AS q) gives one row whose q is p, a null p included: the clause
// changes no row, and q is p under another name. So the UNWIND goes, and
// the clauses after it, up to and including the WITH or RETURN that ends its
// part, read p where they read q: nodes(q), relationships(q), length(q) and
// a RETURN item q read the path's rows, as of the path variable. This is
// done only where nothing else could change: q is read only so; the clauses
// between are MATCH, OPTIONAL MATCH or UNWIND (no write changes what the
// path holds); the part ends in a WITH or RETURN without *, in which no item
// but the path itself takes the path's name, and whose ORDER BY and WHERE
// do not read an item named q; no list comprehension binds either name; and
// every read can be listed (no pattern comprehension, pattern predicate or
// EXISTS). Anywhere else the statement stays as written.
//
// Items written without AS keep the names they had.

#include "ql/ast/statement.h"

namespace zarn::engine::ir {

// Rewrites the clause lists of the statement (a query, each UNION branch,
// the query under EXPLAIN). Throws EngineError InvalidQuery for an item
// nested deeper than lowering accepts.
void read_held_paths_as_variables(ql::Statement& statement);

}  // namespace zarn::engine::ir
