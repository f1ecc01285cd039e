// The two shortcuts over one variable-length relationship: the distinct far
// ends reachable from a constrained end (no path rows), and the number of
// one- and two-hop paths of the whole graph from node degrees (no path at
// all).

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/sql/hashed_alias.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/varlen_strategies.h"
#include "core/backends/default/sql/read/varlen_strategy_support.h"

namespace zarn::sql::read {

namespace varlen_shortcuts_detail {

using engine::ir::IRDirection;
using engine::ir::ReturnItem;
using engine::ir::Slot;

// A further node pattern in the MATCH would multiply the rows by its candidates, or empty the
// result when it has none. Neither shortcut joins such a node, so both accept only the segment's
// own two slots.
bool endpoints_only(const engine::ir::LoweredMatch& match, const engine::ir::VarLenEdgeBinding& segment) {
  for (const auto& node : match.nodes)
    if (node.slot != segment.left && node.slot != segment.right) return false;
  return true;
}

bool no_post_filter(const engine::ir::Projection& projection) {
  return std::holds_alternative<engine::ir::ProjectionFilter::None>(projection.filter.node);
}

}  // namespace varlen_shortcuts_detail

std::optional<std::string> emit_endpoint_shortcut(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                                  const ReadAnalysis& analysis) {
  using namespace varlen_shortcuts_detail;
  const auto& match = plan.match;
  const auto& projection = plan.projection;
  // Each test rules out something the statement below could not express: the hop chains pass on
  // only the far node's id, so relationship names and path values are lost, and no WHERE is
  // written for a match or projection filter.
  if (match.varlen_edges.size() != 1 || !match.edges.empty() || match.filter || !no_post_filter(projection) ||
      !match.edge_names.empty() || !match.paths.empty() || !match.path_map.empty())
    return std::nullopt;
  // DISTINCT is what makes the shortcut equivalent: endpoint_id merges all walks that end at one
  // node, whereas a plain RETURN needs one row per walk.
  if (!projection.distinct || projection.aggregating || projection.limit || projection.skip ||
      !projection.order_by.empty() || projection.items.size() != 1 || analysis.limited)
    return std::nullopt;
  const auto& segment = match.varlen_edges.front();
  // With both ends in one slot a walk has to return to its start, but the chains join l and r
  // without any condition between them.
  if (segment.left == segment.right || segment.name || segment.filter || !endpoints_only(match, segment))
    return std::nullopt;
  const ReturnItem& item = projection.items.front();
  const auto* id_item = std::get_if<ReturnItem::NodeId>(&item.node);
  const auto* prop_item = std::get_if<ReturnItem::NodeProperty>(&item.node);
  if (id_item == nullptr && prop_item == nullptr) return std::nullopt;
  const auto* left = node_binding_of(match, segment.left);
  const auto* right = node_binding_of(match, segment.right);
  Slot anchor = 0, far = 0;
  // The left end wins when both are constrained. The right end's labels and filter still count,
  // because every chain joins the far node's candidate table as r.
  if (left != nullptr && node_is_constrained(*left)) {
    anchor = segment.left;
    far = segment.right;
  } else if (right != nullptr && node_is_constrained(*right)) {
    anchor = segment.right;
    far = segment.left;
  } else {
    return std::nullopt;
  }
  // Only the far end survives into endpoint_id, so an item that reads the anchor is declined.
  if ((id_item != nullptr ? id_item->var : prop_item->var) != far) return std::nullopt;
  // An open range becomes max 0 and is declined, while a missing minimum counts as 1. So 1..3
  // passes, but 2..3, 0..2 and 1..6 do not.
  const std::int64_t max = segment.range.max.value_or(0);
  if (max < 1 || max > 5 || segment.range.min.value_or(1) != 1) return std::nullopt;
  const auto type_ids = edge_type_ids_strict(catalog, segment.types);
  if (!type_ids) return std::nullopt;

  // The chains start at the anchor. When that is the right end, a segment pointing Right is walked
  // from its target back to its source, so its direction has to be swapped.
  const IRDirection direction = anchor == segment.left ? segment.direction : mirrored(segment.direction);
  const std::string anchor_set = node_set_name(analysis, anchor), far_set = node_set_name(analysis, far);
  std::vector<std::string> chains;
  // One SELECT is written per hop count and orientation: an undirected 1..3 gives 2 + 4 + 8 = 14.
  // UNION ALL is enough to combine them, since the DISTINCT around them removes endpoints found by
  // several chains.
  for (std::int64_t hops = 1; hops <= max; ++hops) {
    for (const auto& bits : hop_orientations(direction, static_cast<std::size_t>(hops))) {
      const HopChainJoins chain = hop_chain_joins("l.node_id", bits, *type_ids, direction == IRDirection::Any);
      chains.push_back(fmt::format("SELECT r.node_id AS endpoint_id\nFROM {} AS l\n{}\nJOIN {} AS r ON r.node_id = {}",
                                   anchor_set, fmt::join(chain.lines, "\n"), far_set, chain.node_columns.back()));
    }
  }
  const std::string endpoints = quote_ident(fmt::format("seg{}_endpoint", segment.index));
  std::string out = "WITH ";
  // The candidate tables must come first in the WITH list, as the endpoint table appended next
  // reads both of them. The limit hint can stay empty because limited plans were declined above.
  emit_node_ctes(catalog, out, match.nodes, analysis.needs.node_values, NodeLimitHint{}, analysis.filter_nodes);
  out += fmt::format(",\n{}(endpoint_id) AS (\nSELECT DISTINCT endpoint_id FROM (\n{}\n)\n)\n", endpoints,
                     fmt::join(chains, "\nUNION ALL\n"));
  NodeAliasAllocator aliases;
  const std::string t = aliases.alias(far);
  const std::string alias = quote_ident(engine::ir::projection_alias(item));
  const std::string np = prop_item != nullptr ? np_hashed_alias(prop_item->alias) : "";
  // A second DISTINCT is needed for a property: endpoints 7 and 9 are different ids, but if both
  // hold the same value the result must have one row.
  out += id_item != nullptr ? fmt::format("\nSELECT DISTINCT\n    {}.node_id AS {}\n", t, alias)
                            : fmt::format("\nSELECT DISTINCT\n    {}.value AS {}\n", np, alias);
  out += fmt::format("FROM {} AS reach\nJOIN {} AS {} ON {}.node_id = reach.endpoint_id\n", endpoints, far_set, t, t);
  // The LEFT JOIN keeps an endpoint that lacks the property, as a NULL value. The key test belongs
  // in the ON clause, because in a WHERE it would discard those rows.
  if (prop_item != nullptr) {
    out += fmt::format("LEFT JOIN node_property {0} ON {0}.node_id = {1}.node_id AND {0}.key_id = {2}\n", np, t,
                       key_id_sql(catalog, prop_item->key));
  }
  return out;
}

std::optional<std::string> emit_path_count_shortcut(const engine::ir::ReadPlan& plan) {
  using namespace varlen_shortcuts_detail;
  const auto& match = plan.match;
  const auto& projection = plan.projection;
  if (match.varlen_edges.size() != 1 || !match.edges.empty() || match.filter || !match.paths.empty() ||
      !match.path_map.empty() || projection.distinct || !no_post_filter(projection) || !projection.order_by.empty() ||
      projection.skip || projection.limit || projection.items.size() != 1)
    return std::nullopt;
  const auto& segment = match.varlen_edges.front();
  if (!endpoints_only(match, segment) || segment.left == segment.right || segment.direction != IRDirection::Any ||
      !segment.types.empty() || segment.name || segment.filter)
    return std::nullopt;
  // The degrees are taken over the whole edge table and never look at a node's candidates, so one
  // label or filter on either end would make the count too high.
  for (const auto& node : match.nodes)
    if (node_is_constrained(node)) return std::nullopt;
  const std::int64_t min = segment.range.min.value_or(1);
  // Only 1..1, 1..2 and 2..2 get through. From three hops on, a walk could meet its first
  // relationship again in its third step, which a product of degrees at one node cannot exclude.
  if (!segment.range.max || min < 1 || min > *segment.range.max || *segment.range.max > 2) return std::nullopt;
  const auto* agg = std::get_if<ReturnItem::Agg>(&projection.items.front().node);
  if (agg == nullptr || agg->item.kind != engine::ir::AggKind::Count || agg->item.distinct ||
      !std::holds_alternative<engine::ir::AggArg::Star>(agg->item.arg.node))
    return std::nullopt;

  // The accepted ranges always yield at least one term: a minimum of 2 forces a maximum of 2. The
  // COALESCE covers a graph without relationships, where SUM over no rows is NULL and the count
  // must be 0.
  std::vector<std::string> terms;
  // Every relationship once per direction, a self-loop once.
  if (min == 1) terms.emplace_back("(SELECT COUNT(*) FROM incident)");
  // At every middle node, the ordered pairs of two distinct incidences.
  if (*segment.range.max == 2) terms.emplace_back("(SELECT COALESCE(SUM(degree * (degree - 1)), 0) FROM degree_by_node)");
  // For two relationships a-b and b-c, incident has 4 rows, which are the one-hop paths. Node b
  // has degree 2 and gives 2 * 1 = 2 two-hop paths, a and c give none, so 1..2 counts 6. The
  // from_node <> to_node test stops a self-loop from adding a second row at its node.
  return fmt::format(
      "WITH incident(node_id, rel_id) AS (\n"
      "  SELECT from_node AS node_id, id AS rel_id FROM edge\n"
      "  UNION ALL\n"
      "  SELECT to_node AS node_id, id AS rel_id FROM edge WHERE from_node <> to_node\n"
      "),\n"
      "degree_by_node(node_id, degree) AS (\n"
      "  SELECT node_id, COUNT(*) AS degree FROM incident GROUP BY node_id\n"
      ")\n"
      "SELECT ({}) AS {}\n",
      fmt::join(terms, " + "), quote_ident(agg->item.alias));
}

std::optional<std::string> emit_read_strategy(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                              const ReadAnalysis& analysis) {
  if (analysis.has_deferred) return std::nullopt;
  // The first strategy that returns SQL wins. The endpoint shortcut has to precede the hop chain,
  // whose shape also covers a short segment from a constrained end but which produces rows per
  // walk.
  if (auto sql = emit_endpoint_shortcut(catalog, plan, analysis)) return sql;
  if (auto sql = emit_hop_chain_read(catalog, plan, analysis)) return sql;
  if (auto sql = emit_path_count_shortcut(plan)) return sql;
  if (auto sql = emit_bounded_path_read(catalog, plan, analysis)) return sql;
  return emit_anchored_expand_read(catalog, plan, analysis);
}

}  // namespace zarn::sql::read
