/*
 * Builds the SQL text that matches a variable-length relationship; nothing here runs a query.
 * varlen_walk_cte_sql writes the recursive walk and varlen_walk_join_sql ties its rows to the
 * pattern, both taking their bounds from varlen_hops so that they agree on the range.
 * carried_list_walk_sql stands in for the walk when a row already holds the relationship list. The
 * pieces share one path format, edge ids between bars such as |7|9|, which the last two functions
 * search for repeated edges.
 */
#include "core/backends/default/staged/stage3/varlen_walks.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/walk_steps.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/pattern_filters.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace varlen_walks_detail {

using engine::ir::IRDirection;

// Walking along the arrow leaves each node by the edge's from_node.
sql::StepWay step_way(IRDirection direction, bool from_left) {
  if (direction == IRDirection::Any) return sql::StepWay::Both;
  // A left arrow walked from its right node compares false with false, so it counts as Along, just
  // like a right arrow walked from its left node.
  return (direction == IRDirection::Right) == from_left ? sql::StepWay::Along : sql::StepWay::Against;
}

// The property joins and conditions of the relationship's own filter, on
// the step's edge e.
ElementFilterSql hop_filter_sql(const BlockIds& ids, const engine::ir::VarLenEdgeBinding& edge) {
  ElementFilterSql out;
  if (!edge.filter) return out;
  const auto slot = static_cast<engine::ir::Slot>(edge.index);
  // The filter is applied inside the recursive step, one edge at a time. One that cannot run there
  // is refused, because leaving it out would let extra walks through.
  if (!filter_pushes_down(*edge.filter, slot, engine::ir::VarKind::Edge, &ids)) {
    throw stage3_shape_error("variable-length relationship filter that does not run per hop");
  }
  append_pushed_filter_sql(ids, sql::read::LocalFilterTarget{"e", "id", "edge_property", "edge_id"},
                           "ep_vl_" + std::to_string(edge.index), *edge.filter, out);
  return out;
}

}  // namespace varlen_walks_detail

VarLenHops varlen_hops(const engine::ir::RangeSpec& range) {
  VarLenHops hops;
  // Only the lower bound is raised to 0. The upper one is never raised, so `*..0` gives 1 and 0,
  // and `*70..` gives 70 and 64; varlen_walk_cte_sql recognises the empty range by min > max.
  if (range.min) hops.min = std::max<std::int64_t>(*range.min, 0);
  if (range.max) hops.max = *range.max;
  hops.max = std::min(hops.max, kMaxVarLenHops);
  return hops;
}

std::string varlen_walk_cte_name(const engine::ir::VarLenEdgeBinding& edge) {
  return fmt::format("__vl_{}_walk", edge.index);
}

std::string varlen_row_walk_cte_name(const engine::ir::VarLenEdgeBinding& edge) {
  return fmt::format("__vl_{}_rows_walk", edge.index);
}

std::string varlen_walk_cte_sql(const BlockIds& ids, const engine::ir::VarLenEdgeBinding& edge, bool from_left,
                                std::string_view anchors, std::string_view walk, const WalkChain* chain) {
  using namespace varlen_walks_detail;
  const VarLenHops hops = varlen_hops(edge.range);
  const ElementFilterSql filter = hop_filter_sql(ids, edge);
  // Starting left appends each edge and starting right prepends it, so both ends give the same
  // text. For edges 7 then 9 in written order, a walk from the right goes from | to |9| to |7|9|.
  const std::string epath = from_left ? "w.epath || CAST(e.id AS TEXT) || '|'" : "'|' || CAST(e.id AS TEXT) || w.epath";
  std::string conditions;
  for (const std::string& condition : filter.conditions) conditions += "\n  AND " + condition;
  // A lower bound past the cap keeps no walk: none starts.
  const std::string_view none = hops.min > hops.max ? "\nWHERE 0" : "";
  std::string text;
  if (chain != nullptr) {
    // The new walk restarts depth and epath but inherits `used`, so it cannot retake an edge of an
    // earlier link. DISTINCT covers prior and epath too, so different earlier walks that end at
    // one node each keep a start row of their own.
    text = fmt::format(
        "SELECT\n  a.node_id AS anchor_id,\n  a.node_id AS node_id,\n  0 AS depth,\n  '|' AS epath,\n  {0} AS prior,\n"
        "  a.used AS used\nFROM (SELECT DISTINCT node_id, prior, epath, used FROM {1} WHERE depth >= {2}) a{3}",
        varlen_walk_key_sql("a"), sql::requote_ident(chain->previous), chain->min_depth, none);
  } else {
    text = fmt::format(
        "SELECT\n  a.id AS anchor_id,\n  a.id AS node_id,\n  0 AS depth,\n  '|' AS epath,\n  '' AS prior,\n"
        "  '|' AS used\nFROM ({}) a{}",
        anchors, none);
  }
  const sql::StepWay way = step_way(edge.direction, from_left);
  for (const sql::WalkStepBranch& step : sql::walk_step_branches(way, "e", "w.node_id")) {
    // Each branch adds one recursive SELECT. The step stops at the upper bound only; rows below
    // the lower bound must stay in the CTE because longer walks grow from them, and the joining
    // side filters them by depth.
    text += fmt::format(
        "\nUNION ALL\n"
        "SELECT\n  w.anchor_id AS anchor_id,\n  {} AS node_id,\n  w.depth + 1 AS depth,\n  {} AS epath,\n"
        "  w.prior AS prior,\n  w.used || CAST(e.id AS TEXT) || '|' AS used\n"
        "FROM {} w\n{}{}\n{}WHERE w.depth < {}\n"
        "  AND instr(w.used, '|' || CAST(e.id AS TEXT) || '|') = 0{}",
        step.next, epath, sql::requote_ident(walk), step.join, edge_type_filter_sql(ids, "e", edge.types),
        filter.joins, hops.max, conditions);
  }
  return text;
}

