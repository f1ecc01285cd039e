/*
 * Analyses RETURN and WITH projections and the clauses that write: CREATE, MERGE, DELETE, SET and
 * REMOVE. A projection body analyses its items against the incoming scope, then declares the
 * aliases, checks column names and goes on to ORDER BY, SKIP and LIMIT; after a WITH,
 * rescope_after_with rebuilds the scope from what was projected. The deleted flag of the scope
 * entries links the clauses: DELETE sets it, projections carry it to new names, and later writes
 * check the variables they name directly. The order of steps matters, since they read the scope as
 * earlier steps left it.
 */
#include "ql/analyzer/projection.h"

#include <algorithm>
#include <map>
#include <set>

#include "ql/analyzer/aggregate_analysis.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/pattern_analysis.h"
#include "ql/ast/column_name.h"
#include "ql/ast/cypher_text.h"
#include "ql/ast/parse_construction.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

Box<Expression> box(Expression e) { return Box<Expression>(std::move(e)); }

using NameSet = std::set<std::string, std::less<>>;

// True only for a bare variable; an expression that merely contains a deleted entity, such as a
// property access, gives false.
bool names_deleted_entity(const AnalysisContext& ctx, const Expression& e) {
  const auto* var = std::get_if<VarE>(&e.node);
  if (var == nullptr) return false;
  const auto it = ctx.scope.find(var->name);
  return it != ctx.scope.end() && it->second.deleted;
}

// The column name of an analysed item when analysis can tell it: its alias,
// a variable's name, or "v.key"; absent for other expressions.
std::optional<std::string> known_column_name(const Expression& item) {
  if (const auto* alias = std::get_if<Alias>(&item.node)) return alias->name;
  if (const auto* var = std::get_if<VarE>(&item.node)) return var->name;
  const auto* general = std::get_if<GeneralExpr>(&item.node);
  const auto* access = general == nullptr ? nullptr : std::get_if<PropertyAccess>(general);
  if (access == nullptr) return std::nullopt;
  const auto* base = std::get_if<VarE>(&access->base->node);
  const auto* key = std::get_if<VarE>(&access->key->node);
  // Both parts must be plain variables, so a.b.c, whose base is itself a property access, has no
  // name here.
  if (base == nullptr || key == nullptr) return std::nullopt;
  return base->name + "." + key->name;
}

// Two columns of one projection with one name, * standing for the names in
// `star` (empty without *). Items whose name only lowering knows conflict
// when their expressions are equal.
void check_column_names(AnalysisContext& ctx, const ParseProjectionItems& written, const std::vector<Expression>& items,
                        const NameSet& star) {
  NameSet seen = star;
  NameSet reported;
  std::vector<const Expression*> unnamed;
  // The * takes the first place in items but has no entry in written.items: with RETURN *, x,
  // items[1] pairs with written.items[0].
  const std::size_t first = written.star ? 1 : 0;
  for (std::size_t i = first; i < items.size(); ++i) {
    const ParseProjectionItem& item = written.items[i - first];
    std::optional<std::string> name = known_column_name(items[i]);
    bool repeated = false;
    if (name) {
      repeated = !seen.insert(*name).second;
    } else {
      // Unnamed items are compared only with one another, by expression equality; the text taken
      // below serves the report, not this comparison.
      for (const Expression* other : unnamed) repeated = repeated || *other == items[i];
      unnamed.push_back(&items[i]);
      name = expression_text(*item.expr).value_or(cypher_text(items[i]));
    }
    // A name is reported once however often it recurs: three columns named a give one error, at
    // the second.
    if (repeated && reported.insert(*name).second) {
      const TokenSpan span = item.alias ? item.alias->span : span_of(*item.expr);
      push_named_error(ctx, SemanticErrorKind::ColumnNameConflict, *name, span);
    }
  }
}

}  // namespace

Analysis<Expression> analyze_projection_item(AnalysisContext& ctx, const ParseProjectionItem& item,
                                             bool derive_names, std::vector<ProjectedName>* names) {
  ZARN_ANALYZE(analyzed, analyze_expression(ctx, *item.expr));
  const bool deleted = names_deleted_entity(ctx, analyzed.expr);
  if (item.alias) {
    if (names != nullptr) names->push_back({item.alias->name, analyzed.type, deleted});
    return Expression(Alias{box(std::move(analyzed.expr)), item.alias->name});
  }
  // names receives only aliases and bare variables. An item such as a + 1 without an alias adds
  // nothing to it, even when a column name is derived for it below.
  if (const auto* var = std::get_if<VarE>(&analyzed.expr.node); var != nullptr && names != nullptr) {
    names->push_back({var->name, analyzed.type, deleted});
  }
  if (derive_names) {
    if (std::optional<std::string> name = derive_column_name(*item.expr, analyzed.expr)) {
      return Expression(Alias{box(std::move(analyzed.expr)), std::move(*name)});
    }
  }
  return std::move(analyzed.expr);
}

