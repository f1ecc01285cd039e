#pragma once
// The base rows of a block driven by an index query procedure: a step runs
// the search into "{binds table}__procedure_0" (node_id, score), and an
// INSERT numbers the hits into the binds table, best score first (within
// each row of the previous block when a seed feeds the block, every hit
// paired with every seed row). The YIELD's WHERE is applied afterwards,
// like every deferred filter.

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/block_analysis.h"

namespace zarn::staged {

// "{target}__procedure_0" of the unquoted target.
std::string procedure_results_table(const std::string& target);

// The search step for the block's one call. Throws InvalidQuery "multiple
// db.index.*.queryNodes calls in one stage are not supported", and what
// the context's step builder throws (a database without sidecars).
engine::Op procedure_search_step(const Stage3Context& context, const Stage3Analysis& analysis,
                                 const std::string& target);

// The INSERT into `target`: "{hit}__id" from p.node_id, "{score}__value"
// from p.score, the seed's columns as the seed carry reads them, typed
// NULLs otherwise.
std::string procedure_binds_insert_sql(const std::string& target, const Stage3Analysis& analysis,
                                       const std::optional<SeedTable>& seed);

}  // namespace zarn::staged
