// One linear path of fixed relationships and segments of at most two hops:
// every concrete shape of it (each hop count of each segment, each
// orientation of each undirected hop) is one SELECT walking out from the
// first constrained node, and the UNION ALL of them is the row source
// path_rows; the node constraints are joined once, in the final SELECT.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/sql/read/varlen_strategies.h"
#include "core/backends/default/sql/read/varlen_strategy_support.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::sql::read {

namespace bounded_paths_detail {

using engine::ir::EdgeBinding;
using engine::ir::IRDirection;
using engine::ir::IRExpr;
using engine::ir::ReturnItem;
using engine::ir::Slot;
using engine::ir::VarLenEdgeBinding;

// Upper bound on the SELECTs joined by UNION ALL. An undirected segment of one or two hops has 2 +
// 4 = 6 shapes, so three of them in a row give 216 and stay below it, while four give 1296 and are
// declined.
constexpr std::size_t kMaxAlternatives = 512;

// One step between consecutive path nodes: a fixed relationship or a segment.
struct PathStep {
  // Exactly one of the two pointers is set once the step is assigned. They point into the match of
  // the plan, which has to outlive the step.
  const EdgeBinding* edge = nullptr;
  const VarLenEdgeBinding* segment = nullptr;
};

// SQL expressions for one segment, always in written order from left to right, whichever way the
// walk went.
struct SegmentColumns {
  std::string src, dst, hops, ids, nodes;
};

// One concrete shape of the path built so far.
struct Alternative {
  // JOIN lines in walking order; each one refers to a column that an earlier line or the anchor
  // provides.
  std::vector<std::string> joins;
  std::map<Slot, std::string> node_columns;
  std::map<Slot, std::string> edge_ids;
  std::map<std::uint64_t, SegmentColumns> segments;
  // Ids of the fixed relationships and of the segment hops together, from which the tests against
  // repeated relationships are made.
  std::vector<std::string> all_ids;
};

// The path's nodes in order and the step between each pair; none when the
// relationships do not form one simple chain the strategy walks.
struct PathShape {
  std::vector<Slot> nodes;
  std::vector<PathStep> steps;
  std::optional<std::uint64_t> path_var;
};

// Nodes and steps of a chain walked from its end with the smaller id.
std::optional<PathShape> chain_of(const engine::ir::LoweredMatch& match) {
  std::map<Slot, std::vector<PathStep>> incident;
  std::set<std::pair<Slot, Slot>> pairs;
  const auto add = [&](Slot a, Slot b, PathStep step) {
    // Declines a step from a node to itself and a second step between two nodes already linked,
    // whichever way either is written.
    if (a == b || !pairs.insert({std::min(a, b), std::max(a, b)}).second) return false;
    incident[a].push_back(step);
    incident[b].push_back(step);
    return true;
  };
  for (const auto& edge : match.edges)
    if (!add(edge.left, edge.right, PathStep{&edge, nullptr})) return std::nullopt;
  for (const auto& segment : match.varlen_edges)
    if (!add(segment.left, segment.right, PathStep{nullptr, &segment})) return std::nullopt;
  std::vector<Slot> ends;
  for (const auto& [node, steps] : incident) {
    // A node with three or more steps is a branch, which one linear walk cannot cover.
    if (steps.size() > 2) return std::nullopt;
    if (steps.size() == 1) ends.push_back(node);
  }
  // A closed ring has no end node and two separate chains have four, so both are declined here.
  if (ends.size() != 2) return std::nullopt;
  PathShape shape;
  shape.nodes.push_back(std::min(ends[0], ends[1]));
  const PathStep* previous = nullptr;
  while (shape.nodes.size() <= incident.size()) {
    const Slot here = shape.nodes.back();
    const PathStep* next = nullptr;
    // An inner node has two steps, and the one that differs from the step just walked leads
    // onwards. At the far end only the walked step remains, so next stays null and the loop stops.
    for (const PathStep& step : incident[here])
      if (previous == nullptr || (step.edge != previous->edge || step.segment != previous->segment)) next = &step;
    if (next == nullptr) break;
    const Slot left = next->edge ? next->edge->left : next->segment->left;
    const Slot right = next->edge ? next->edge->right : next->segment->right;
    shape.nodes.push_back(left == here ? right : left);
    previous = next;
  }
  // A chain 1-2-3 beside a ring 4-5-6 also has exactly two ends. The walk then covers three of six
  // nodes, and this comparison rejects it.
  if (shape.nodes.size() != incident.size()) return std::nullopt;
  // Only the node order is filled in here; assign_steps derives the steps from it.
  return shape;
}

// The steps between consecutive nodes: a segment written from a to b, or
// the next fixed relationship (of the binding, when there is one) between
// them, written from a to b or undirected.
bool assign_steps(const engine::ir::LoweredMatch& match, PathShape& shape,
                  const engine::ir::PathBinding* binding) {
  // Addresses of the bindings already placed, held as void pointers so that fixed relationships
  // and segments share one set.
  std::set<const void*> used;
  std::size_t next_fixed = 0;
  shape.steps.clear();
  for (std::size_t i = 0; i + 1 < shape.nodes.size(); ++i) {
    const Slot a = shape.nodes[i], b = shape.nodes[i + 1];
    PathStep step;
    for (const auto& segment : match.varlen_edges) {
      // A segment fits only as written from a to b, even when it is undirected. One written the
      // other way round is not found, and the whole strategy declines.
      if (segment.left == a && segment.right == b && !used.contains(&segment)) {
        step.segment = &segment;
        break;
      }
    }
    if (step.segment == nullptr) {
      const auto fits = [&](const EdgeBinding& edge) {
        return !used.contains(&edge) && ((edge.left == a && edge.right == b) ||
                                         (edge.direction == IRDirection::Any && edge.left == b && edge.right == a));
      };
      if (binding != nullptr) {
        // The binding lists its fixed relationships in path order, so the counter advances on
        // fixed steps alone. The relationship named next must also link this pair of nodes.
        if (next_fixed >= binding->edge_slots.size()) return false;
        const Slot slot = binding->edge_slots[next_fixed++];
        const auto found = std::find_if(match.edges.begin(), match.edges.end(),
                                        [&](const EdgeBinding& edge) { return edge.slot == slot; });
        if (found == match.edges.end() || !fits(*found)) return false;
        step.edge = &*found;
      } else {
        const auto found = std::find_if(match.edges.begin(), match.edges.end(), fits);
        if (found == match.edges.end()) return false;
        step.edge = &*found;
      }
    }
    used.insert(step.edge ? static_cast<const void*>(step.edge) : static_cast<const void*>(step.segment));
    shape.steps.push_back(step);
  }
  // Each relationship of the match must have a place on the path. One left over would be missing
  // from the SQL, and its condition would be lost.
  return used.size() == match.edges.size() + match.varlen_edges.size();
}

// Whether the expression reads the path variable.
bool refs_path_var(const IRExpr& e, const std::string& name, std::size_t depth = 0) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  using GS = engine::ir::GraphSelector;
  if (const auto* var = e.get_if<IRExpr::Var>()) return var->var == name;
  if (const auto* graph = e.get_if<IRExpr::Graph>()) {
    const auto& s = graph->selector.node;
    if (const auto* nodes = std::get_if<GS::PathNodes>(&s)) return nodes->var == name;
    if (const auto* rels = std::get_if<GS::PathRels>(&s)) return rels->var == name;
    if (const auto* length = std::get_if<GS::PathLength>(&s)) return length->var == name;
    return false;
  }
  bool found = false;
  // Once a reference is found the remaining children are no longer descended into.
  engine::ir::for_each_child(e, [&](const IRExpr& child) { found = found || refs_path_var(child, name, depth); });
  return found;
}