// A first walk has an empty prior, so path |7| has the key /|7|. A chained walk over edge 9 then
// carries that key as its prior and has the key /|7|/|9|.
std::string varlen_walk_key_sql(std::string_view alias) {
  return fmt::format("{0}.prior || '/' || {0}.epath", alias);
}

// The lower hop bound is applied here, not in the walk. `extra` follows the number directly, so it
// must begin with its own space and AND, or be empty.
std::string varlen_walk_join_sql(const engine::ir::VarLenEdgeBinding& edge, std::string_view walk,
                                 std::string_view alias, std::string_view anchor, std::string_view extra) {
  return fmt::format("JOIN {} {} ON {}.anchor_id = {} AND {}.depth >= {}{}\n", sql::requote_ident(walk), alias, alias,
                     anchor, alias,
                     varlen_hops(edge.range).min, extra);
}

CarriedListWalk carried_list_walk_sql(const BlockIds& ids, const engine::ir::VarLenEdgeBinding& edge,
                                      std::string_view list) {
  // With no direction, neither end of an element could be fixed as the near one, and the checks
  // below depend on that choice.
  if (edge.direction == engine::ir::IRDirection::Any) {
    throw stage3_shape_error("undirected variable-length relationship over a carried relationship list");
  }
  // Along the arrow the list runs start to end; against it, end to start.
  const bool along = edge.direction == engine::ir::IRDirection::Right;
  const std::string_view near = along ? "start" : "end";
  const std::string_view far = along ? "end" : "start";
  const std::string j = sql::value_to_json_text_paren_sql(list);
  const std::string length = fmt::format("json_array_length({})", j);
  const VarLenHops hops = varlen_hops(edge.range);
  const std::string types =
      edge.types.empty() ? "" : " OR e.type_id NOT IN " + id_list_sql(rel_type_ids(ids, edge.types));
  CarriedListWalk out;
  // The length must be at least 1 even for `*0..`, since an empty list has no element to take end
  // nodes from. An element rules the list out when its id finds no edge or the stored edge has
  // other ends or another type. The last condition compares neighbours: for a right arrow, 1->2
  // then 2->3 passes because both meet at node 2, and a single element has no neighbour to fail
  // against.
  out.conditions = {
      fmt::format("({}) IS NOT NULL", list),
      fmt::format("json_type({}) = 'array'", j),
      fmt::format("{} >= {}", length, std::max<std::int64_t>(hops.min, 1)),
      fmt::format("{} <= {}", length, hops.max),
      fmt::format("NOT EXISTS (SELECT 1 FROM json_each({}) je LEFT JOIN edge e ON e.id = "
                  "CAST(json_extract(je.value, '$.identity') AS INTEGER) WHERE e.id IS NULL OR e.from_node != "
                  "CAST(json_extract(je.value, '$.start') AS INTEGER) OR e.to_node != "
                  "CAST(json_extract(je.value, '$.end') AS INTEGER){})",
                  j, types),
      fmt::format("NOT EXISTS (SELECT 1 FROM json_each({0}) cur JOIN json_each({0}) nxt ON nxt.key = cur.key + 1 "
                  "WHERE CAST(json_extract(cur.value, '$.{1}') AS INTEGER) != "
                  "CAST(json_extract(nxt.value, '$.{2}') AS INTEGER))",
                  j, far, near),
  };
  // For the right-arrow list 1->2, 2->3 the left node is the start of element 0, which is 1, and
  // the right node is the end of element length - 1, which is 3.
  out.left_node = fmt::format("CAST(json_extract({}, '$[0].{}') AS INTEGER)", j, near);
  out.right_node = fmt::format("CAST(json_extract({}, '$[' || ({} - 1) || '].{}') AS INTEGER)", j, length, far);
  // The inner ORDER BY key feeds the ids in list order, so ids 7 and 9 become |7|9|, the same form
  // a walk writes.
  out.epath = fmt::format(
      "('|' || (SELECT group_concat(CAST(json_extract(je.value, '$.identity') AS INTEGER), '|') "
      "FROM (SELECT value FROM json_each({}) ORDER BY key) je) || '|')",
      j);
  return out;
}

// The bars on both sides make the match exact: id 1 is not found in |12|. A path without hops is a
// single bar and contains no id.
std::string edge_not_on_path_sql(std::string_view edge_id, std::string_view epath) {
  return fmt::format("instr({}, '|' || CAST({} AS TEXT) || '|') = 0", epath, edge_id);
}

// Turns the first path into a JSON array to go through its ids: |7|9| is trimmed to 7|9 and
// becomes [7,9]. A path without hops becomes [], which has no rows, so it is disjoint from any
// other.
std::string paths_disjoint_sql(std::string_view epath, std::string_view other) {
  return fmt::format(
      "NOT EXISTS (SELECT 1 FROM json_each('[' || replace(trim({}, '|'), '|', ',') || ']') pe "
      "WHERE instr({}, '|' || CAST(pe.value AS TEXT) || '|') > 0)",
      epath, other);
}

}  // namespace zarn::staged
