/*
 * Turns the property reads of a statement's filters into joins. A collector walks each filter's
 * predicates, connectives and nested expressions and drops what it finds into one ordered set, so
 * two filters reading the same property share one entry. Only after all filters are collected does
 * the writer append join text to the caller's SQL and return a map from join key to value SQL. The
 * filter renderer later looks properties up in that map and stops on a missing key, so it must be
 * given the same filters.
 */
#include "core/backends/default/sql/read/global_filter_joins.h"

#include <fmt/format.h>

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/hashed_alias.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::sql::read {

namespace global_filter_joins_detail {

using engine::ir::ResolvedIRExpr;
using engine::ir::ResolvedPredAccess;
using engine::ir::ResolvedWhereIR;
using engine::ir::VarKind;

// Keeps references to the caller's slot sets and result set, so it must not outlive them. Results
// are added to refs, never cleared, which lets several filters accumulate into one set.
class GfRefCollector {
 public:
  GfRefCollector(const std::set<Slot>& node_ids, const std::set<Slot>& edge_ids, std::set<GfPropRef>& refs)
      : node_ids_(node_ids), edge_ids_(edge_ids), refs_(refs) {}

  // Constants and bind columns match no branch and add nothing, since neither needs a property
  // row.
  void access(const ResolvedPredAccess& a) {
    if (const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&a.node)) {
      property(prop->kind, prop->var, prop->key, "collect_gf_prop_refs");
    } else if (const auto* label = std::get_if<ResolvedPredAccess::Label>(&a.node)) {
      if (!node_ids_.contains(label->var))
        fail_expectation(fmt::format("collect_gf_prop_refs: label var {} not in node_ids for label {}", label->var,
                                     label->label));
      // Label and row field reads are recorded here, but write_gf_joins skips them.
      refs_.insert(GfPropRef{'l', label->var, label->label});
    } else if (const auto* field = std::get_if<ResolvedPredAccess::RowField>(&a.node)) {
      refs_.insert(GfPropRef{'r', std::nullopt, field->field});
    } else if (const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&a.node)) {
      walk(*expr->expr);
    }
  }

  // Pattern and subquery filters match no branch, so nothing inside them gets a join.
  void where(const ResolvedWhereIR& filter) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* pred = filter.get_if<ResolvedWhereIR::Pred>()) {
      access(pred->value.lhs);
      // Unary tests such as IsNull may carry no right side.
      if (pred->value.rhs) access(*pred->value.rhs);
    } else if (const auto* all = filter.get_if<ResolvedWhereIR::And>()) {
      for (const auto& child : all->value) where(*child);
    } else if (const auto* any = filter.get_if<ResolvedWhereIR::Or>()) {
      for (const auto& child : any->value) where(*child);
    } else if (const auto* negated = filter.get_if<ResolvedWhereIR::Not>()) {
      where(*negated->value);
    }
  }

 private:
  // Of the graph selectors only Prop needs a join. The others, such as Labels or StartNodeProp,
  // are rendered without the joins map, so the walk stops there without recording them.
  void walk(const ResolvedIRExpr& e) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* graph = e.get_if<ResolvedIRExpr::Graph>()) {
      if (const auto* prop = std::get_if<engine::ir::ResolvedGraphSelector::Prop>(&graph->selector.node))
        property(prop->kind, prop->var, prop->key, "collect_gf_prop_refs(graph)");
      return;
    }
    if (const auto* field = e.get_if<ResolvedIRExpr::RowField>()) {
      refs_.insert(GfPropRef{'r', std::nullopt, field->field});
      return;
    }
    engine::ir::for_each_child(e, [this](const ResolvedIRExpr& child) { walk(child); });
  }

  // Every kind other than Edge is checked and recorded as a node.
  void property(VarKind kind, Slot var, const std::string& key, std::string_view who) {
    if (kind == VarKind::Edge) {
      if (!edge_ids_.contains(var))
        fail_expectation(fmt::format("{}: edge-kind var {} not in edge_ids for key {}", who, var, key));
      refs_.insert(GfPropRef{'e', var, key});
    } else {
      if (!node_ids_.contains(var))
        fail_expectation(fmt::format("{}: node-kind var {} not in node_ids for key {}", who, var, key));
      refs_.insert(GfPropRef{'n', var, key});
    }
  }

  const std::set<Slot>& node_ids_;
  const std::set<Slot>& edge_ids_;
  std::set<GfPropRef>& refs_;
  std::size_t depth_ = 0;
};

}  // namespace global_filter_joins_detail

