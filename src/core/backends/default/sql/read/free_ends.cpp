#include "core/backends/default/sql/read/free_ends.h"

#include <algorithm>
#include <map>

#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::sql::read {

namespace free_ends_detail {

using engine::ir::AggArg;
using engine::ir::IRDirection;
using engine::ir::IRExpr;
using engine::ir::ReturnItem;
using engine::ir::Slot;

// Whether the expression may read the variable `name`: by name, through a
// graph selector, or (conservatively) through a pattern it counts.
bool expr_reads(const IRExpr& e, const std::string& name, std::size_t depth = 0) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (e.get_if<IRExpr::PatternCount>() != nullptr) return true;
  if (const auto* var = e.get_if<IRExpr::Var>()) return var->var == name;
  if (const auto* ref = e.get_if<IRExpr::RuntimeNodeRef>()) return ref->var == name;
  if (const auto* ref = e.get_if<IRExpr::RuntimePathRef>()) return ref->var == name;
  if (const auto* field = e.get_if<IRExpr::RowField>()) return field->alias == name;
  if (const auto* graph = e.get_if<IRExpr::Graph>())
    return std::visit([&](const auto& selector) { return selector.var == name; }, graph->selector.node);
  bool reads = false;
  engine::ir::for_each_child(e, [&](const IRExpr& child) { reads = reads || expr_reads(child, name, depth); });
  return reads;
}

bool agg_reads(const engine::ir::AggItem& item, Slot v, const std::string& name) {
  if (item.percentile && expr_reads(*item.percentile, name)) return true;
  const auto& arg = item.arg.node;
  if (const auto* id = std::get_if<AggArg::NodeId>(&arg)) return id->var == v;
  if (const auto* prop = std::get_if<AggArg::NodeProp>(&arg)) return prop->var == v;
  if (const auto* e = std::get_if<AggArg::Expr>(&arg)) return expr_reads(e->expr, name);
  return false;  // paths hold no free end; the rest are relationships or the row
}

bool projection_reads(const engine::ir::Projection& projection, Slot v, const std::string& name) {
  return std::any_of(projection.items.begin(), projection.items.end(), [&](const ReturnItem& item) {
    if (const auto* node = std::get_if<ReturnItem::Node>(&item.node)) return node->var == v;
    if (const auto* prop = std::get_if<ReturnItem::NodeProperty>(&item.node)) return prop->var == v;
    if (const auto* id = std::get_if<ReturnItem::NodeId>(&item.node)) return id->var == v;
    if (const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node)) return expr_reads(scalar->expr, name);
    if (const auto* agg = std::get_if<ReturnItem::Agg>(&item.node)) return agg_reads(agg->item, v, name);
    return false;  // relationship and path items
  });
}

bool anonymous(const std::string& name) { return name.empty() || name.starts_with(engine::ir::kAnonNodePrefix); }

}  // namespace free_ends_detail

std::set<engine::ir::Slot> free_relationship_ends(const engine::ir::ReadPlan& plan) {
  using namespace free_ends_detail;
  const auto& match = plan.match;
  std::set<Slot> free;
  if (plan.projection.items.empty()) return free;
  // Ends of directed relationships of a name of their own; every other
  // incidence (an undirected end, a segment end, a path) counts twice so
  // that its nodes stay.
  std::map<Slot, int> incidences;
  std::map<std::string, int> edge_name_uses;
  for (const auto& edge : match.edges) {
    const auto k = static_cast<std::size_t>(edge.slot);
    if (edge.slot >= 0 && k < match.edge_names.size() && !match.edge_names[k].empty())
      ++edge_name_uses[match.edge_names[k]];
  }
  for (const auto& edge : match.edges) {
    const auto k = static_cast<std::size_t>(edge.slot);
    const bool shared_name = edge.slot >= 0 && k < match.edge_names.size() && !match.edge_names[k].empty() &&
                             edge_name_uses[match.edge_names[k]] > 1;
    const int weight = edge.direction == IRDirection::Any || shared_name ? 2 : 1;
    incidences[edge.left] += weight;
    incidences[edge.right] += weight;
  }
  for (const auto& segment : match.varlen_edges) incidences[segment.left] += 2, incidences[segment.right] += 2;
  for (const auto& path : match.paths)
    for (const Slot v : path.node_slots) incidences[v] += 2;
  std::map<std::string, int> node_name_uses;
  for (const auto& node : match.nodes) {
    const auto v = static_cast<std::size_t>(node.slot);
    if (node.slot >= 0 && v < match.node_names.size()) ++node_name_uses[match.node_names[v]];
  }
  // A named end is read by any filter of the block (its own WHERE, or an
  // inline property of another element such as {k: a.k}): it stays free only
  // where the block has none.
  const auto filtered = [](const auto& element) { return element.filter.has_value(); };
  const bool any_filter = match.filter || std::any_of(match.nodes.begin(), match.nodes.end(), filtered) ||
                          std::any_of(match.edges.begin(), match.edges.end(), filtered) ||
                          std::any_of(match.varlen_edges.begin(), match.varlen_edges.end(), filtered);
  for (const auto& node : match.nodes) {
    const auto v = static_cast<std::size_t>(node.slot);
    if (node.slot < 0 || v >= match.node_names.size()) continue;
    const std::string& name = match.node_names[v];
    const bool unread = anonymous(name) || (!any_filter && node_name_uses[name] == 1);
    if (node.labels.empty() && !node.filter && incidences[node.slot] == 1 && unread &&
        !projection_reads(plan.projection, node.slot, name))
      free.insert(node.slot);
  }
  return free;
}

}  // namespace zarn::sql::read
