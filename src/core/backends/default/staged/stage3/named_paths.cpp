/*
 * Builds the SQL that fills a path table with one row per path element, read from the id columns
 * of the binds rows. A path is cut into windows: window 0 is the start node, window i the hop to
 * node i, which is either one relationship and its node or a variable-length part walked by a
 * recursive CTE. Visiting the hops gathers selects, CTEs and the columns that must not be NULL;
 * the statement is put together only afterwards. OPTIONAL MATCH groups take the same route with a
 * shape of their own.
 */
#include "core/backends/default/staged/stage3/named_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace named_paths_detail {

using engine::ir::IRDirection;
using engine::ir::PathBinding;
using engine::ir::Slot;

// Collects the pieces of one path's statement. The member lists only grow, so an object serves a
// single fill_sql call; a second path would inherit the selects and taken relationships of the
// first.
class PathRowsWriter {
 public:
  PathRowsWriter(const ReadShape& shape, const BindsSchema& schema, std::string_view binds_table)
      : shape_(shape), schema_(schema), binds_(sql::requote_ident(std::string(binds_table))) {}

  std::string fill_sql(const PathBinding& path) {
    if (path.node_slots.empty()) throw stage3_shape_error("named path without nodes");
    // The start node is required in every case, so the WHERE built from present_ is never empty.
    present_.push_back(column_ref(node_column(path.node_slots[0])));
    selects_.push_back(element_select("0", "0", column_ref(node_column(path.node_slots[0])), "NULL", "NULL"));
    // Counts the relationship slots used so far. Variable-length hops take none, so the index into
    // edge_slots falls behind the hop number once such a hop has passed.
    std::size_t fixed = 0;
    for (std::size_t i = 1; i < path.node_slots.size(); ++i) {
      const Slot left = path.node_slots[i - 1];
      const Slot right = path.node_slots[i];
      if (const auto* varlen = varlen_between(left, right)) {
        add_varlen_window(i, left, *varlen);
        continue;
      }
      if (fixed >= path.edge_slots.size()) throw stage3_shape_error("named path with fewer relationships than hops");
      add_fixed_window(i, path.edge_slots[fixed++], right);
    }
    // The NULL test has to wait until all hops are visited: each select carries the whole test, so
    // a row missing one element yields no rows at all rather than a path with gaps.
    std::string where;
    for (const std::string& column : present_) where += (where.empty() ? "" : " AND ") + column + " IS NOT NULL";
    for (std::string& select : selects_) select += " FROM " + binds_ + " b WHERE " + where;
    // These selects read CTEs that already applied the NULL test, so they get no FROM or WHERE
    // here. They also go last because they name no columns: a compound select takes its names from
    // its first member, which is the start node's.
    for (std::string& select : segment_selects_) selects_.push_back(std::move(select));
    std::string ctes;
    for (const Segment& segment : segments_) {
      ctes += (ctes.empty() ? "WITH RECURSIVE\n" : ",\n") + segment_cte_sql(segment, where);
    }
    std::string rows;
    for (const std::string& select : selects_) rows += (rows.empty() ? "" : "\nUNION ALL\n") + select;
    // Without a variable-length part every window holds one relationship
    // and the node after it, so an element's position follows from its
    // window; numbering the rows would sort all of them.
    const std::string idx = segments_.empty() ? "CASE WHEN x.win = 0 THEN 0 ELSE 2 * x.win - 1 + x.pos END"
                                              : "ROW_NUMBER() OVER (PARTITION BY x.rn ORDER BY x.win, x.pos) - 1";
    // For a path of two fixed hops the CASE gives 0 for the start, 1 and 2 for window 1, and 3 and
    // 4 for window 2, so relationships fall on odd positions and nodes on even ones.
    return fmt::format("{}{}{}SELECT x.rn, {}, x.node_id, x.rel_id, x.dir\nFROM (\n{}\n) x\n;\n",
                       path_rows_insert_head(path.var), ctes, ctes.empty() ? "" : "\n", idx, rows);
  }