using global_filter_joins_detail::GfRefCollector;

std::string global_node_key(Slot v, std::string_view key) { return fmt::format("n:{}:{}", v, key); }
std::string global_edge_key(Slot v, std::string_view key) { return fmt::format("e:{}:{}", v, key); }

void collect_gf_prop_refs(const engine::ir::ResolvedPredAccess& access, const std::set<Slot>& node_ids,
                          const std::set<Slot>& edge_ids, std::set<GfPropRef>& refs) {
  GfRefCollector(node_ids, edge_ids, refs).access(access);
}

void collect_where_gf_prop_refs(const engine::ir::ResolvedWhereIR& filter, const std::set<Slot>& node_ids,
                                const std::set<Slot>& edge_ids, std::set<GfPropRef>& refs) {
  GfRefCollector(node_ids, edge_ids, refs).where(filter);
}

std::map<std::string, std::string> write_gf_joins(const ReadCatalog& catalog, std::string& out,
                                                  std::span<const engine::ir::ResolvedWhereIR* const> filters,
                                                  const std::set<Slot>& node_ids, const std::set<Slot>& edge_ids,
                                                  const std::function<std::string(Slot)>& node_id_sql) {
  std::set<GfPropRef> refs;
  for (const auto* filter : filters) collect_where_gf_prop_refs(*filter, node_ids, edge_ids, refs);
  std::map<std::string, std::string> values;
  // The set orders by kind first, and 'e' sorts before 'n', so relationship properties take join
  // places before node properties.
  for (const GfPropRef& ref : refs) {
    if (ref.kind != 'e' && ref.kind != 'n') continue;
    // The dereference holds because property() sets a slot on every 'e' and 'n' entry.
    const Slot v = *ref.var;
    const std::string key = ref.kind == 'e' ? global_edge_key(v, ref.key) : global_node_key(v, ref.key);
    if (values.contains(key)) continue;
    const std::string alias = hashed_alias("gf_", fmt::format("{}_v{}_{}", ref.kind, v, ref.key));
    const std::string key_id = key_id_sql(catalog, ref.key);
    const bool edge = ref.kind == 'e';
    // The join refers to row e<v>, so that row must already stand earlier in the FROM clause.
    const std::string owner = edge ? fmt::format("e{}.id", v) : node_id_sql(v);
    const std::string_view table = edge ? "edge_property" : "node_property";
    const std::string_view owner_column = edge ? "edge_id" : "node_id";
    // With 30 distinct properties the first 24 become joins and the last 6 subqueries. A subquery
    // that finds no row yields NULL, the same as an unmatched LEFT JOIN.
    if (values.size() >= kMaxFilterJoins) {
      values.emplace(key, fmt::format("(SELECT {0}.value FROM {1} {0} WHERE {0}.{2} = {3} AND {0}.key_id = {4})",
                                      alias, table, owner_column, owner, key_id));
      continue;
    }
    // The key_id test belongs in ON: in a WHERE clause it would drop rows that lack the property
    // instead of giving NULL.
    out += fmt::format("LEFT JOIN {1} {0} ON {0}.{2} = {3} AND {0}.key_id = {4}\n", alias, table, owner_column, owner,
                       key_id);
    values.emplace(key, alias + ".value");
  }
  return values;
}

}  // namespace zarn::sql::read
