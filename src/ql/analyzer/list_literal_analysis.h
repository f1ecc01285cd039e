#pragma once
// Analysis of a list literal. A list whose items are all constants of one
// scalar kind (booleans, integers, floats or strings) becomes one constant,
// a typed list; any other list becomes ListV of its analysed items.

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"

namespace zarn::ql {

// Items are analysed in order and folded as they come, so a long constant
// list never holds an Expression per item.
Analysis<Expression> analyze_list_literal(AnalysisContext& ctx, const ParseListLiteral& list);

}  // namespace zarn::ql
