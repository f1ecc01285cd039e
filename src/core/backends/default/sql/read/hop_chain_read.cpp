// One variable-length relationship of at most five hops from a constrained
// end, unrolled: one join chain per hop count and per orientation of each
// hop, each hop an index lookup from the node before it, gathered in the
// non-recursive table seg<k>_reach whose rows always run from the pattern's
// left node to its right one.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/sql/read/varlen_strategies.h"
#include "core/backends/default/sql/read/varlen_strategy_support.h"

namespace zarn::sql::read {

namespace hop_chain_detail {

using engine::ir::IRDirection;
using engine::ir::Slot;

// One chain from l to its far node. Reversed chains start at the pattern's
// right node, so their arrays are turned round to run from its left node.
// A far node with a filter is tested against its set, not joined to it: a
// range in that filter could otherwise drive the read and walk every chain
// from l once per node in the range. The unary plus keeps the set from
// becoming a list of seeks for the last hop's index.
std::string hop_chain_select(std::string_view start_set, std::string_view end_set, bool end_filtered,
                             const std::vector<std::uint8_t>& bits, std::span<const std::int64_t> type_ids,
                             bool undirected, bool reversed) {
  HopChainJoins chain = hop_chain_joins("l.node_id", bits, type_ids, undirected);
  const std::string far = chain.node_columns.back();
  if (!end_filtered) chain.node_columns.back() = "r.node_id";
  const std::string end = chain.node_columns.back();
  if (reversed) {
    std::reverse(chain.ids.begin(), chain.ids.end());
    std::reverse(chain.node_columns.begin(), chain.node_columns.end());
  }
  return fmt::format(
      "SELECT {} AS src, {} AS dst, {} AS hops, json_array({}) AS ids, json_array({}) AS nodes\nFROM {} AS l\n{}\n{}",
      reversed ? end : "l.node_id", reversed ? "l.node_id" : end, bits.size(), fmt::join(chain.ids, ", "),
      fmt::join(chain.node_columns, ", "), start_set, fmt::join(chain.lines, "\n"),
      end_filtered ? fmt::format("WHERE +{} IN (SELECT node_id FROM {})", far, end_set)
                   : fmt::format("JOIN {} AS r ON r.node_id = {}", end_set, far));
}

bool binding_is_segment(const engine::ir::PathBinding& binding, Slot left, Slot right) {
  return binding.edge_slots.empty() && binding.node_slots == std::vector<Slot>{left, right};
}

}  // namespace hop_chain_detail

std::optional<std::string> emit_hop_chain_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                               const ReadAnalysis& analysis) {
  using namespace hop_chain_detail;
  const auto& match = plan.match;
  const auto& projection = plan.projection;
  if (match.varlen_edges.size() != 1 || !match.edges.empty()) return std::nullopt;
  if (match.filter || !std::holds_alternative<engine::ir::ProjectionFilter::None>(projection.filter.node) ||
      !projection.order_by.empty() || !match.edge_names.empty() || analysis.limited)
    return std::nullopt;
  const auto& segment = match.varlen_edges.front();
  if (segment.left == segment.right || segment.name || segment.filter) return std::nullopt;
  for (const auto& node : match.nodes)
    if (node.slot != segment.left && node.slot != segment.right) return std::nullopt;
  for (const auto& binding : match.paths)
    if (!binding_is_segment(binding, segment.left, segment.right)) return std::nullopt;
  const auto* left = node_binding_of(match, segment.left);
  const auto* right = node_binding_of(match, segment.right);
  if (left == nullptr || right == nullptr || (!node_is_constrained(*left) && !node_is_constrained(*right)))
    return std::nullopt;
  const std::int64_t min = segment.range.min.value_or(1);
  if (min < 1 || !segment.range.max || min > *segment.range.max || *segment.range.max > 5) return std::nullopt;
  const JoinedVariables joined{[&](Slot v) { return v == segment.left || v == segment.right; },
                               [](Slot) { return true; }};
  if (!projection_reads_only(plan, joined)) return std::nullopt;
  const auto type_ids = edge_type_ids_strict(catalog, segment.types);
  if (!type_ids) return std::nullopt;

  const bool reversed = !node_is_constrained(*left);
  const IRDirection direction = reversed ? mirrored(segment.direction) : segment.direction;
  const std::string left_set = node_set_name(analysis, segment.left);
  const std::string right_set = node_set_name(analysis, segment.right);
  std::vector<std::string> chains;
  for (std::int64_t hops = min; hops <= *segment.range.max; ++hops) {
    for (const auto& bits : hop_orientations(direction, static_cast<std::size_t>(hops))) {
      chains.push_back(hop_chain_select(reversed ? right_set : left_set, reversed ? left_set : right_set,
                                        analysis.filter_nodes.contains(reversed ? segment.left : segment.right),
                                        bits, *type_ids, direction == IRDirection::Any, reversed));
    }
  }

  std::string out = "WITH ";
  emit_node_ctes(catalog, out, match.nodes, analysis.needs.node_values, NodeLimitHint{}, analysis.filter_nodes);
  out += fmt::format(",\nseg{}_reach(src, dst, hops, ids, nodes) AS (\n{}\n)\n", segment.index,
                     fmt::join(chains, "\nUNION ALL\n"));
  ReadProjectionWriter writer(catalog, plan, analysis.entity_mode, analysis.needs);
  const std::string tl = writer.aliases().alias(segment.left);
  const std::string tr = writer.aliases().alias(segment.right);
  // Every chain has joined both filtered sets already; the rows meet the
  // nodes' unfiltered sets here, so no second copy of a filter can drive.
  const std::string left_base = quote_ident(fmt::format("n{}", segment.left));
  const std::string right_base = quote_ident(fmt::format("n{}", segment.right));
  out += "\n";
  writer.select_lines(out, projection.distinct, segment.left);
  if (reversed) {
    out += fmt::format("FROM {} AS {}\nJOIN seg{}_reach r0 ON r0.dst = {}.node_id\nJOIN {} AS {} ON {}.node_id = r0.src\n",
                       right_base, tr, segment.index, tr, left_base, tl, tl);
  } else {
    out += fmt::format("FROM {} AS {}\nJOIN seg{}_reach r0 ON r0.src = {}.node_id\nJOIN {} AS {} ON {}.node_id = r0.dst\n",
                       left_base, tl, segment.index, tl, right_base, tr, tr);
  }
  writer.node_props_joins(out);
  writer.item_joins(out);
  writer.group_by(out);
  read_paging_sql(out, projection);
  return out;
}

}  // namespace zarn::sql::read
