#pragma once
// The staged read-write script: the route of every statement that no fast
// path takes. Its stages are not built yet: a statement whose clauses cut
// into blocks is refused with "query execution is not supported yet".

#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// Throws EngineError: the segmenter's clause-order errors, then the refusal.
engine::StatementPlan plan_read_write_script(const backend::Store& db, const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