 private:
  std::string node_column(Slot slot) const { return name_at(shape_.node_names, slot) + "__id"; }
  // The result is qualified with "b", so it fits only in a select that reads the binds table under
  // that alias.
  std::string column_ref(const std::string& column) const {
    const bool known = std::any_of(schema_.columns.begin(), schema_.columns.end(),
                                   [&column](const BindsColumn& c) { return c.name == column; });
    if (!known) throw stage3_shape_error("named path element without a binds column");
    return "b." + sql::requote_ident(column);
  }
  // The sign is tested before the cast, which would turn a negative slot into a huge index.
  static const std::string& name_at(const std::vector<std::string>& names, Slot slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) {
      throw stage3_shape_error("named path var out of bounds");
    }
    return names[static_cast<std::size_t>(slot)];
  }

  // The first variable-length relationship written from left to right not
  // taken by this path yet.
  const engine::ir::VarLenEdgeBinding* varlen_between(Slot left, Slot right) {
    for (const auto& edge : shape_.varlen_edges) {
      // The insert runs only when both ends match and succeeds once per relationship. A path that
      // passes the same pair of nodes twice thus gets a different relationship for each pass.
      if (edge.left == left && edge.right == right && used_varlens_.insert(edge.index).second) return &edge;
    }
    return nullptr;
  }

  // One variable-length part of the path: its CTE name, the id of the node
  // it starts from and its edge path.
  struct Segment {
    std::string cte;
    std::string start;
    std::string epath;
  };

  // Row pos = k of a row holds the k-th edge of the part and the node it
  // leads to; row 0 the start.
  std::string segment_cte_sql(const Segment& segment, const std::string& where) const {
    // The walk drops the first character of the edge path and then cuts off one id per step at the
    // next '|'. From "|12|15|" the rest is "12|15|", then "15|", then empty, which ends the
    // recursion with rows 0, 1 and 2. An id without a '|' after it would not be read.
    return fmt::format(
        "{0}(rn, pos, node_id, rel_id, rest) AS (\nSELECT b.\"__rn\", 0, {1}, NULL, substr(CAST({2} AS TEXT), 2) "
        "FROM {3} b WHERE {4}\nUNION ALL\nSELECT s.rn, s.pos + 1, CASE WHEN e.from_node = s.node_id THEN e.to_node "
        "ELSE e.from_node END, e.id, substr(s.rest, instr(s.rest, '|') + 1)\nFROM {0} s\n"
        "JOIN edge e ON e.id = CAST(substr(s.rest, 1, instr(s.rest, '|') - 1) AS INTEGER)\n"
        "WHERE s.rest <> '' AND instr(s.rest, '|') > 0\n)",
        segment.cte, segment.start, segment.epath, binds_, where);
  }

  static std::string element_select(std::string_view win, std::string_view pos, std::string_view node,
                                    std::string_view rel, std::string_view dir) {
    return fmt::format("SELECT b.\"__rn\" AS rn, {} AS win, {} AS pos, {} AS node_id, {} AS rel_id, {} AS dir", win,
                       pos, node, rel, dir);
  }

  // Writes two rows for the hop, the relationship at position 0 and the node it leads to at
  // position 1, each with NULL in the other's column.
  void add_fixed_window(std::size_t window, Slot edge_slot, Slot right) {
    const auto edge = std::find_if(shape_.edges.begin(), shape_.edges.end(),
                                   [edge_slot](const engine::ir::EdgeBinding& e) { return e.slot == edge_slot; });
    if (edge == shape_.edges.end()) throw stage3_shape_error("named path relationship is not a pattern relationship");
    const std::string rel = column_ref(name_at(shape_.edge_names, edge_slot) + "__id");
    const std::string node = column_ref(node_column(right));
    present_.push_back(rel);
    present_.push_back(node);
    const std::string win = std::to_string(window);
    selects_.push_back(element_select(win, "0", "NULL", rel, std::to_string(path_dir_code(edge->direction))));
    selects_.push_back(element_select(win, "1", node, "NULL", "NULL"));
  }

  // The part's edges in path order, each followed by the node it leads to
  // (the end that is not the current node; a self-loop stays).
  void add_varlen_window(std::size_t window, Slot left, const engine::ir::VarLenEdgeBinding& edge) {
    const std::string epath = column_ref(varlen_epath_column(static_cast<std::int64_t>(edge.index)));
    // The window number keeps the CTE names apart when a path has several variable-length parts.
    const std::string cte = sql::quote_ident("__pseg_" + std::to_string(window));
    present_.push_back(epath);
    segments_.push_back(Segment{cte, column_ref(node_column(left)), epath});
    const std::string win = std::to_string(window);
    // Row k of the CTE becomes two elements, the edge at 2k - 2 and its node at 2k - 1: edge 1
    // gives 0 and 1, edge 2 gives 2 and 3. Row 0 is left out since the window before has already
    // written that node, so a part of zero edges adds nothing.
    segment_selects_.push_back(fmt::format(
        "SELECT s.rn, {}, 2 * s.pos - 2, NULL, s.rel_id, {} FROM {} s WHERE s.pos > 0", win,
        path_dir_code(edge.direction), cte));
    segment_selects_.push_back(
        fmt::format("SELECT s.rn, {}, 2 * s.pos - 1, s.node_id, NULL, NULL FROM {} s WHERE s.pos > 0", win, cte));
  }

  // Shape and schema are held by reference and must outlive the writer.
  const ReadShape& shape_;
  const BindsSchema& schema_;
  std::string binds_;
  std::vector<std::string> present_;  // columns a row needs for its path rows
  std::vector<std::string> selects_;  // element rows read from the binds row
  std::vector<std::string> segment_selects_;
  std::vector<Segment> segments_;
  std::set<std::uint64_t> used_varlens_;
};

}  // namespace named_paths_detail

int path_dir_code(engine::ir::IRDirection direction) {
  switch (direction) {
    case engine::ir::IRDirection::Right: return 1;
    case engine::ir::IRDirection::Left: return -1;
    case engine::ir::IRDirection::Any: break;
  }
  return 0;
}

std::vector<std::string> named_path_fill_sql(const ReadShape& shape, const BindsSchema& schema,
                                             std::string_view binds_table) {
  std::vector<std::string> statements;
  for (const engine::ir::PathBinding& path : shape.paths) {
    // The table's DDL has to come before the statement that fills it, so the caller must run the
    // list in order.
    statements.push_back(path_table_ddl(path.var));
    statements.push_back(named_paths_detail::PathRowsWriter(shape, schema, binds_table).fill_sql(path));
  }
  return statements;
}

std::vector<std::string> optional_named_path_fill_sql(const ReadShape& block,
                                                      const std::vector<engine::ir::OptionalMatchPlan>& groups,
                                                      const BindsSchema& schema, std::string_view binds_table) {
  std::vector<std::string> statements;
  for (const engine::ir::OptionalMatchPlan& group : groups) {
    if (group.paths.empty()) continue;
    // Slots of a group index the block's name lists, so those are passed whole, while the nodes,
    // relationships and paths are the group's own.
    const ReadShape shape{block.node_names, block.edge_names, group.nodes, group.edges, group.varlen_edges,
                          group.paths, {}, {}};
    for (std::string& sql : named_path_fill_sql(shape, schema, binds_table)) statements.push_back(std::move(sql));
  }
  return statements;
}

}  // namespace zarn::staged