// Decides whether the relationship and segment columns are needed at all. Return items carry the
// path's id, but expressions refer to it by name, so the names bound to that id are collected
// first.
bool projection_uses_path(const engine::ir::ReadPlan& plan, std::uint64_t path_var) {
  std::vector<std::string> names;
  for (const auto& [name, slot] : plan.match.path_map)
    if (static_cast<std::uint64_t>(slot) == path_var) names.push_back(name);
  const auto by_name = [&](const IRExpr& e) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return refs_path_var(e, n); });
  };
  for (const ReturnItem& item : plan.projection.items) {
    const bool uses = std::visit(
        [&](const auto& it) -> bool {
          using T = std::remove_cvref_t<decltype(it)>;
          if constexpr (std::is_same_v<T, ReturnItem::Path> || std::is_same_v<T, ReturnItem::PathNodes> ||
                        std::is_same_v<T, ReturnItem::PathRels> || std::is_same_v<T, ReturnItem::PathLength>) {
            return static_cast<std::uint64_t>(it.var) == path_var;
          } else if constexpr (std::is_same_v<T, ReturnItem::Scalar>) {
            return by_name(it.expr);
          } else if constexpr (std::is_same_v<T, ReturnItem::Agg>) {
            const auto& arg = it.item.arg.node;
            if (const auto* e = std::get_if<engine::ir::AggArg::Expr>(&arg)) return by_name(e->expr);
            // Argument kinds other than these three count as using the path. Answering true too
            // often merely adds columns and joins, whereas a wrong false would leave out tables
            // that the projection refers to.
            return !std::holds_alternative<engine::ir::AggArg::Star>(arg) &&
                   !std::holds_alternative<engine::ir::AggArg::NodeId>(arg) &&
                   !std::holds_alternative<engine::ir::AggArg::NodeProp>(arg);
          } else {
            return false;
          }
        },
        item.node);
    if (uses) return true;
  }
  return false;
}

