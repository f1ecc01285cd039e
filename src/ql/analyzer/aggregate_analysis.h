#pragma once
// Where aggregate calls may stand, and what the ORDER BY of a projection
// that aggregates, and the WHERE of such a WITH, may read.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/analysis_context.h"

namespace zarn::ql {

// An aggregate call of `function`: an InvalidAggregation error where the
// context's aggregate place forbids one, else counted in aggregate_calls.
void check_aggregate_place(AnalysisContext& ctx, std::string_view function, std::optional<TokenSpan> span);

// After a projection that aggregates, its rows are groups: its ORDER BY, and
// a WITH's WHERE, can read the projection's columns, any sub-expression equal
// to a projected expression (n.k when n.k AS k is projected) and the
// arguments of aggregates, but no other variable of the rows before it. Each
// such variable is a NotProjectedAfterAggregation error; `place` names what
// read it ("the ORDER BY of an aggregating RETURN").
void check_reads_after_aggregation(AnalysisContext& ctx, const std::vector<Expression>& items,
                                   const std::set<std::string, std::less<>>& columns, const Expression& read,
                                   std::optional<TokenSpan> span, std::string_view place);

}  // namespace zarn::ql
