#include "ql/analyzer/projection.h"

#include <map>

#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/pattern_analysis.h"
#include "ql/ast/column_name.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

Box<Expression> box(Expression e) { return Box<Expression>(std::move(e)); }

}  // namespace

Analysis<Expression> analyze_projection_item(AnalysisContext& ctx, const ParseProjectionItem& item,
                                             bool derive_names, std::vector<ProjectedName>* names) {
  ZARN_ANALYZE(analyzed, analyze_expression(ctx, *item.expr));
  if (item.alias) {
    if (names != nullptr) names->push_back({item.alias->name, analyzed.type});
    declare_variable(ctx, item.alias->name, item.alias->span, analyzed.type);
    // ORDER BY and later items see the alias's new value, not the one it shadows.
    ctx.scope.find(item.alias->name)->second.type = analyzed.type;
    return Expression(Alias{box(std::move(analyzed.expr)), item.alias->name});
  }
  if (const auto* var = std::get_if<VarE>(&analyzed.expr.node); var != nullptr && names != nullptr) {
    names->push_back({var->name, analyzed.type});
  }
  if (derive_names) {
    if (std::optional<std::string> name = derive_column_name(*item.expr, analyzed.expr)) {
      return Expression(Alias{box(std::move(analyzed.expr)), std::move(*name)});
    }
  }
  return std::move(analyzed.expr);
}

Analysis<ProjectionBody> analyze_projection_body(AnalysisContext& ctx, const ParseProjectionBody& body,
                                                 bool derive_names) {
  ProjectionBody out;
  if (body.items.star) out.items.push_back(VarE{"*"});
  for (const ParseProjectionItem& item : body.items.items) {
    ZARN_ANALYZE(analyzed, analyze_projection_item(ctx, item, derive_names, &out.names));
    out.items.push_back(std::move(analyzed));
  }
  if (body.order) {
    for (const ParseSortItem& sort : *body.order) {
      ZARN_ANALYZE(e, analyze_expression_value(ctx, *sort.expr));
      out.order_by.push_back(
          SortItem{std::move(e), sort.direction == ParseSortDirection::Descending ? SortOrder::Desc : SortOrder::Asc});
    }
  }
  if (body.skip) {
    ZARN_ANALYZE(skip, analyze_expression_value(ctx, **body.skip));
    out.skip = std::move(skip);
  }
  if (body.limit) {
    ZARN_ANALYZE(limit, analyze_expression_value(ctx, **body.limit));
    out.limit = std::move(limit);
  }
  out.distinct = body.distinct;
  return out;
}

void rescope_after_with(AnalysisContext& ctx, std::vector<ProjectedName> names, bool star) {
  std::map<std::string, ScopeEntry, std::less<>> next;
  for (ProjectedName& projected : names) {
    std::optional<TokenSpan> declared_at;
    if (const auto found = ctx.scope.find(projected.name); found != ctx.scope.end()) {
      declared_at = found->second.declared_at;
    }
    next.insert_or_assign(std::move(projected.name), ScopeEntry{std::move(projected.type), {}, declared_at});
  }
  if (star) {
    for (auto& [name, entry] : ctx.scope) next.emplace(name, std::move(entry));
  }
  ctx.scope = std::move(next);
}

Analysis<Expression> analyze_set_item(AnalysisContext& ctx, const ParseSetItem& item) {
  return std::visit(
      types::Overload{
          [&](const ParseSetProperty& p) -> Analysis<Expression> {
            ZARN_ANALYZE(target, analyze_property_chain(ctx, *p.target));
            ZARN_ANALYZE(v, analyze_expression_value(ctx, *p.value));
            return Expression(GeneralExpr(Assign{box(std::move(target)), box(std::move(v))}));
          },
          [&](const ParseSetVariable& p) -> Analysis<Expression> {
            ZARN_ANALYZE(v, analyze_expression_value(ctx, *p.value));
            return Expression(GeneralExpr(Assign{box(VarE{p.name.name}), box(std::move(v))}));
          },
          [&](const ParseAppendVariable& p) -> Analysis<Expression> {
            ZARN_ANALYZE(v, analyze_expression_value(ctx, *p.value));
            return Expression(GeneralExpr(PlusAssign{box(VarE{p.name.name}), box(std::move(v))}));
          },
          [&](const ParseSetLabels& p) -> Analysis<Expression> {
            return Expression(GeneralExpr(AddLabels{box(VarE{p.name.name}), p.labels}));
          },
      },
      item);
}

Analysis<std::vector<Expression>> analyze_set_items(AnalysisContext& ctx, const std::vector<ParseSetItem>& items) {
  std::vector<Expression> out;
  for (const ParseSetItem& item : items) {
    ZARN_ANALYZE(analyzed, analyze_set_item(ctx, item));
    out.push_back(std::move(analyzed));
  }
  return out;
}

namespace {

Analysis<Clause> analyze_merge(AnalysisContext& ctx, const ParseMerge& merge) {
  ZARN_ANALYZE(pattern, analyze_path_pattern(ctx, merge.pattern));
  MergeClause out{std::move(pattern), {}, {}};
  for (const ParseMergeAction& action : merge.actions) {
    ZARN_ANALYZE(items, analyze_set_items(ctx, action.items));
    auto& into = action.kind == MergeActionKind::OnCreate ? out.on_create_set : out.on_match_set;
    for (Expression& e : items) into.push_back(std::move(e));
  }
  return Clause(std::move(out));
}

Analysis<Clause> analyze_remove(AnalysisContext& ctx, const ParseRemove& remove) {
  std::vector<Expression> items;
  for (const ParseRemoveItem& item : remove.items) {
    if (const auto* labels = std::get_if<ParseRemoveLabels>(&item)) {
      items.push_back(GeneralExpr(RemoveLabels{box(VarE{labels->name.name}), labels->labels}));
      continue;
    }
    ZARN_ANALYZE(target, analyze_property_chain(ctx, *std::get<ParseRemoveProperty>(item).property));
    items.push_back(GeneralExpr(Assign{box(std::move(target)), box(Expression(PrimV(NullV{})))}));
  }
  return Clause(SetClause{std::move(items)});
}

}  // namespace

Analysis<Clause> analyze_updating_clause(AnalysisContext& ctx, const ParseUpdatingClause& clause) {
  return std::visit(types::Overload{
                        [&](const ParseCreate& c) -> Analysis<Clause> {
                          ZARN_ANALYZE(patterns, analyze_path_patterns(ctx, c.pattern));
                          return Clause(CreateClause{std::move(patterns)});
                        },
                        [&](const ParseMerge& m) { return analyze_merge(ctx, m); },
                        [&](const ParseDelete& d) -> Analysis<Clause> {
                          std::vector<Expression> exprs;
                          for (const ParseExpr& e : d.expressions) {
                            ZARN_ANALYZE(analyzed, analyze_expression_value(ctx, e));
                            exprs.push_back(std::move(analyzed));
                          }
                          if (d.detach) return Clause(DetachDeleteClause{std::move(exprs)});
                          return Clause(DeleteClause{std::move(exprs)});
                        },
                        [&](const ParseSet& s) -> Analysis<Clause> {
                          ZARN_ANALYZE(items, analyze_set_items(ctx, s.items));
                          return Clause(SetClause{std::move(items)});
                        },
                        [&](const ParseRemove& r) { return analyze_remove(ctx, r); },
                    },
                    clause);
}

}  // namespace zarn::ql