// Holds the alternatives built so far and lengthens all of them by one step at a time. A directed
// fixed step keeps their number; an undirected step or a segment multiplies it.
class PathWalker {
 public:
  PathWalker(const ReadCatalog& catalog, std::vector<Alternative> start) : catalog_(catalog), alts_(std::move(start)) {}

  // Extends every alternative over one step; false declines the strategy.
  bool step(const PathStep& step, std::size_t index, Slot from, Slot to, bool walking_right) {
    std::vector<Alternative> next;
    if (step.edge != nullptr) {
      fixed_step(*step.edge, index, from, to, next);
    } else if (!segment_step(*step.segment, index, from, to, walking_right, next)) {
      return false;
    }
    alts_ = std::move(next);
    // The limit is checked after each step, so the number cannot go on multiplying over the rest
    // of the path.
    return alts_.size() <= kMaxAlternatives;
  }
  const std::vector<Alternative>& alternatives() const { return alts_; }

 private:
  void fixed_step(const EdgeBinding& edge, std::size_t index, Slot from, Slot to, std::vector<Alternative>& next) {
    const ResolvedTypes types = edge_type_ids_split(catalog_, edge.types);
    const std::string alias = fmt::format("bp_e{}_{}", edge.slot, index);
    // Types were named but none of them is known, so no relationship can match. The hop gets AND 0
    // instead of an empty id list.
    const std::string type_sql = !edge.types.empty() && types.known_ids.empty()
                                     ? std::string(" AND 0")
                                     : edge_type_in_sql(alias, types.known_ids);
    // Written from -> to when its left node is where the walk stands.
    const bool forward_written = edge.left == from;
    std::vector<std::uint8_t> bits;
    if (edge.direction == IRDirection::Any) {
      bits = {0, 1};
    } else {
      const bool towards_right = edge.direction == IRDirection::Right;
      // Bit 0 follows the relationship from its source to its target, and bit 1 goes against it.
      // Standing on the left node of a relationship that points right gives 0, and standing on its
      // right node gives 1.
      bits = {static_cast<std::uint8_t>(towards_right == forward_written ? 0 : 1)};
    }
    for (const Alternative& alt : alts_) {
      for (const std::uint8_t bit : bits) {
        Alternative extended = alt;
        HopJoin hop = hop_join(alias, bit, alt.node_columns.at(from), type_sql, edge.direction == IRDirection::Any);
        extended.joins.push_back(std::move(hop.line));
        extended.node_columns[to] = hop.far;
        extended.edge_ids[edge.slot] = alias + ".id";
        extended.all_ids.push_back(alias + ".id");
        next.push_back(std::move(extended));
      }
    }
  }

