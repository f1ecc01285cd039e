#pragma once
// Many relationships checked at once: `UNWIND <rows> AS row MATCH
// (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y [AND r.p = row.z ...]
// RETURN <endpoint and relationship properties, type(r)>` over host rows
// (BIND('name')) or a literal list of maps. Both endpoints are resolved for
// all rows into two temporary tables keyed by row, then joined with the
// relationship index; one result row per (row, matching relationship).
//
// Answers nothing (not its shape, or the small-write switch is off), throws
// the catalog's EngineError, or gives BeginDeferred, the row step, Exec (the
// endpoint tables), YieldSelect, Commit.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::bulk {

std::optional<engine::StatementPlan> try_bulk_edge_read(const backend::Store& db,
                                                        const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
