#pragma once
// Query structure: single- and multi-part queries become one flat clause
// list in source order (per WITH part: reading clauses, updating clauses,
// the With clause; then the final part's clauses and its Return).

#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"

namespace zarn::ql {

// A query with UNION parts is fatal "Not supported yet" at `span` (the whole
// query): statements split UNION before this point.
Analysis<std::vector<Clause>> analyze_query(AnalysisContext& ctx, const ParseRegularQuery& query, TokenSpan span);
Analysis<std::vector<Clause>> analyze_single_part(AnalysisContext& ctx, const ParseSinglePartQuery& part);
Analysis<std::vector<Clause>> analyze_with_part(AnalysisContext& ctx, const ParseQueryPart& part);

// The query form of EXISTS: no updating clause anywhere ("Invalid clause
// composition" at `span`), analysed in a nested scope.
Analysis<std::vector<Clause>> analyze_subquery(AnalysisContext& ctx, const ParseRegularQuery& query, TokenSpan span);

}  // namespace zarn::ql
