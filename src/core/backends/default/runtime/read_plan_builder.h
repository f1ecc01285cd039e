#pragma once
// The read plan builder: read-only statements with OPTIONAL MATCH, WITH or
// UNWIND whose shape still fits one SQL SELECT over the read emitter's
// SELECTs. Shapes, tried in this order:
// - MATCH, OPTIONAL MATCH, RETURN;
// - OPTIONAL MATCH, RETURN;
// - MATCH, WITH, RETURN, the WITH folded away when it only passes its
//   variables on;
// - UNWIND ... UNWIND over constant lists and ranges, RETURN.
// Any other statement gets none and runs through the staged read-write
// script, which gives the same rows: declining never changes a result.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// BeginDeferred, YieldSelect, Commit for a recognised shape; none for the
// others. Throws the lowering's errors for a recognised shape.
std::optional<engine::StatementPlan> build_read_plan(const backend::Store& db, const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