  bool segment_step(const VarLenEdgeBinding& segment, std::size_t index, Slot from, Slot to, bool walking_right,
                    std::vector<Alternative>& next) {
    // Unlike a fixed step, which goes on with the known types, a segment whose types do not all
    // resolve to ids declines the strategy.
    const auto type_ids = edge_type_ids_strict(catalog_, segment.types);
    if (!type_ids) return false;
    // Walking left enters the segment at its right end, so the hops run against the written
    // direction.
    const IRDirection direction = walking_right ? segment.direction : mirrored(segment.direction);
    const bool undirected = segment.direction == IRDirection::Any;
    for (std::int64_t n = *segment.range.min; n <= *segment.range.max; ++n) {
      for (const auto& bits : hop_orientations(direction, static_cast<std::size_t>(n))) {
        for (const Alternative& alt : alts_) {
          Alternative extended = alt;
          // The node list starts where the walk stands and grows by one column per hop, so two
          // hops give two ids and three nodes.
          std::vector<std::string> ids, nodes{alt.node_columns.at(from)};
          for (std::size_t j = 0; j < bits.size(); ++j) {
            // Hop count and position are part of the alias. A two-hop shape of segment 3 at step 1
            // uses bp_v3_1_2_0 and bp_v3_1_2_1, which cannot clash within its SELECT.
            const std::string alias = fmt::format("bp_v{}_{}_{}_{}", segment.index, index, n, j);
            HopJoin hop = hop_join(alias, bits[j], nodes.back(), edge_type_in_sql(alias, *type_ids), undirected);
            extended.joins.push_back(std::move(hop.line));
            ids.push_back(alias + ".id");
            extended.all_ids.push_back(alias + ".id");
            nodes.push_back(std::move(hop.far));
          }
          // This must be read before the reversal below, after which the last entry is the node
          // the walk came from.
          extended.node_columns[to] = nodes.back();
          // A walk to the left collects ids and nodes from right to left. Reversing both restores
          // the written order for src, dst and the two JSON arrays.
          if (!walking_right) {
            std::reverse(ids.begin(), ids.end());
            std::reverse(nodes.begin(), nodes.end());
          }
          extended.segments[segment.index] =
              SegmentColumns{nodes.front(), nodes.back(), std::to_string(n),
                             fmt::format("json_array({})", fmt::join(ids, ", ")),
                             fmt::format("json_array({})", fmt::join(nodes, ", "))};
          next.push_back(std::move(extended));
        }
      }
    }
    return true;
  }

  const ReadCatalog& catalog_;
  std::vector<Alternative> alts_;
};

}  // namespace bounded_paths_detail

