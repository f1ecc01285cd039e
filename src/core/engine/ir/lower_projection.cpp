#include "core/engine/ir/lower_projection.h"

#include <algorithm>
#include <limits>
#include <set>

#include "core/engine/ir/column_text.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/grouping_columns.h"
#include "core/engine/ir/ir_rename.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_return_expr.h"
#include "core/engine/ir/lower_skip_limit.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/projection_rewrites.h"
#include "core/engine/ir/row_fields.h"

namespace zarn::engine::ir {

namespace projection_lowering {

// An output column with the position of the item it came from.
struct PlacedItem {
  std::size_t origin;
  ReturnItem item;
};

const ql::Alias* alias_of(const ql::Expression& e) { return std::get_if<ql::Alias>(&e.node); }

const ql::Expression& unaliased(const ql::Expression& e) {
  const ql::Alias* alias = alias_of(e);
  return alias != nullptr ? *alias->expr : e;
}

// v.k with v a bare variable and a named key.
std::optional<std::pair<std::string, std::string>> var_property(const ql::Expression& e) {
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  const auto* access = general != nullptr ? std::get_if<ql::PropertyAccess>(general) : nullptr;
  if (access == nullptr) return std::nullopt;
  const std::string* var = var_name(*access->base);
  const std::string* key = property_key_of(*access->key);
  if (var == nullptr || key == nullptr) return std::nullopt;
  return std::pair{*var, *key};
}

// A field read of a node or relationship that an alias was renamed back to
// (m.x inside a CASE of `WITH n AS m WHERE ...`) is a property read.
void read_renamed_fields_as_properties(IRExpr& expr, const NameRenames& renames, const ProjectionScope& scope,
                                       std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* field = expr.get_if<IRExpr::RowField>()) {
    const bool renamed = std::any_of(renames.begin(), renames.end(),
                                     [&](const auto& rename) { return rename.second == field->alias; });
    if (!renamed) return;
    if (const auto kind = var_kind_of(scope.node_vars, scope.edge_vars, field->alias)) {
      expr = IRExpr(IRExpr::Graph{GraphSelector::Prop{*kind, field->alias, field->field}});
    }
    return;
  }
  for_each_child(expr, [&](IRExpr& child) { read_renamed_fields_as_properties(child, renames, scope, depth); });
}

// A property read of a variable-length relationship's list (r.k) reads
// the list's value, which fails as a property read of any list does: the
// list has no field columns of its own.
void read_list_fields_as_values(IRExpr& expr, const NameSet& lists, std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* field = expr.get_if<IRExpr::RowField>(); field != nullptr && lists.contains(field->alias)) {
    IRExpr list = IRExpr::Var{field->alias};
    if (!is_whole_row_field(field->field)) list = IRExpr::DynamicPropertyAccess{std::move(list), field->field};
    expr = std::move(list);
    return;
  }
  for_each_child(expr, [&](IRExpr& child) { read_list_fields_as_values(child, lists, depth); });
}

void read_list_fields_as_values(ReturnItem& item, const NameSet& lists) {
  std::size_t depth = 0;
  if (auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node)) {
    read_list_fields_as_values(scalar->expr, lists, depth);
  } else if (auto* agg = std::get_if<ReturnItem::Agg>(&item.node)) {
    if (auto* arg = std::get_if<AggArg::Expr>(&agg->item.arg.node)) read_list_fields_as_values(arg->expr, lists, depth);
  }
}

class ProjectionLowerer {
 public:
  ProjectionLowerer(const ProjectionClause& clause, const ProjectionScope& scope,
                    const std::vector<std::string>& value_vars)
      : clause_(clause), scope_(scope), value_vars_(value_vars),
        exprs_{scope.node_vars, scope.edge_vars, scope.path_vars} {
    for (const NameSlots* map : {&scope.node_vars, &scope.edge_vars, &scope.path_vars}) {
      for (const auto& [name, slot] : *map) graph_vars_.insert(name);
    }
    graph_vars_.insert(scope.varlen_names.begin(), scope.varlen_names.end());
    value_names_.insert(value_vars.begin(), value_vars.end());
  }

