#pragma once
// EXISTS { MATCH pattern [WHERE ...] [RETURN ...] }: a full-query body that
// is one MATCH of a single path and an optional RETURN tests exactly what
// the pattern form EXISTS { pattern WHERE ... } tests, and is lowered like
// it, so it can be decided per row by one correlated subquery.

#include <optional>
#include <vector>

#include "core/engine/ir/pattern_predicate.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// Whether the body is one MATCH of a single path without a path variable,
// alone or followed by a RETURN, whose WHERE nests no test of another
// shape at any depth: the shape lower_exists_query_as_pattern takes.
bool exists_query_has_pattern_shape(const std::vector<ql::Clause>& body);

// Whether a WHERE condition nests, at any depth, a full EXISTS { ... }
// whose body has another shape: such a test runs as a subquery of its own,
// so whatever holds it cannot be decided per row in one SQL condition.
bool where_nests_full_subquery(const ql::Where& where);

// The body as an ExistsPattern test (symbolic, correlated with the names
// `outer` knows), or nothing when the body has another shape (several
// clauses before the RETURN, OPTIONAL MATCH, WITH, a comma-separated
// pattern, a path variable). Throws InvalidQuery "full existential subquery
// RETURN with SKIP/LIMIT is not supported yet" and "full existential
// subquery final RETURN with aggregates is not supported yet" (the RETURN
// decides the rows then), and the errors of lower_exists_subquery.
std::optional<LoweredPatternTest> lower_exists_query_as_pattern(const std::vector<ql::Clause>& body,
                                                                const VarClassifier& outer);

}  // namespace zarn::engine::ir
