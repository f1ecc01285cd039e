#pragma once
// Literal single writes planned as one callback step between BEGIN
// IMMEDIATE and COMMIT instead of the staged script, tried in this order:
//   MATCH (a:L {k: c}), (b:L {k: c}) CREATE|MERGE (a)-[:T]->(b)
//   MERGE (n:L {k: c}) SET n.p = c ...
//   MATCH (a:L {k: c}) MERGE (n:M {k: c}) [SET n.p = c ...]
//   CREATE (n:L ... {p: c ...}) [SET n.p = c ...]
//   MATCH (n:L {k: c}) SET n.p = c ...
//   MATCH (a:L {k: c}) CREATE (:M {p: c ...})
// where every c is a constant (a literal or constant arithmetic; parameters
// are bound as literals before planning). Any other statement is declined.
// The names the statement writes are added to the dictionaries while
// planning; the names it only looks up are not.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::bulk {

// The plan of the first literal shape the clauses fit; none otherwise.
// Dictionary failures are thrown as EngineError; a relationship type without
// id after its insert is Internal "failed to resolve edge type id for '{}'".
std::optional<engine::StatementPlan> try_literal_small_write(const backend::Store& db,
                                                             const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
