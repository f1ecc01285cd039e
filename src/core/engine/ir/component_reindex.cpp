/*
 * Rewrites node slots in place inside a resolved filter tree so that they follow one component's
 * own numbering. The walk descends through And, Or and Not and hands predicate operands and
 * correlations to helpers that change a slot only when it belongs to a node and the map holds it.
 * reindex_lookup is the strict counterpart: there an absent node is an internal error.
 */
#include "core/engine/ir/component_reindex.h"

#include "core/engine/ir/ir_depth.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

void reindex_correlation(ResolvedIRPatternCorrelation& correlation, const ReindexMap& map) {
  if (correlation.kind != VarKind::Node) return;
  if (const auto it = map.find(correlation.var); it != map.end()) correlation.var = it->second;
}

// One depth counter is passed by reference through every nested call; reindex_filter_node_vars
// starts it at 0.
void reindex_filter(ResolvedWhereIR& filter, const ReindexMap& map, std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::Internal);
  using W = ResolvedWhereIR;
  std::visit(types::Overload{
                 [&](W::Pred& pred) {
                   reindex_pred_access(pred.value.lhs, map);
                   if (pred.value.rhs) reindex_pred_access(*pred.value.rhs, map);
                 },
                 [&](W::ExistsPattern& pattern) {
                   for (auto& element : pattern.value.elements) {
                     std::visit([&](auto& e) {
                       if (e.correlation) reindex_correlation(*e.correlation, map);
                     }, element.node);
                   }
                 },
                 [&](W::ExistsSubquery& subquery) {
                   for (auto& correlation : subquery.value.correlations) reindex_correlation(correlation, map);
                 },
                 [&](W::And& all) {
                   for (auto& child : all.value) reindex_filter(*child, map, depth);
                 },
                 [&](W::Or& any) {
                   for (auto& child : any.value) reindex_filter(*child, map, depth);
                 },
                 [&](W::Not& negated) { reindex_filter(*negated.value, map, depth); },
             },
             filter.node);
}

}  // namespace

// Repeated links are stored again, and a equal to b puts the slot into its own list twice.
void add_link_both_ways(NodeAdjacency& adjacency, Slot a, Slot b) {
  adjacency[a].push_back(b);
  adjacency[b].push_back(a);
}

Slot reindex_lookup(const ReindexMap& map, Slot node) {
  const auto it = map.find(node);
  if (it == map.end()) {
    throw internal_error("node var missing in reindex map (component must contain all node vars)");
  }
  return it->second;
}

void reindex_pred_access(ResolvedPredAccess& access, const ReindexMap& map) {
  auto* prop = std::get_if<ResolvedPredAccess::Prop>(&access.node);
  // Relationship slots are numbered apart: a relationship in slot 3 is not node 3.
  if (prop == nullptr || prop->kind != VarKind::Node) return;
  if (const auto it = map.find(prop->var); it != map.end()) prop->var = it->second;
}

// Run this once per filter and map, since slots are overwritten: with {3 to 0, 0 to 1} a second
// pass would move the node that was 3 on from 0 to 1.
void reindex_filter_node_vars(ResolvedWhereIR& filter, const ReindexMap& map) {
  std::size_t depth = 0;
  reindex_filter(filter, map, depth);
}

}  // namespace zarn::engine::ir