  Projection lower() {
    expand_star();
    written_count_ = expanded_.size();
    rewrite_order_by();
    if (clause_.check_names) check_names();
    hoist_aggregates();
    classify_items();
    assemble();
    add_unlowered_aliases();
    check_hidden_aggregates();
    std::stable_sort(placed_.begin(), placed_.end(),
                     [](const PlacedItem& a, const PlacedItem& b) { return a.origin < b.origin; });

    Projection out;
    out.items.reserve(placed_.size());
    for (PlacedItem& placed : placed_) {
      if (!scope_.varlen_names.empty()) read_list_fields_as_values(placed.item, scope_.varlen_names);
      out.items.push_back(std::move(placed.item));
    }
    read_grouping_columns(out.items, scope_.node_vars, scope_.edge_vars, scope_.path_vars);
    out.order_by = std::move(order_by_);
    out.filter = lower_where_after_with();
    const VarScopes scopes = VarScopes::over(scope_.node_vars, scope_.edge_vars);
    if (clause_.skip != nullptr) {
      out.skip = lower_skip_limit(*clause_.skip, scopes);
      check_literal_count(*out.skip, "SKIP");
    }
    if (clause_.limit != nullptr) {
      out.limit = lower_skip_limit(*clause_.limit, scopes);
      check_literal_count(*out.limit, "LIMIT");
    }
    out.is_with = clause_.is_with;
    out.distinct = clause_.distinct;
    out.aggregating = aggregating_ || std::any_of(out.items.begin(), out.items.end(), [](const ReturnItem& item) {
                        return item.kind() == ReturnItemKind::Agg;
                      });
    return out;
  }

 private:
  bool is_graph_var(const std::string& name) const { return graph_vars_.contains(name); }

  // RETURN *: every visible variable, graph and row variables alike, once,
  // in the order of their names (of those the clause allows).
  bool in_star(const std::string& name) const {
    return is_visible_name(name) && (clause_.star_names == nullptr || clause_.star_names->contains(name));
  }

  void expand_star() {
    std::set<std::string> star;
    for (const auto& name : graph_vars_) {
      if (in_star(name)) star.insert(name);
    }
    for (const auto& var : value_vars_) {
      if (in_star(var)) star.insert(var);
    }
    for (const ql::Expression& item : clause_.items) {
      const std::string* name = var_name(item);
      if (name == nullptr || *name != "*") {
        expanded_.push_back(item);
        continue;
      }
      for (const auto& var : star) expanded_.emplace_back(ql::VarE{var});
    }
    // A WITH * may pass rows on without columns; a RETURN must return some.
    if (expanded_.empty() && !clause_.is_with) throw invalid_query("RETURN * has no variables in scope");
  }

  // Every ORDER BY key becomes the name of a column, adding hidden
  // "__ob_{n}" columns for keys no item projects.
  void rewrite_order_by() {
    std::unordered_map<std::string, ql::Expression> aliases;
    for (const ql::Expression& item : expanded_) {
      if (const ql::Alias* alias = alias_of(item)) {
        aliases.emplace(alias->name, *alias->expr);
        projected_.insert(alias->name);
      } else if (const std::string* name = var_name(item); name != nullptr && *name != "*") {
        projected_.insert(*name);
      }
    }
    std::size_t hidden = 0;
    for (const ql::SortItem& sort : clause_.order_by) {
      if (const std::string* name = var_name(sort.expr); name != nullptr && aliases.contains(*name)) {
        order_keys_.push_back(sort);
        continue;
      }
      ql::Expression key = replace_alias_vars(sort.expr, aliases);
      if (var_name(key) == nullptr) key = column_of(std::move(key), hidden);
      order_keys_.push_back(ql::SortItem{std::move(key), sort.order});
    }
  }

  ql::Expression column_of(ql::Expression key, std::size_t& hidden) {
    for (const ql::Expression& item : expanded_) {
      const ql::Alias* alias = alias_of(item);
      if (alias != nullptr && *alias->expr == key) return ql::VarE{alias->name};
    }
    std::string name;
    do {
      name = "__ob_" + std::to_string(++hidden);
    } while (projected_.contains(name));
    projected_.insert(name);
    expanded_.emplace_back(ql::Alias{Box<ql::Expression>(std::move(key)), name});
    return ql::VarE{std::move(name)};
  }

