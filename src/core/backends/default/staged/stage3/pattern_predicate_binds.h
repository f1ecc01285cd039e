#pragma once
// A pattern used as a condition ((a)-[:KNOWS]->(b), NOT (a)-->()) decided
// per binds row: one correlated EXISTS subquery over the stored graph in
// which the pattern's outer variables are tied to the row's id columns.
// Labels, types and keys are literal ids of the block's snapshot; a name
// without an id matches nothing.

#include <string>

#include "core/backends/default/staged/stage3/deferred_filters.h"

namespace zarn::staged {

// SQL truth. Throws InvalidQuery for a pattern the subquery cannot state
// (empty, a relationship first, a variable-length relationship with a
// variable) and Internal for an outer variable without its id column.
std::string binds_pattern_predicate_sql(const BindsRowScope& scope,
                                        const engine::ir::ResolvedIRExistsPattern& pattern);

}  // namespace zarn::staged
