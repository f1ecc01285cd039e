#pragma once
// The engine step that runs an index query procedure on the connection and
// fills a temporary results table (node_id, score) with its hits. The step
// owns copies of its arguments and one reference to the embedder registry,
// so a cached plan can run it again.

#include <string>

#include "core/backends/default/store.h"
#include "core/engine/ir/procedure_call_plan.h"
#include "core/engine/op.h"

namespace zarn::runtime {

// The tables the stand-alone procedure plans read.
inline constexpr std::string_view kVectorResultsTable = "__zarn_vector_results";
inline constexpr std::string_view kFulltextResultsTable = "__zarn_fts_results";

// Throws InvalidQuery "{procedure} requires a file-backed database with a
// usearch sidecar" (vector) or "... with a Xapian sidecar" (full-text) on a
// database without sidecars. `fetch` caps the hits (the call's own k or
// limit when none).
engine::OpCallback procedure_query_step(const backend::Store& db, const engine::ir::ProcedureCallPlan& call,
                                        std::string results_table, std::optional<std::uint64_t> fetch = {});

}  // namespace zarn::runtime
