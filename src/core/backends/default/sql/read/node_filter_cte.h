#pragma once
// The candidate table n<v>f of a node whose own filter drives its part of
// the pattern: the ids of n<v> that pass the filter. Tried in order: a keyed
// join and a keyed candidate seek (a filter on one property key, so SQLite
// starts from the key's value index), then the union of one SELECT per
// branch of the filter's normal form with one local filter per predicate.

#include <cstdint>
#include <string>

#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::sql::read {

// Writes "n<v>f AS (\n...)\n"; nothing for a node without a filter. The
// filter must hold no NOT and no existence test, and every predicate must be
// one local_filter_accepts takes (the eligibility test guarantees both).
void emit_node_filter_cte(const ReadCatalog& catalog, std::string& out, const engine::ir::NodeBinding& node,
                          bool limit_here, std::int64_t count);

}  // namespace zarn::sql::read
