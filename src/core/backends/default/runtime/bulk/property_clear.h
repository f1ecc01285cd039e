#pragma once
// `MATCH (n) SET n.k = NULL` (or REMOVE n.k), and the same for every
// relationship `MATCH ()-[r]->() SET r.k = NULL`: the key's property rows and
// graph-shape counters deleted outright instead of row by row.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::bulk {

// Schema version 5 or later and exactly a MATCH without WHERE of every node
// (one bare node atom) or every relationship (bare ends, a directed
// relationship with a variable and nothing else), then a SET of one item
// clearing a property of that variable; none otherwise. A key the dictionary
// does not hold gives a plan without steps.
std::optional<engine::StatementPlan> try_property_clear(const backend::Store& db,
                                                        const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
