#pragma once
// A pattern used as a condition ((a)-[:KNOWS]->(b), NOT (a)-->()) decided
// per binds row: one correlated EXISTS subquery over the stored graph in
// which the pattern's outer variables are tied to the row's id columns.
// Labels, types and keys are literal ids of the block's snapshot; a name
// without an id matches nothing. A full-query EXISTS whose body is one MATCH
// pattern with its WHERE and a RETURN is decided the same way; tests nested
// in the WHERE read the row's variables too.

#include <string>

#include "core/backends/default/staged/stage3/deferred_filters.h"

namespace zarn::staged {

// SQL truth. Throws InvalidQuery for a pattern the subquery cannot state
// (empty, a relationship first, a variable-length relationship with a
// variable) and Internal for an outer variable without its id column.
std::string binds_pattern_predicate_sql(const BindsRowScope& scope,
                                        const engine::ir::ResolvedIRExistsPattern& pattern);

// SQL truth of EXISTS { MATCH pattern [WHERE ...] [RETURN ...] }. Throws
// InvalidQuery "unsupported Stage3 shape: full existential subqueries other
// than one MATCH pattern with its WHERE and a RETURN are not supported yet"
// for any other body, the RETURN refusals of lower_exists_query_as_pattern,
// and as binds_pattern_predicate_sql.
std::string binds_exists_query_sql(const BindsRowScope& scope, const engine::ir::ResolvedIRExistsSubquery& subquery);

}  // namespace zarn::staged
