#pragma once
// Projection bodies of WITH and RETURN, and the updating clauses (CREATE,
// MERGE, DELETE, SET, REMOVE).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"

namespace zarn::ql {

// A name a projection passes on, with the type of its value and whether it
// names an entity deleted earlier.
struct ProjectedName {
  std::string name;
  AnalysisType type;
  bool deleted = false;
};

struct ProjectionBody {
  std::vector<Expression> items;  // VarE("*") first when the body starts with *
  std::vector<ProjectedName> names;  // every aliased item and every bare variable, in order
  std::set<std::string, std::less<>> columns;  // the names above and those * stands for
  bool aggregating = false;  // some item calls an aggregate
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
                                             bool derive_names, std::vector<ProjectedName>* names = nullptr);
// After a WITH without *, only the names it projects stay in scope, with the
// types of their new values; WITH * keeps every name and retypes the aliased
// ones.
void rescope_after_with(AnalysisContext& ctx, std::vector<ProjectedName> names, bool star);

Analysis<Clause> analyze_updating_clause(AnalysisContext& ctx, const ParseUpdatingClause& clause);
Analysis<std::vector<Expression>> analyze_set_items(AnalysisContext& ctx, const std::vector<ParseSetItem>& items);
Analysis<Expression> analyze_set_item(AnalysisContext& ctx, const ParseSetItem& item);

}  // namespace zarn::ql
