#pragma once
// The plan of a node search kept to nodes linked to named targets:
//
//   CALL db.index.vector.queryNodes(<index>, <k>, <query>) YIELD node, score
//   MATCH (node)-[:T]->(target:L) WHERE target.key IN ['a', 'b', ...]
//   WITH DISTINCT node, score                       (any target will do)
//   | WITH node, score, count(DISTINCT target.key) AS c WHERE c = N
//   RETURN node.prop, ..., score [ORDER BY score DESC] [SKIP s] [LIMIT l]
//
// One step computes the allowed nodes and keeps the allowed hits among the
// k nearest; one SELECT reads them best score first. The rows are those of
// the staged pipeline.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// Nothing for any other statement shape and for a RETURN this plan does not
// project. Throws EngineError InvalidQuery for arguments the procedure
// refuses and for a database without vector sidecars.
std::optional<engine::StatementPlan> plan_filtered_vector_query(const backend::Store& db,
                                                                const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