// Returns the complete SQL text, or nullopt when a check fails or the walk grows too large. It
// settles the path's nodes and steps, walks from the anchor in both directions, turns each
// alternative into a SELECT, and finally joins constraints and projection to the combined rows.
std::optional<std::string> emit_bounded_path_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                                  const ReadAnalysis& analysis) {
  using namespace bounded_paths_detail;
  const auto& match = plan.match;
  const auto& projection = plan.projection;
  if (match.varlen_edges.empty() || match.filter ||
      !std::holds_alternative<engine::ir::ProjectionFilter::None>(projection.filter.node) ||
      !projection.order_by.empty() || analysis.limited)
    return std::nullopt;
  std::set<std::uint32_t> groups;
  std::set<std::string> edge_names;
  for (const auto& edge : match.edges) {
    if (edge.filter) return std::nullopt;
    groups.insert(edge.group);
    const std::string& name = match.edge_names.at(static_cast<std::size_t>(edge.slot));
    // A relationship name used twice would have to mean the same relationship, which the tests for
    // differing ids below would contradict.
    if (!name.empty() && !edge_names.insert(name).second) return std::nullopt;
  }
  for (const auto& segment : match.varlen_edges) {
    if (!match.edges.empty() && segment.direction == IRDirection::Any) return std::nullopt;
    // Without an upper bound the hop counts cannot be listed one by one.
    if (segment.name || segment.filter || !segment.range.max) return std::nullopt;
    const std::int64_t min = segment.range.min.value_or(1);
    if (min < 1 || min > *segment.range.max || *segment.range.max > 2) return std::nullopt;
    groups.insert(segment.group);
  }
  // Relationships of separate MATCH clauses may repeat; one path may not.
  if (groups.size() != 1) return std::nullopt;

  PathShape shape;
  const engine::ir::PathBinding* binding = nullptr;
  if (match.paths.size() == 1) {
    binding = &match.paths.front();
    shape.nodes = binding->node_slots;
    shape.path_var = binding->var;
  } else if (!match.paths.empty() || !match.path_map.empty() || match.edges.empty()) {
    return std::nullopt;
  } else if (auto chain = chain_of(match)) {
    shape = std::move(*chain);
  } else {
    return std::nullopt;
  }
  if (shape.nodes.size() < 2) return std::nullopt;
  const std::set<Slot> on_path(shape.nodes.begin(), shape.nodes.end());
  // A node that occurs twice would need two columns to be equal, but each alternative keeps one
  // column per node and the second visit would overwrite the first.
  if (on_path.size() != shape.nodes.size()) return std::nullopt;
  // A matched node off the path has no column in path_rows to join to.
  for (const auto& node : match.nodes)
    if (!on_path.contains(node.slot)) return std::nullopt;
  if (!assign_steps(match, shape, binding)) return std::nullopt;
  std::optional<std::size_t> anchor;
  for (std::size_t i = 0; i < shape.nodes.size() && !anchor; ++i) {
    const auto* node = node_binding_of(match, shape.nodes[i]);
    if (node != nullptr && node_is_constrained(*node)) anchor = i;
  }
  // With no constrained node the walk would have to start from all nodes, so another strategy is
  // left to handle it.
  if (!anchor) return std::nullopt;
  // The projection may read only what the final SELECT can supply: the nodes on the path and the
  // path variable itself.
  const JoinedVariables joined{[&](Slot v) { return on_path.contains(v); },
                               [&](Slot p) { return shape.path_var && static_cast<std::uint64_t>(p) == *shape.path_var; }};
  if (!projection_reads_only(plan, joined)) return std::nullopt;

  const Slot anchor_var = shape.nodes[*anchor];
  Alternative start;
  // This column relies on the alias that the anchor set receives in the FROM clause of each SELECT
  // below.
  start.node_columns[anchor_var] = fmt::format("bp_n{}.node_id", anchor_var);
  PathWalker walker(catalog, {start});
  // With four nodes and the anchor at position 1, this loop takes steps 1 and 2 and the next loop
  // takes step 0. Both begin at the anchor, whose column is there from the start.
  for (std::size_t i = *anchor; i + 1 < shape.nodes.size(); ++i)
    if (!walker.step(shape.steps[i], i, shape.nodes[i], shape.nodes[i + 1], true)) return std::nullopt;
  for (std::size_t i = *anchor; i > 0; --i)
    if (!walker.step(shape.steps[i - 1], i - 1, shape.nodes[i], shape.nodes[i - 1], false)) return std::nullopt;

  const bool path_used = shape.path_var && projection_uses_path(plan, *shape.path_var);
  // Names of the columns of path_rows. They are matched to the SELECT values by position, so the
  // loops that fill values must keep this order: node ids, fixed relationship ids, then five
  // columns for each segment.
  std::vector<std::string> columns;
  for (const Slot v : shape.nodes) columns.push_back(fmt::format("n{}_id", v));
  if (path_used) {
    for (const PathStep& step : shape.steps)
      if (step.edge) columns.push_back(fmt::format("e{}_id", step.edge->slot));
    for (const PathStep& step : shape.steps) {
      if (!step.segment) continue;
      for (const char* part : {"src", "dst", "hops", "ids", "nodes"})
        columns.push_back(fmt::format("r{}_{}", step.segment->index, part));
    }
  }
  const std::string anchor_set = node_set_name(analysis, anchor_var);
  std::vector<std::string> selects;
  for (const Alternative& alt : walker.alternatives()) {
    std::vector<std::string> values;
    for (const Slot v : shape.nodes) values.push_back(alt.node_columns.at(v));
    if (path_used) {
      for (const PathStep& step : shape.steps)
        if (step.edge) values.push_back(alt.edge_ids.at(step.edge->slot));
      for (const PathStep& step : shape.steps) {
        if (!step.segment) continue;
        const SegmentColumns& seg = alt.segments.at(step.segment->index);
        values.insert(values.end(), {seg.src, seg.dst, seg.hops, seg.ids, seg.nodes});
      }
    }
    std::string select = fmt::format("SELECT {}\nFROM {} AS bp_n{}\n", fmt::join(values, ", "), anchor_set, anchor_var);
    for (const std::string& join : alt.joins) select += join + "\n";
    std::vector<std::string> distinct;
    // Each pair of relationships in the path must differ, since none may be walked twice. Three
    // ids give three tests, and a single id gives no WHERE clause.
    for (std::size_t a = 0; a < alt.all_ids.size(); ++a)
      for (std::size_t b = a + 1; b < alt.all_ids.size(); ++b)
        distinct.push_back(fmt::format("{} <> {}", alt.all_ids[a], alt.all_ids[b]));
    if (!distinct.empty()) select += fmt::format("WHERE {}\n", fmt::join(distinct, " AND "));
    selects.push_back(std::move(select));
  }

  std::vector<std::string> quoted;
  for (const std::string& column : columns) quoted.push_back(quote_ident(column));
  std::string out = "WITH ";
  emit_node_ctes(catalog, out, match.nodes, analysis.needs.node_values, NodeLimitHint{}, analysis.filter_nodes);
  // The relationship tables are written for the whole match as soon as the values of one
  // relationship are needed.
  const bool edge_tables = std::any_of(match.edges.begin(), match.edges.end(),
                                       [&](const auto& edge) { return analysis.needs.edge_values.contains(edge.slot); });
  if (edge_tables) {
    out += ",\n";
    emit_edge_ctes(catalog, out, match.edges, analysis.needs, {});
  }
  out += ",\n";
  if (path_used) {
    out += fmt::format("path_rows_raw({}) AS (\n{}),\n", fmt::join(quoted, ", "), fmt::join(selects, "UNION ALL\n"));
    // The row number identifies one path. Ends or ids cannot serve as a key, because several rows
    // may share the same nodes.
    out += "path_rows AS (\n  SELECT row_number() OVER () AS __rid, * FROM path_rows_raw\n)\n";
    for (const PathStep& step : shape.steps) {
      if (!step.segment) continue;
      // Gives each segment a table with fixed column names, keyed by the row number, so that it
      // can be joined under an alias of its own.
      out += fmt::format(
          ",\nseg{0}_path AS (\n  SELECT __rid, r{0}_src AS src, r{0}_dst AS dst, r{0}_hops AS hops, r{0}_ids AS ids, "
          "r{0}_nodes AS nodes \n  FROM path_rows\n)\n",
          step.segment->index);
    }
  } else {
    // When the path is not read, the node ids are enough and no row number is needed. Rows are
    // still one per path, so the number of results stays the same.
    out += fmt::format("path_rows({}) AS (\n{})\n", fmt::join(quoted, ", "), fmt::join(selects, "UNION ALL\n"));
  }

  ReadProjectionWriter writer(catalog, plan, analysis.entity_mode, analysis.needs);
  out += "\n";
  writer.select_lines(out, projection.distinct, shape.nodes.front());
  out += "FROM path_rows b\n";
  for (const Slot v : shape.nodes) {
    const std::string t = writer.aliases().alias(v);
    // Joining each node to its set applies the constraints that the walk ignored on all nodes but
    // the anchor.
    out += fmt::format("JOIN {} AS {} ON {}.node_id = b.{}\n", node_set_name(analysis, v), t, t,
                       quote_ident(fmt::format("n{}_id", v)));
  }
  if (path_used) {
    for (const PathStep& step : shape.steps)
      if (step.edge)
        out += fmt::format("JOIN edge e{0} ON e{0}.id = b.{1}\n", step.edge->slot,
                           quote_ident(fmt::format("e{}_id", step.edge->slot)));
    // Joining on the row number pairs each path with its own segment data and adds no rows.
    for (const PathStep& step : shape.steps)
      if (step.segment) out += fmt::format("JOIN seg{0}_path r{0} ON r{0}.__rid = b.__rid\n", step.segment->index);
  }
  writer.node_props_joins(out);
  // These joins refer to the e aliases, which exist only when the path is used.
  if (path_used) {
    for (const auto& edge : match.edges) {
      emit_edge_type_join(out, edge, catalog, analysis.needs, true);
      if (analysis.needs.edge_values.contains(edge.slot))
        out += fmt::format("LEFT JOIN e{0}_props ON e{0}_props.edge_id = e{0}.id\n", edge.slot);
    }
  }
  writer.item_joins(out);
  writer.group_by(out);
  // Plans with an ordering or a limited read were declined above, so paging is appended directly
  // to the one outer SELECT.
  read_paging_sql(out, projection);
  return out;
}

}  // namespace zarn::sql::read
