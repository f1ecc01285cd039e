#pragma once
// The read-only fast path: a statement that only reads becomes one SQL
// SELECT run in one deferred transaction. A RETURN without MATCH is a SELECT
// without FROM; the literal node and relationship reads take the simplest
// MATCH ... RETURN shapes; any other MATCH with its RETURN goes through the
// read emitters;
// OPTIONAL MATCH, WITH and UNWIND go to the read plan builder. Shapes the
// fast path does not take (procedure calls, list comprehensions next to a
// MATCH, unbounded variable-length patterns, EXISTS subqueries, the shapes
// the builder declines) go to the staged read-write script.

#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/ir/ir_filter.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// REQUIRES: the clauses only read, consecutive MATCH clauses merged. Throws
// EngineError: "read-only fast path expects MATCH clauses to be merged;
// found match_count={}", and the errors of the route taken.
engine::StatementPlan plan_read_only_query(const backend::Store& db, const std::vector<ql::Clause>& clauses);

// Whether the single-MATCH route must hand the statement to the staged
// script: a list comprehension in any clause but CREATE, or a
// variable-length relationship without a per-hop filter whose hops are
// unbounded or reach 6.
bool read_needs_staged_pipeline(const backend::Store& db, const std::vector<ql::Clause>& clauses);

// Whether the filter holds a full EXISTS subquery (one written as a query).
bool where_has_exists_subquery(const engine::ir::ResolvedWhereIR& filter);

}  // namespace zarn::runtime
