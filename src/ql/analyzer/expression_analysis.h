#pragma once
// Expression analysis: a parse-level expression becomes the analysed
// Expression, with its inferred type (folded constants included) and its
// locator. Variables resolve against the context's scope; findings are
// collected in the context; a fatal error ends the analysis at once.

#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"

namespace zarn::ql {

Analysis<AnalyzedExpr> analyze_expression(AnalysisContext& ctx, const ParseExpr& expr);

// The expression alone, type and locator dropped (WHERE parts and the like).
Analysis<Expression> analyze_expression_value(AnalysisContext& ctx, const ParseExpr& expr);

// Entries in written order; a repeated key collects "Duplicate map key" at
// its key and stays in the list.
Analysis<std::vector<MapEntry>> analyze_map_literal(AnalysisContext& ctx, const std::vector<ParseMapEntry>& entries);

// The target of a SET or REMOVE property item: an atom followed by property
// lookups, as PropertyAccess(..., ValueE(StringV key)) from the first key to
// the last. Not type-checked.
Analysis<Expression> analyze_property_chain(AnalysisContext& ctx, const ParseExpr& target);

}  // namespace zarn::ql
