// One relationship from the one filtered end (the anchor) to the other (the
// neighbour): the anchor's relationships are read once through the endpoint
// indexes into e<v>_expand, and the neighbour is tested by its label groups.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/sql/read/varlen_strategies.h"
#include "core/backends/default/sql/read/varlen_strategy_support.h"

namespace zarn::sql::read {

namespace anchored_expansion_detail {

using engine::ir::IRDirection;
using engine::ir::ReturnItem;
using engine::ir::Slot;

// Tells whether the path variables, if there are any, describe just this one relationship. Without
// a path binding no path name may exist. With one, its nodes must be the two ends in either order,
// its edge list must hold this edge alone, and each path name must refer to that binding.
bool path_is_the_relationship(const engine::ir::LoweredMatch& match, const engine::ir::EdgeBinding& edge) {
  if (match.paths.empty()) return match.path_map.empty();
  if (match.paths.size() != 1) return false;
  const auto& binding = match.paths.front();
  const bool ends = binding.node_slots == std::vector<Slot>{edge.left, edge.right} ||
                    binding.node_slots == std::vector<Slot>{edge.right, edge.left};
  if (!ends || binding.edge_slots != std::vector<Slot>{edge.slot}) return false;
  return std::all_of(match.path_map.begin(), match.path_map.end(),
                     [&](const auto& entry) { return static_cast<std::uint64_t>(entry.second) == binding.var; });
}

// Builds one SELECT that reads the anchor's relationships from one side. Forwards, the anchor is
// from_node and the neighbour to_node; backwards swaps both columns and the index. types and guard
// are appended to the join condition as they stand, so each must be empty or begin with its own
// AND.
std::string expand_select(std::string_view anchor_set, bool backwards, std::string_view types,
                          std::string_view guard) {
  // INDEXED BY makes SQLite refuse the statement when the named index is missing or unusable, so
  // the column joined to the anchor has to stay the leading column of the index chosen beside it.
  return fmt::format(
      "  SELECT anchor.node_id AS anchor_node_id,\n"
      "         e.{} AS neighbor_node_id,\n"
      "         e.id, e.from_node, e.to_node, e.type_id\n"
      "    FROM {} anchor\n"
      "    JOIN edge e INDEXED BY {}\n"
      "      ON e.{} = anchor.node_id{}{}\n",
      backwards ? "from_node" : "to_node", anchor_set,
      backwards ? "idx_edge_to_type_from_id" : "idx_edge_from_type_to_id", backwards ? "to_node" : "from_node", types,
      guard);
}

}  // namespace anchored_expansion_detail

// Returns the complete SQL text, or nullopt when the plan does not have the shape this strategy
// handles. The checks come first and build no SQL, so declining leaves nothing behind.
std::optional<std::string> emit_anchored_expand_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                                     const ReadAnalysis& analysis) {
  using namespace anchored_expansion_detail;
  const auto& match = plan.match;
  const auto& projection = plan.projection;
  if (match.edges.size() != 1 || match.nodes.size() != 2 || !match.varlen_edges.empty()) return std::nullopt;
  if (match.filter || !std::holds_alternative<engine::ir::ProjectionFilter::None>(projection.filter.node) ||
      projection.aggregating)
    return std::nullopt;
  for (const ReturnItem& item : projection.items) {
    if (std::holds_alternative<ReturnItem::Scalar>(item.node) || std::holds_alternative<ReturnItem::Agg>(item.node))
      return std::nullopt;
  }
  const auto& edge = match.edges.front();
  // A pattern whose two ends are the same variable is declined, because the SQL below gives anchor
  // and neighbour separate roles and aliases.
  if (edge.filter || edge.left == edge.right || !path_is_the_relationship(match, edge)) return std::nullopt;
  const auto type_ids = edge_type_ids_strict(catalog, edge.types);
  if (!type_ids) return std::nullopt;
  const bool left_anchor = analysis.filter_nodes.contains(edge.left);
  // Equal answers mean that both ends are filtered or neither is. Exactly one filtered end is
  // needed to decide which side is the anchor.
  if (left_anchor == analysis.filter_nodes.contains(edge.right)) return std::nullopt;
  const Slot anchor = left_anchor ? edge.left : edge.right;
  const Slot neighbour = left_anchor ? edge.right : edge.left;
  const auto* neighbour_node = node_binding_of(match, neighbour);
  const auto* anchor_node = node_binding_of(match, anchor);
  if (neighbour_node == nullptr || anchor_node == nullptr || neighbour_node->filter) return std::nullopt;

  const Slot k = edge.slot;
  // The direction is stored as seen from the left node. With the right node as anchor it is
  // mirrored, so the switch below can always read it as seen from the anchor.
  const IRDirection direction = left_anchor ? edge.direction : mirrored(edge.direction);
  const std::string expand = quote_ident(fmt::format("e{}_expand", k));
  const std::string anchor_set = node_set_name(analysis, anchor);
  // Ids 3 and 7 give AND e.type_id IN (3, 7); an empty list adds no type test.
  const std::string types = type_ids->empty() ? "" : fmt::format("\n     AND e.type_id IN ({})", fmt::join(*type_ids, ", "));
  MainRead main;
  std::string& out = main.ctes;
  out += "WITH ";
  // Only the anchor is passed, as a span of one. The CTEs that follow each open with a comma and
  // so rely on this call having written the first one.
  emit_node_ctes(catalog, out, std::span(anchor_node, 1), analysis.needs.node_values, NodeLimitHint{},
                 analysis.filter_nodes);
  out += fmt::format(",\n{} AS (\n", expand);
  switch (direction) {
    case IRDirection::Right: out += expand_select(anchor_set, false, types, ""); break;
    case IRDirection::Left: out += expand_select(anchor_set, true, types, ""); break;
    case IRDirection::Any:
      // A self-loop of the anchor is found once, from its from_node side.
      out += expand_select(anchor_set, false, types, "");
      out += "  UNION ALL\n";
      out += expand_select(anchor_set, true, types, "\n     AND e.from_node <> e.to_node");
      break;
  }
  out += ")\n";

  const std::vector<std::int64_t> groups = label_group_ids_for(catalog, neighbour_node->labels);
  const bool labelled = !neighbour_node->labels.empty();
  const std::string neighbour_table = quote_ident(fmt::format("n{}", neighbour));
  const bool neighbour_values = analysis.needs.node_values.contains(neighbour);
  // When the neighbour's property values are needed, its ids get a CTE of their own so that the
  // property CTE can be restricted to them. Otherwise the label test is made directly in the join
  // of the final SELECT.
  if (neighbour_values) {
    if (labelled && !groups.empty()) {
      // DISTINCT matters because this set is joined back to the expansion by node id. Two parallel
      // relationships to one neighbour would otherwise list it twice and give four rows instead of
      // two.
      out += fmt::format(
          ",\n{} AS (\nSELECT DISTINCT x.neighbor_node_id AS node_id\nFROM {} x\nJOIN node n ON n.id = "
          "x.neighbor_node_id\nWHERE n.label_group_id IN ({})\n)\n",
          neighbour_table, expand, fmt::join(groups, ", "));
    } else if (labelled) {
      // Labels were asked for but no label group has them, so no neighbour can match. The empty
      // CTE keeps the later joins valid while yielding no rows.
      out += fmt::format(",\n{} AS (\n  SELECT neighbor_node_id AS node_id FROM {} WHERE 0\n)\n", neighbour_table,
                         expand);
    } else {
      out += fmt::format(",\n{} AS (\n  SELECT DISTINCT neighbor_node_id AS node_id FROM {}\n)\n", neighbour_table,
                         expand);
    }
    out += ",\n";
    emit_props_cte(out, fmt::format("n{}_props", neighbour), fmt::format("n{}", neighbour), "node_property", "node_id",
                   fmt::format("SELECT node_id FROM {}", neighbour_table));
  }
  if (analysis.needs.edge_values.contains(k)) {
    out += ",\n";
    emit_props_cte(out, fmt::format("e{}_props", k), fmt::format("e{}", k), "edge_property", "edge_id",
                   fmt::format("SELECT id AS edge_id FROM {}", expand));
  }

  ReadProjectionWriter writer(catalog, plan, analysis.entity_mode, analysis.needs);
  const std::string tl = writer.aliases().alias(edge.left);
  const std::string tr = writer.aliases().alias(edge.right);
  // The projection writer names its aliases after the pattern's left and right nodes. ta and tb
  // pick those same aliases by role, so the columns it writes refer to the right tables whichever
  // end is the anchor.
  const std::string ta = left_anchor ? tl : tr, tb = left_anchor ? tr : tl;
  std::string& s = main.select;
  // DISTINCT is put on this SELECT only when no limiting or wrapping form is built around it
  // below.
  const bool plain_paging = !analysis.limited && !analysis.wrapper;
  writer.select_lines(s, projection.distinct && plain_paging, edge.left);
  s += fmt::format("FROM {} AS {}\nJOIN {} e{} ON e{}.anchor_node_id = {}.node_id\n", anchor_set, ta, expand, k, k, ta);
  if (neighbour_values) {
    s += fmt::format("JOIN {} AS {} ON {}.node_id = e{}.neighbor_node_id\n", neighbour_table, tb, tb, k);
  } else if (labelled && !groups.empty()) {
    // The join to node does the label test here, and its subquery exposes id as node_id, the
    // column name that the node sets also have.
    s += fmt::format(
        "JOIN (SELECT id AS node_id, label_group_id FROM node) AS {0} ON {0}.node_id = e{1}.neighbor_node_id AND "
        "{0}.label_group_id IN ({2})\n",
        tb, k, fmt::join(groups, ", "));
  } else if (labelled) {
    // This is the empty neighbour set again, written as a join that no row passes.
    s += fmt::format("JOIN (SELECT id AS node_id FROM node WHERE 0) AS {} ON 1=0\n", tb);
  } else {
    s += fmt::format("JOIN (SELECT id AS node_id FROM node) AS {0} ON {0}.node_id = e{1}.neighbor_node_id\n", tb, k);
  }
  writer.node_props_joins(s);
  emit_edge_type_join(s, edge, catalog, analysis.needs, true);
  if (analysis.needs.edge_values.contains(k))
    s += fmt::format("LEFT JOIN e{0}_props ON e{0}_props.edge_id = e{0}.id\n", k);
  writer.item_joins(s);
  writer.group_by(s);
  // The limited form takes precedence when both flags are set. Both forms receive the CTEs and the
  // SELECT as separate parts, while the plain form joins them and appends the paging itself.
  if (analysis.limited) return emit_read_limited(main, projection);
  if (analysis.wrapper) return emit_read(main, projection);
  std::string text = main.text();
  read_paging_sql(text, projection);
  return text;
}

}  // namespace zarn::sql::read
