#include "core/backends/default/sql/read/varlen_segments.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/local_filters.h"
#include "core/backends/default/sql/read/match_ctes.h"
#include "core/engine/ir/filter_merge.h"

namespace zarn::sql::read {

namespace varlen_segments_detail {

using engine::ir::IRDirection;
using engine::ir::VarLenEdgeBinding;

// The conditions of the segment's hop filter on the relationship row "e";
// their property joins go to joins, the aliases they join to joined.
std::vector<std::string> hop_filter_conditions(const ReadCatalog& catalog, const VarLenEdgeBinding& segment,
                                               std::string& joins, std::vector<std::string>& joined) {
  if (!segment.filter) return {};
  if (filter_has_complex_leaf(*segment.filter)) fail_expectation("varlen hop_predicate with NOT is not supported yet");
  if (engine::ir::dnf_size_capped(*segment.filter, 1) != 1) {
    fail_expectation("varlen hop_predicate with OR is not supported yet in read emitter");
  }
  const auto branches = engine::ir::to_dnf(*segment.filter);
  const LocalFilterTarget target{"e", "id", "edge_property", "edge_id"};
  std::vector<std::string> conditions;
  for (std::size_t i = 0; i < branches.front().size(); ++i) {
    const std::string alias = fmt::format("vh{}_{}", segment.index, i);
    const std::size_t joins_before = joins.size();
    if (auto condition = local_filter_at_sql(catalog, joins, target, alias, branches.front()[i], i))
      conditions.push_back(std::move(*condition));
    if (joins.size() > joins_before) joined.push_back(alias + ".edge_id");
  }
  return conditions;
}

// One SELECT of seg<k>_edges: the relationships walked from src to dst.
// The id reads every table the SELECT joins (`joined`, never null before
// e.id): where SQLite flattens the walks into the read's join, a condition
// waiting on the walk's ids then waits for the type and filter joins too,
// which may drop the row.
void varlen_edges_select(std::string& out, std::string_view hint, std::string_view src, std::string_view dst,
                         std::string_view type_join, std::string_view filter_joins,
                         std::vector<std::string> conditions, std::string_view guard,
                         const std::vector<std::string>& joined) {
  if (!guard.empty()) conditions.insert(conditions.begin(), std::string(guard));
  const std::string id = joined.empty() ? "e.id" : fmt::format("coalesce(e.id, {})", fmt::join(joined, ", "));
  out += fmt::format("SELECT {} AS src, {} AS dst, e.type_id AS type_id, {} AS id\n", src, dst, id);
  out += fmt::format("FROM edge AS e {}\n", hint);
  if (!type_join.empty()) out += fmt::format("{}\n", type_join);
  out += filter_joins;
  if (!conditions.empty()) out += fmt::format("WHERE {}\n", fmt::join(conditions, " AND "));
}

void emit_edges_cte(const ReadCatalog& catalog, std::string& out, const VarLenEdgeBinding& segment) {
  const std::uint64_t k = segment.index;
  std::string type_join;
  std::vector<std::string> joined;
  if (!segment.types.empty()) {
    std::vector<std::string> names;
    for (const std::string& type : segment.types) names.push_back(sql_quote_string(type));
    out += fmt::format("seg{}_type(tid) AS (SELECT id FROM edge_type WHERE type IN ({}))\n,\n", k,
                       fmt::join(names, ", "));
    type_join = fmt::format("JOIN seg{}_type t ON t.tid = e.type_id", k);
    joined.push_back("t.tid");
  }
  std::string filter_joins;
  const std::vector<std::string> conditions = hop_filter_conditions(catalog, segment, filter_joins, joined);
  const auto forward = [&](std::string_view guard) {
    varlen_edges_select(out, "INDEXED BY idx_edge_from_type_to_id", "e.from_node", "e.to_node", type_join,
                        filter_joins, conditions, guard, joined);
  };
  const auto backward = [&](std::string_view guard) {
    varlen_edges_select(out, "INDEXED BY idx_edge_to_type_from_id", "e.to_node", "e.from_node", type_join,
                        filter_joins, conditions, guard, joined);
  };
  out += fmt::format("seg{}_edges(src, dst, type_id, id) AS (\n", k);
  switch (segment.direction) {
    case IRDirection::Right: forward(""); break;
    case IRDirection::Left: backward(""); break;
    case IRDirection::Any:
      forward("");
      out += "UNION ALL\n";
      // A self-loop is walked once.
      backward("e.from_node <> e.to_node");
      break;
  }
  out += ")\n";
}

// The table of the nodes a segment's walks may start at: the left node's
// filter table when it has one, else its candidates. A walk from any other
// node joins no row, and walks on from such a walk multiply for nothing.
std::string walk_start_table(const VarLenEdgeBinding& segment, const std::set<Slot>& filter_nodes) {
  return fmt::format("n{}{}", segment.left, filter_nodes.contains(segment.left) ? "f" : "");
}

std::string zero_hop_select(const VarLenEdgeBinding& segment, bool chained, std::string_view start) {
  if (chained) {
    return fmt::format(
        "SELECT f.node AS src, f.node AS dst, 0 AS hops, json_array() AS ids, json_array(f.node) AS nodes, f.key AS "
        "prior, f.used AS used FROM seg{}_from AS f\n",
        segment.index);
  }
  return fmt::format(
      "SELECT s.node_id AS src, s.node_id AS dst, 0 AS hops, json_array() AS ids, json_array(s.node_id) AS nodes, "
      "'' AS prior, json_array() AS used FROM {} AS s\n",
      start);
}

// One join chain per hop count from the start table, each relationship
// distinct from the others.
std::vector<std::string> unrolled_reach_selects(const VarLenEdgeBinding& segment, std::string_view start) {
  const std::uint64_t k = segment.index;
  const std::int64_t lo = std::max<std::int64_t>(*segment.range.min, 1);
  const std::int64_t hi = std::min(*segment.range.max, kMaxUnrolledVarLenHops);
  std::vector<std::string> selects;
  for (std::int64_t h = lo; h <= hi; ++h) {
    std::vector<std::string> ids, nodes{"e1.src"};
    for (std::int64_t j = 1; j <= h; ++j) {
      ids.push_back(fmt::format("e{}.id", j));
      nodes.push_back(fmt::format("e{}.dst", j));
    }
    std::string select = fmt::format(
        "SELECT e1.src AS src, e{0}.dst AS dst, {0} AS hops, json_array({1}) AS ids, json_array({2}) AS nodes, '' AS "
        "prior, json_array({1}) AS used FROM {4} AS s JOIN seg{3}_edges AS e1 ON e1.src = s.node_id\n",
        h, fmt::join(ids, ", "), fmt::join(nodes, ", "), k, start);
    for (std::int64_t j = 2; j <= h; ++j) select += fmt::format("JOIN seg{0}_edges AS e{1} ON e{1}.src = e{2}.dst\n", k, j, j - 1);
    std::vector<std::string> distinct;
    for (std::int64_t a = 1; a <= h; ++a)
      for (std::int64_t b = a + 1; b <= h; ++b) distinct.push_back(fmt::format("e{}.id <> e{}.id", a, b));
    if (!distinct.empty()) select += fmt::format("WHERE {}\n", fmt::join(distinct, " AND "));
    selects.push_back(std::move(select));
  }
  return selects;
}

// Walks of one relationship, then one more relationship per step from the
// walk's far end, up to the bound, never one the walk's `used` holds. Walks
// start at the start table's nodes only: no other walk can be joined. A
// chained segment starts at the far ends of the previous segment's walks,
// each walk on with the relationships that one used.
std::vector<std::string> recursive_reach_selects(const VarLenEdgeBinding& segment, bool chained,
                                                 std::string_view start) {
  const std::uint64_t k = segment.index;
  const std::int64_t hi = std::min(segment.range.max.value_or(kMaxReadVarLenHops), kMaxReadVarLenHops);
  if (hi < 1) return {};
  std::vector<std::string> selects;
  if (chained) {
    selects.push_back(fmt::format(
        "SELECT f.node AS src, e.dst AS dst, 1 AS hops, json_array(e.id) AS ids, json_array(f.node, e.dst) AS nodes, "
        "f.key AS prior, json_insert(f.used, '$[#]', e.id) AS used FROM seg{0}_from AS f JOIN seg{0}_edges AS e ON "
        "e.src = f.node\n"
        "WHERE NOT EXISTS (SELECT 1 FROM json_each(f.used) AS seen WHERE seen.value = e.id)\n",
        k));
  } else {
    selects.push_back(fmt::format(
        "SELECT e.src AS src, e.dst AS dst, 1 AS hops, json_array(e.id) AS ids, json_array(e.src, e.dst) AS nodes, "
        "'' AS prior, json_array(e.id) AS used FROM {0} AS s JOIN seg{1}_edges AS e ON e.src = s.node_id\n",
        start, k));
  }
  if (hi > 1) {
    selects.push_back(fmt::format(
        "SELECT w.src, e.dst, w.hops + 1, json_insert(w.ids, '$[#]', e.id), json_insert(w.nodes, '$[#]', e.dst), "
        "w.prior, json_insert(w.used, '$[#]', e.id) FROM seg{0}_reach AS w\n"
        "JOIN seg{0}_edges AS e ON e.src = w.dst\n"
        "WHERE w.hops BETWEEN 1 AND {1} AND NOT EXISTS (SELECT 1 FROM json_each(w.used) AS seen WHERE seen.value = "
        "e.id)\n",
        k, hi - 1));
  }
  return selects;
}

// The start rows of a chained segment: each walk of the previous segment
// that ends on a node of the start table, keyed by prior || ids (every ids
// list is bracketed, so the key tells the segments apart).
void emit_chain_start_cte(std::string& out, const VarLenEdgeBinding& previous, const VarLenEdgeBinding& segment,
                          std::string_view start) {
  out += fmt::format(
      "seg{0}_from(node, key, used) AS (SELECT DISTINCT w.dst, w.prior || w.ids, w.used FROM seg{1}_reach AS w JOIN "
      "{2} AS s ON s.node_id = w.dst)\n,\n",
      segment.index, previous.index, start);
}

// A segment of a chain walks recursively: its rows are read by the next
// segment's walks, and the unrolled join chains would each read every
// relationship.
void emit_reach_cte(std::string& out, const VarLenEdgeBinding& segment, bool chained, bool recursive,
                    std::string_view start) {
  std::vector<std::string> selects;
  if (*segment.range.min <= 0) selects.push_back(zero_hop_select(segment, chained, start));
  const auto walks =
      recursive ? recursive_reach_selects(segment, chained, start) : unrolled_reach_selects(segment, start);
  selects.insert(selects.end(), walks.begin(), walks.end());
  // A range that holds no hop count (*3..2) matches nothing.
  if (selects.empty()) selects.push_back("SELECT NULL, NULL, NULL, NULL, NULL, NULL, NULL WHERE 0\n");
  out += fmt::format("seg{}_reach(src, dst, hops, ids, nodes, prior, used) AS (\n{})\n", segment.index,
                     fmt::join(selects, "UNION ALL\n"));
}

bool range_is_unrollable(const VarLenEdgeBinding& segment) {
  return segment.range.max && *segment.range.max <= kMaxUnrolledVarLenHops;
}

// The SELECTs of the segment's unrolled reach table once SQLite has
// flattened it: one per hop count and direction of each relationship.
std::uint64_t unrolled_select_count(const VarLenEdgeBinding& segment) {
  const std::uint64_t directions = segment.direction == IRDirection::Any ? 2 : 1;
  std::uint64_t count = *segment.range.min <= 0 ? 1 : 0;
  std::uint64_t per_chain = 1;
  for (std::int64_t h = 1; h <= *segment.range.max; ++h) {
    per_chain *= directions;
    if (h >= *segment.range.min) count += per_chain;
  }
  return std::max<std::uint64_t>(count, 1);
}

// Whether the unrolled segments of the MATCH together give more copies of
// the main SELECT than kMaxUnrolledWalkSelects.
bool unrolled_selects_multiply(const engine::ir::LoweredMatch& match) {
  std::uint64_t copies = 1;
  for (std::size_t i = 0; i < match.varlen_edges.size(); ++i) {
    const VarLenEdgeBinding& segment = match.varlen_edges[i];
    if (!range_is_unrollable(segment) || varlen_segment_is_chained(match, i) ||
        varlen_segment_is_chained(match, i + 1))
      continue;
    copies *= unrolled_select_count(segment);
    if (copies > kMaxUnrolledWalkSelects) return true;
  }
  return false;
}

}  // namespace varlen_segments_detail

bool varlen_reach_is_recursive(const engine::ir::LoweredMatch& match, std::size_t i) {
  using namespace varlen_segments_detail;
  const VarLenEdgeBinding& segment = match.varlen_edges[i];
  return !range_is_unrollable(segment) || varlen_segment_is_chained(match, i) ||
         varlen_segment_is_chained(match, i + 1) || unrolled_selects_multiply(match);
}

bool varlen_segment_is_chained(const engine::ir::LoweredMatch& match, std::size_t i) {
  if (i == 0 || i >= match.varlen_edges.size()) return false;
  const auto& previous = match.varlen_edges[i - 1];
  const auto& segment = match.varlen_edges[i];
  return previous.group == segment.group && previous.right == segment.left;
}

bool varlen_needs_recursive_keyword(const engine::ir::LoweredMatch& match) {
  for (std::size_t i = 0; i < match.varlen_edges.size(); ++i) {
    const auto& segment = match.varlen_edges[i];
    if (segment.direction == engine::ir::IRDirection::Any || varlen_reach_is_recursive(match, i)) return true;
  }
  return false;
}

void emit_segment_ctes(const ReadCatalog& catalog, std::string& out, const engine::ir::LoweredMatch& match,
                       const std::set<Slot>& filter_nodes) {
  using namespace varlen_segments_detail;
  for (std::size_t i = 0; i < match.varlen_edges.size(); ++i) {
    if (i > 0) out += ",\n";
    const VarLenEdgeBinding& segment = match.varlen_edges[i];
    const bool chained = varlen_segment_is_chained(match, i);
    const std::string start = walk_start_table(segment, filter_nodes);
    emit_edges_cte(catalog, out, segment);
    out += ",\n";
    if (chained) emit_chain_start_cte(out, match.varlen_edges[i - 1], segment, start);
    emit_reach_cte(out, segment, chained, varlen_reach_is_recursive(match, i), start);
  }
}

}  // namespace zarn::sql::read