namespace {

// Every item reads the names the projection was given; ORDER BY then reads
// each alias's new value, not the one it shadows.
void declare_aliases(AnalysisContext& ctx, const ParseProjectionItems& written, const std::vector<ProjectedName>& names) {
  for (const ParseProjectionItem& item : written.items) {
    if (!item.alias) continue;
    // Relies on analyze_projection_item having recorded every aliased item, as the result is
    // dereferenced without a test. If a name occurs twice, the type of the first is used, and
    // check_column_names reports the clash.
    const auto projected = std::find_if(names.begin(), names.end(),
                                        [&](const ProjectedName& name) { return name.name == item.alias->name; });
    declare_variable(ctx, item.alias->name, item.alias->span, projected->type);
    ScopeEntry& entry = ctx.scope.find(item.alias->name)->second;
    // Set outright, so a name that shadows an older one drops its old type and flag: in WITH 1 AS
    // n ORDER BY n, n is an integer even if it was a node before.
    entry.type = projected->type;
    entry.deleted = projected->deleted;
  }
}

}  // namespace

Analysis<ProjectionBody> analyze_projection_body(AnalysisContext& ctx, const ParseProjectionBody& body,
                                                 bool derive_names) {
  ProjectionBody out;
  NameSet star;
  if (body.items.star) {
    out.items.push_back(VarE{"*"});
    // Taken before the aliases are declared. Otherwise x in RETURN *, 1 AS x would already count
    // among the names of * and be reported as a repeat of itself.
    for (const auto& entry : ctx.scope) star.insert(entry.first);
  }
  // The counter belongs to the whole context, so only its growth over the items tells whether this
  // projection aggregates.
  const std::size_t aggregates_before = ctx.aggregate_calls;
  {
    const AggregatePlace items_place(ctx, "");
    for (const ParseProjectionItem& item : body.items.items) {
      ZARN_ANALYZE(analyzed, analyze_projection_item(ctx, item, derive_names, &out.names));
      out.items.push_back(std::move(analyzed));
    }
  }
  // Comes after the last item and before ORDER BY: in WITH 1 AS a, a AS b the second item still
  // reads the incoming a, while the sort expressions see the new one.
  declare_aliases(ctx, body.items, out.names);
  check_column_names(ctx, body.items, out.items, star);
  // Read before ORDER BY is analysed, so aggregate calls there do not make the projection an
  // aggregating one.
  out.aggregating = ctx.aggregate_calls != aggregates_before;
  out.columns = std::move(star);
  for (const ProjectedName& name : out.names) out.columns.insert(name.name);
  if (body.order) {
    const AggregatePlace order_place(ctx, out.aggregating ? ""
                                          : derive_names  ? "in the ORDER BY of a RETURN without aggregates"
                                                          : "in the ORDER BY of a WITH without aggregates");
    const std::string_view place =
        derive_names ? "the ORDER BY of an aggregating RETURN" : "the ORDER BY of an aggregating WITH";
    for (const ParseSortItem& sort : *body.order) {
      ZARN_ANALYZE(e, analyze_expression_value(ctx, *sort.expr));
      if (out.aggregating) check_reads_after_aggregation(ctx, out.items, out.columns, e, span_of(*sort.expr), place);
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
    // Keeps the place of declaration from the outgoing scope; the lookup has to precede the move
    // of the name below.
    std::optional<TokenSpan> declared_at;
    if (const auto found = ctx.scope.find(projected.name); found != ctx.scope.end()) {
      declared_at = found->second.declared_at;
    }
    next.insert_or_assign(std::move(projected.name),
                          ScopeEntry{std::move(projected.type), {}, declared_at, projected.deleted});
  }
  if (star) {
    // emplace leaves an existing key alone, so a projected name wins over the older entry that *
    // would carry along. Without *, names that were not projected drop out: after WITH a AS b,
    // only b remains.
    for (auto& [name, entry] : ctx.scope) next.emplace(name, std::move(entry));
  }
  ctx.scope = std::move(next);
}

Analysis<Expression> analyze_set_item(AnalysisContext& ctx, const ParseSetItem& item) {
  // These targets are built straight into a VarE and do not pass through analyze_expression, so
  // the deleted check is made by hand.
  const auto target_not_deleted = [&](const ParseName& name) {
    check_not_deleted(ctx, Expression(VarE{name.name}), name.span);
  };
  return std::visit(
      types::Overload{
          [&](const ParseSetProperty& p) -> Analysis<Expression> {
            // Only the outermost lookup is tested, the key being written: c in SET a.b.c = 1.
            // Analysis goes on afterwards.
            if (const auto* postfix = std::get_if<PostfixOperation>(&p.target->node)) {
              if (const auto* lookup = std::get_if<PropertyLookup>(&postfix->postfix)) {
                reject_reserved_key(ctx, lookup->key, span_of(*p.target));
              }
            }
            ZARN_ANALYZE(target, analyze_property_chain(ctx, *p.target));
            ZARN_ANALYZE(v, analyze_expression_value(ctx, *p.value));
            return Expression(GeneralExpr(Assign{box(std::move(target)), box(std::move(v))}));
          },
          [&](const ParseSetVariable& p) -> Analysis<Expression> {
            target_not_deleted(p.name);
            ZARN_ANALYZE(v, analyze_expression_value(ctx, *p.value));
            return Expression(GeneralExpr(Assign{box(VarE{p.name.name}), box(std::move(v))}));
          },
          [&](const ParseAppendVariable& p) -> Analysis<Expression> {
            target_not_deleted(p.name);
            ZARN_ANALYZE(v, analyze_expression_value(ctx, *p.value));
            return Expression(GeneralExpr(PlusAssign{box(VarE{p.name.name}), box(std::move(v))}));
          },
          [&](const ParseSetLabels& p) -> Analysis<Expression> {
            target_not_deleted(p.name);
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

// CREATE and MERGE write each relationship with exactly one type, and attach
// nothing to an entity deleted earlier.
void check_written_pattern(AnalysisContext& ctx, const ParsePatternPart& part, const char* clause) {
  const ParsePatternChain& chain = pattern_chain(part);
  const auto node_not_deleted = [&](const ParseNodePattern& node) {
    if (node.var) check_not_deleted(ctx, Expression(VarE{node.var->name}), node.var->span);
  };
  node_not_deleted(chain.first);
  for (const ParseChainLink& link : chain.links) {
    const auto& detail = link.relationship.detail;
    // (a)-->(b) has no type and (a)-[:A|B]->(b) has two, so both are reported, and the walk goes
    // on to the next node.
    if (!detail || !detail->types || detail->types->size() != 1) {
      push_named_error(ctx, SemanticErrorKind::NoSingleRelationshipType, clause, link.relationship.span);
    }
    node_not_deleted(link.node);
  }
}

Analysis<Clause> analyze_merge(AnalysisContext& ctx, const ParseMerge& merge) {
  check_written_pattern(ctx, merge.pattern, "MERGE");
  // The pattern comes first, so its variables are in scope for the SET items of the actions.
  ZARN_ANALYZE(pattern, analyze_path_pattern(ctx, merge.pattern));
  MergeClause out{std::move(pattern), {}, {}};
  for (const ParseMergeAction& action : merge.actions) {
    ZARN_ANALYZE(items, analyze_set_items(ctx, action.items));
    auto& into = action.kind == MergeActionKind::OnCreate ? out.on_create_set : out.on_match_set;
    for (Expression& e : items) into.push_back(std::move(e));
  }
  return Clause(std::move(out));
}

// Rows after a DELETE still hold the deleted entities: they can be returned
// and counted, but hold no properties or labels any more.
void mark_deleted(AnalysisContext& ctx, const std::vector<Expression>& deleted) {
  for (const Expression& e : deleted) {
    // A deleted expression that is not a bare variable marks nothing, as it names no scope entry.
    const auto* var = std::get_if<VarE>(&e.node);
    if (var == nullptr) continue;
    if (const auto it = ctx.scope.find(var->name); it != ctx.scope.end()) it->second.deleted = true;
  }
}

Analysis<Clause> analyze_remove(AnalysisContext& ctx, const ParseRemove& remove) {
  std::vector<Expression> items;
  for (const ParseRemoveItem& item : remove.items) {
    if (const auto* labels = std::get_if<ParseRemoveLabels>(&item)) {
      check_not_deleted(ctx, Expression(VarE{labels->name.name}), labels->name.span);
      items.push_back(GeneralExpr(RemoveLabels{box(VarE{labels->name.name}), labels->labels}));
      continue;
    }
    ZARN_ANALYZE(target, analyze_property_chain(ctx, *std::get<ParseRemoveProperty>(item).property));
    // Removing a property becomes an assignment of null, so REMOVE n.x takes the same form as SET
    // n.x = null, inside a SetClause.
    items.push_back(GeneralExpr(Assign{box(std::move(target)), box(Expression(PrimV(NullV{})))}));
  }
  return Clause(SetClause{std::move(items)});
}

}  // namespace

Analysis<Clause> analyze_updating_clause(AnalysisContext& ctx, const ParseUpdatingClause& clause) {
  return std::visit(types::Overload{
                        [&](const ParseCreate& c) -> Analysis<Clause> {
                          // All parts are checked before any is analysed, so a variable first
                          // declared by this CREATE is not yet in scope during the check.
                          for (const ParsePatternPart& part : c.pattern) check_written_pattern(ctx, part, "CREATE");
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
                          // Marks only after all expressions are analysed, so the second a in
                          // DELETE a, a is not yet taken as deleted; it must also precede the
                          // moves below, which empty exprs.
                          mark_deleted(ctx, exprs);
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