  void check_names() {
    NameSet key_names = value_names_;
    key_names.insert(projected_.begin(), projected_.end());
    for (const ql::SortItem& key : order_keys_) check_defined_vars(key.expr, graph_vars_, key_names);
    for (const ql::Expression& item : expanded_) check_defined_vars(item, graph_vars_, value_names_);
    // A WITH's WHERE reads the projected names; a name known neither before
    // nor after the projection is undefined (left alone it would reach SQL).
    if (clause_.where != nullptr) check_defined_vars(*clause_.where, graph_vars_, key_names);
  }

  void hoist_aggregates() {
    const auto is_aggregate = [this](const std::string& name) {
      return ascii_iequals(name, "count") || scope_.registry.lookup_aggregate_function(name) != nullptr;
    };
    std::size_t counter = 0;
    for (const ql::Expression& item : expanded_) {
      HoistedItem hoisted = hoist_nested_aggregates(item, counter, is_aggregate);
      hoists_aggregates_.push_back(!hoisted.hidden.empty());
      for (ql::Expression& call : hoisted.hidden) hidden_aggregates_.push_back(std::move(call));
      rewritten_.push_back(std::move(hoisted.item));
    }
  }

  void classify_items() {
    for (std::size_t i = 0; i < expanded_.size(); ++i) {
      const ql::Expression& item = expanded_[i];
      const ql::Alias* alias = alias_of(item);
      if (hoists_aggregates_[i]) {
        // Computed from the grouped row, reading the hidden aggregate columns.
        const ql::Expression& column = unaliased(rewritten_[i]);
        std::string name = alias != nullptr ? alias->name : render_item_text(item).value_or("expr_" + std::to_string(i));
        direct_.push_back({origin(i), ReturnItem::Scalar{lower_return_expr(column, exprs_), std::move(name),
                                                         AggPhase::PostAgg}});
        aggregating_ = true;
      } else if (auto count = value_property_count(item)) {
        counts_.push_back({origin(i), std::move(*count)});
        aggregating_ = true;
      } else if (const auto property = var_property(item); property && !is_graph_var(property->first)) {
        std::string name = render_item_text(item).value_or(property->first + "." + property->second);
        direct_.push_back({origin(i), ReturnItem::Scalar{lower_return_expr(item, exprs_), std::move(name),
                                                         AggPhase::PreAgg}});
      } else if (const std::string* var = var_name(item); var != nullptr && !is_graph_var(*var)) {
        direct_.push_back({origin(i), ReturnItem::Scalar{IRExpr::Var{*var}, *var, AggPhase::PreAgg}});
      } else if (alias == nullptr || !is_row_value(*alias->expr)) {
        kept_.push_back(item);
        kept_origins_.push_back(origin(i));
      }
      // An aliased row value is lowered with the other aliases afterwards.
    }
  }

