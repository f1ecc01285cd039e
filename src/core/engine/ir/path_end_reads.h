#pragma once
// The first or last node of a path a MATCH binds, read as the node at that
// end of its pattern: head(nodes(p)), last(nodes(p)), nodes(p)[0] and
// nodes(p)[-1] (p also as picked out of a literal, [p, p][1]) become the end
// node's variable before planning. Read through the path, the node list is
// built whole, every node with all its properties, on every row, to keep one
// node of it; the variable is read as any node variable is.
//
// nodes(p) lists the nodes in the order the pattern is written, whatever the
// arrows, and a variable-length hop of no length keeps both ends the same
// node, so the first node of the pattern is the path's first and its last the
// path's last. An anonymous end is given a name of the engine's own.
//
// This is done where both stand for the same node: in the MATCH's WHERE and
// in the clauses after it up to and including the WITH or RETURN ending its
// part, when only MATCH, OPTIONAL MATCH and UNWIND come between (a write
// could change what a path read later holds); not inside a list
// comprehension binding the path's or the node's name, nor inside a pattern
// comprehension, pattern predicate or EXISTS. An OPTIONAL MATCH that finds
// nothing leaves its path null: its end counts only when the clause binds it
// anew (no earlier clause declares its name), so that it is null too. A
// WITH or RETURN whose ORDER BY or WHERE reads an end while an item takes the
// path's or the node's name keeps its reads as written. A RETURN item written
// without AS keeps the name it had.

#include "ql/ast/statement.h"

namespace zarn::engine::ir {

// Rewrites the clause lists of the statement (a query, each UNION branch,
// the query under EXPLAIN).
void read_path_ends_as_nodes(ql::Statement& statement);

}  // namespace zarn::engine::ir
