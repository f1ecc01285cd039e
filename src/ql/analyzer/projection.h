#pragma once
// Projection bodies of WITH and RETURN, and the updating clauses (CREATE,
// MERGE, DELETE, SET, REMOVE).

#include <optional>
#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"

namespace zarn::ql {

struct ProjectionBody {
  std::vector<Expression> items;  // VarE("*") first when the body starts with *
  bool distinct = false;
  std::vector<SortItem> order_by;
  std::optional<Expression> skip;
  std::optional<Expression> limit;
};

// derive_names: RETURN names an item written without AS from its text when
// the text has a parenthesised part ((a + b) is named "(a+b)"); WITH does not.
Analysis<ProjectionBody> analyze_projection_body(AnalysisContext& ctx, const ParseProjectionBody& body,
                                                 bool derive_names);
Analysis<Expression> analyze_projection_item(AnalysisContext& ctx, const ParseProjectionItem& item,
                                             bool derive_names);

Analysis<Clause> analyze_updating_clause(AnalysisContext& ctx, const ParseUpdatingClause& clause);
Analysis<std::vector<Expression>> analyze_set_items(AnalysisContext& ctx, const std::vector<ParseSetItem>& items);
Analysis<Expression> analyze_set_item(AnalysisContext& ctx, const ParseSetItem& item);

}  // namespace zarn::ql