  // count(v.k) over a row variable v, alone or under an alias.
  std::optional<ReturnItem> value_property_count(const ql::Expression& item) const {
    const auto* call = std::get_if<ql::FunctionE>(&unaliased(item).node);
    if (call == nullptr || !ascii_iequals(call->name, "count") || call->args.size() != 1) return std::nullopt;
    const auto property = var_property(call->args.front());
    if (!property || is_graph_var(property->first)) return std::nullopt;
    const ql::Alias* alias = alias_of(item);
    std::string name = alias != nullptr ? alias->name
                                        : "count(" + std::string(call->distinct ? "DISTINCT " : "") +
                                              property->first + "." + property->second + ")";
    IRExpr arg = lower_return_expr(call->args.front(), exprs_);
    return ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Expr{std::move(arg)}, std::nullopt, call->distinct,
                                   std::move(name)}};
  }

  bool is_row_value(const ql::Expression& e) const {
    if (const std::string* var = var_name(e)) return !is_graph_var(*var);
    const auto property = var_property(e);
    return property && !is_graph_var(property->first);
  }

  void assemble() {
    LoweredReturnItems kept = lower_return_items(kept_, order_keys_, scope_);
    for (std::size_t i = 0; i < kept.items.size(); ++i) placed_.push_back({kept_origins_[i], std::move(kept.items[i])});
    order_by_ = std::move(kept.order_by);
    aggregating_ = aggregating_ || kept.has_aggregates;
    for (PlacedItem& count : counts_) placed_.push_back(std::move(count));
    if (!hidden_aggregates_.empty()) {
      LoweredReturnItems hidden = lower_return_items(hidden_aggregates_, {}, scope_);
      // Hidden aggregates come after the written columns, before the
      // hidden ORDER BY keys.
      for (ReturnItem& item : hidden.items) placed_.push_back({written_count_, std::move(item)});
    }
    for (PlacedItem& scalar : direct_) {
      if (!has_column(projection_alias(scalar.item))) placed_.push_back(std::move(scalar));
    }
  }

  void add_unlowered_aliases() {
    for (std::size_t i = 0; i < expanded_.size(); ++i) {
      const ql::Alias* alias = alias_of(expanded_[i]);
      if (alias == nullptr || has_column(alias->name)) continue;
      placed_.push_back({origin(i), ReturnItem::Scalar{lower_return_expr(*alias->expr, exprs_), alias->name,
                                                       AggPhase::PreAgg}});
    }
  }

  // Post-aggregation expressions read the hidden columns by name; each must
  // exist.
  void check_hidden_aggregates() const {
    for (const ql::Expression& hidden : hidden_aggregates_) {
      const std::string& name = alias_of(hidden)->name;
      if (!has_column(name)) throw internal_error("hidden aggregate column " + name + " was not produced");
    }
  }

  bool has_column(const std::string& name) const {
    return std::any_of(placed_.begin(), placed_.end(),
                       [&](const PlacedItem& placed) { return projection_alias(placed.item) == name; });
  }

  // Written items keep their position; hidden ORDER BY keys go last.
  std::size_t origin(std::size_t index) const { return index < written_count_ ? index : index + 1; }

  ProjectionFilter lower_where_after_with() const {
    if (clause_.where == nullptr) return {};
    const NameSet values = with_value_aliases();
    const NameRenames renames = with_alias_renames(values);
    // In the WHERE an alias of a computed value is that value, even when it
    // reuses the name of a node or relationship; an alias of a bare variable
    // is that variable.
    const auto graph_kind = [this, &renames, &values](const std::string& name) -> std::optional<VarKind> {
      if (values.contains(name)) return std::nullopt;
      const auto renamed = renames.find(name);
      return var_kind_of(scope_.node_vars, scope_.edge_vars, renamed == renames.end() ? name : renamed->second);
    };
    const VarClassifier classify = graph_kind;
    // m.x of `WITH n AS m` is a property of the node n, not a field of a row
    // value m: the aliases are replaced before lowering, and renamed again
    // afterwards where the replacement does not reach (CASE, comprehensions).
    // Aliases whose variable is itself named by an alias (WITH n AS m, m AS
    // n, or n.x AS n) are renamed once only, after lowering, where each is
    // told apart by its kind.
    const bool late = std::any_of(renames.begin(), renames.end(), [&](const auto& rename) {
      return renames.contains(rename.second) || values.contains(rename.second);
    });
    std::unordered_map<std::string, ql::Expression> renamed_vars;
    if (!late) {
      for (const auto& [alias, var] : renames) renamed_vars.emplace(alias, ql::Expression(ql::VarE{var}));
    }
    const ql::Expression where = replace_alias_vars(*clause_.where, renamed_vars);
    if (!expr_has_pattern(where)) {
      const VarScopes scopes([&](const std::string& name) { return graph_kind(name) == VarKind::Node; },
                             [&](const std::string& name) { return graph_kind(name) == VarKind::Edge; });
      IRExpr expr = lower_expr(where, scopes);
      if (renames.empty()) return {std::move(expr)};
      IRExpr renamed = rename_vars_in_expr(expr, renames);
      std::size_t depth = 0;
      read_renamed_fields_as_properties(renamed, renames, scope_, depth);
      return {std::move(renamed)};
    }
    // A pattern names the WITH's aliases (its atoms are not rewritten): an
    // alias of a node or relationship is that variable, so the pattern
    // correlates with it and the renaming below reaches the correlation.
    WhereSplit split = split_where_filters(where, classify);
    std::optional<WhereIR> filter = and_all_filters(std::move(split.per_var));
    if (split.residual) filter = merge_filters_and(std::move(filter), std::move(*split.residual));
    if (!filter) return {};
    return {renames.empty() ? std::move(*filter) : rename_vars_in_filter(*filter, renames)};
  }

  // The aliases of a WITH's computed items: values in its WHERE, whatever
  // they were named before.
  NameSet with_value_aliases() const {
    NameSet values;
    if (!clause_.is_with) return values;
    for (const ql::Expression& item : clause_.items) {
      const ql::Alias* alias = alias_of(item);
      if (alias == nullptr || !is_visible_alias(alias->name)) continue;
      const ql::Expression* inner = &*alias->expr;
      while (const ql::Alias* nested = alias_of(*inner)) inner = &*nested->expr;
      if (var_name(*inner) == nullptr) values.insert(alias->name);
    }
    return values;
  }

  // The WHERE after `WITH n AS m` is evaluated over the rows before the
  // projection, where m is still n: each alias of a bare variable maps back
  // to it. A RETURN has no WHERE of its own to rename. An alias of a value
  // variable whose name the WITH gives to another item (`WITH x AS y, 1 AS
  // x`) keeps its own name: renamed, it could not be told from that item,
  // and the rows before the projection read it as its own value.
  NameRenames with_alias_renames(const NameSet& values) const {
    NameRenames renames;
    if (!clause_.is_with) return renames;
    for (const ql::Expression& item : clause_.items) {
      const ql::Alias* alias = alias_of(item);
      if (alias == nullptr || alias->name.starts_with("__ob_")) continue;
      const ql::Expression* inner = &*alias->expr;
      while (const ql::Alias* nested = alias_of(*inner)) inner = &*nested->expr;
      if (const std::string* var = var_name(*inner)) renames.insert_or_assign(alias->name, *var);
    }
    NameRenames kept;
    for (const auto& [alias, var] : renames) {
      const auto other = renames.find(var);
      const bool taken = values.contains(var) || (other != renames.end() && other->second != var);
      if (!taken || var_kind_of(scope_.node_vars, scope_.edge_vars, var)) kept.emplace(alias, var);
    }
    return kept;
  }

  const ProjectionClause& clause_;
  const ProjectionScope& scope_;
  const std::vector<std::string>& value_vars_;
  ReturnScopes exprs_;
  NameSet graph_vars_;
  NameSet value_names_;

  std::vector<ql::Expression> expanded_;  // items after RETURN * and hidden ORDER BY keys
  std::size_t written_count_ = 0;
  NameSet projected_;
  std::vector<ql::SortItem> order_keys_;  // each a bare name
  std::vector<ql::Expression> rewritten_;
  std::vector<bool> hoists_aggregates_;
  std::vector<ql::Expression> hidden_aggregates_;

  std::vector<ql::Expression> kept_;  // for lower_return_items
  std::vector<std::size_t> kept_origins_;
  std::vector<PlacedItem> direct_;
  std::vector<PlacedItem> counts_;
  std::vector<PlacedItem> placed_;
  OrderKeys order_by_;
  bool aggregating_ = false;
};

}  // namespace projection_lowering

