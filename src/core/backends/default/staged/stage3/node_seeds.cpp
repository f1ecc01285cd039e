/*
 * Writes the query that lists the candidate ids of one pattern node and tells whether that query
 * would narrow anything. Conditions come from up to four sources: allowed ids, labels, the node's
 * own filter and conjuncts borrowed from the WHERE. They are joined with AND, so each source can
 * only shrink the result.
 */
#include "core/backends/default/staged/stage3/node_seeds.h"

#include <vector>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/node_id_constraints.h"
#include "core/backends/default/staged/stage3/pattern_filters.h"
#include "core/backends/default/staged/stage3/typed_comparisons.h"

namespace zarn::staged {

namespace node_seeds_detail {

// Both the check and the SQL builder below ask this, so they agree on whether the node's filter is
// part of the seed.
bool pushed_filter(const BlockIds& ids, const engine::ir::NodeBinding& node) {
  return node.filter && filter_pushes_down(*node.filter, node.slot, engine::ir::VarKind::Node, &ids);
}

}  // namespace node_seeds_detail

std::optional<engine::ir::ResolvedWhereIR> where_seed_filter(const engine::ir::ResolvedWhereIR& where,
                                                             engine::ir::Slot slot) {
  using engine::ir::ResolvedWhereIR;
  std::vector<types::Box<ResolvedWhereIR>> tests;
  for (const engine::ir::ResolvedIRPredicate* pred : split_and_conjuncts(where)) {
    const auto parts = sql::read::mixed_list_membership(*pred);
    if (!parts) continue;
    // std::get throws unless the first part tests a property, so this relies on
    // mixed_list_membership returning at least one part, with a property on its left.
    const auto& prop = std::get<engine::ir::ResolvedPredAccess::Prop>(parts->front().lhs.node);
    if (prop.kind == engine::ir::VarKind::Node && prop.var == slot) tests.emplace_back(ResolvedWhereIR::Pred{*pred});
  }
  // Callers take a present filter as a constraint, so an empty And must not be returned.
  if (tests.empty()) return std::nullopt;
  return ResolvedWhereIR::And{std::move(tests)};
}

bool node_seed_constrains(const BlockIds& ids, const engine::ir::NodeBinding& node,
                          const std::vector<std::int64_t>* node_ids, const engine::ir::ResolvedWhereIR* where_filter) {
  // A list of ids counts even when empty, since it then turns into a test that no node passes.
  return node_ids != nullptr || where_filter != nullptr || !node.labels.empty() ||
         node_seeds_detail::pushed_filter(ids, node);
}

std::string node_seed_sql(const BlockIds& ids, const std::string& column, const engine::ir::NodeBinding& node,
                          const std::vector<std::int64_t>* node_ids, const engine::ir::ResolvedWhereIR* where_filter) {
  ElementFilterSql filter;
  if (node_ids != nullptr) filter.conditions.push_back(id_constraint_predicate_sql(*node_ids, "n.id"));
  if (!node.labels.empty()) {
    filter.conditions.push_back("n.label_group_id IN (" + labels_group_subquery_sql(ids, node.labels) + ")");
  }
  if (node_seeds_detail::pushed_filter(ids, node)) {
    const sql::read::LocalFilterTarget target{"n", "id", "node_property", "node_id"};
    append_pushed_filter_sql(ids, target, "np", *node.filter, filter);
  }
  if (where_filter != nullptr) {
    const sql::read::LocalFilterTarget target{"n", "id", "node_property", "node_id"};
    // Uses "nw" where the node's own filter uses "np", to keep the two filters apart within the
    // one query.
    append_pushed_filter_sql(ids, target, "nw", *where_filter, filter);
  }
  std::string text = "SELECT n.id AS " + sql::requote_ident(column) + "\nFROM node n";
  // Drops the last character of the joins, their closing line break, as the WHERE below brings its
  // own. The emptiness test also keeps size() - 1 from wrapping around.
  if (!filter.joins.empty()) text += "\n" + filter.joins.substr(0, filter.joins.size() - 1);
  // Without conditions no WHERE is written and the query returns every node.
  for (std::size_t i = 0; i < filter.conditions.size(); ++i) {
    text += (i == 0 ? "\nWHERE " : "\n  AND ") + filter.conditions[i];
  }
  return text;
}

}  // namespace zarn::staged