ProjectionClause projection_clause(const ql::WithClause& with) {
  return ProjectionClause{true,
                          with.exprs,
                          with.distinct,
                          with.where_ ? &with.where_->predicate : nullptr,
                          with.order_by,
                          with.skip ? &with.skip->count : nullptr,
                          with.limit ? &with.limit->count : nullptr};
}

ProjectionClause projection_clause(const ql::ReturnClause& ret) {
  return ProjectionClause{false,
                          ret.exprs,
                          ret.distinct,
                          nullptr,
                          ret.order_by,
                          ret.skip ? &ret.skip->count : nullptr,
                          ret.limit ? &ret.limit->count : nullptr};
}

Projection lower_aggregates(const ProjectionClause& clause, const ProjectionScope& scope,
                            const std::vector<std::string>& value_vars) {
  return projection_lowering::ProjectionLowerer(clause, scope, value_vars).lower();
}

Projection lower_return_only_projection(const FunctionRegistry& registry, const ql::ReturnClause& ret) {
  const NameSlots none;
  const NameSet no_names;
  const std::vector<PathBinding> no_paths;
  const std::vector<VarLenEdgeBinding> no_varlen;
  const ProjectionScope scope{registry, none, none, none, no_names, no_paths, no_varlen};
  ProjectionClause clause = projection_clause(ret);
  clause.check_names = false;
  return lower_aggregates(clause, scope, {});
}

}  // namespace zarn::engine::ir
