/*
 * Builds the SQL text that joins one edge row into a pattern, either from one bound end or between
 * two. Both builders choose the edge columns and the index from the direction, then hand the
 * condition to one helper that puts the join together. A hop also returns the expression for the
 * end it reaches.
 */
#include "core/backends/default/staged/stage3/edge_walks.h"

namespace zarn::staged {

namespace edge_walks_detail {

// SQLite refuses to prepare a statement whose INDEXED BY index is absent or unusable, so these
// names must match the schema.
constexpr std::string_view kFromIndex = " INDEXED BY idx_edge_from_type_to_id";
constexpr std::string_view kToIndex = " INDEXED BY idx_edge_to_type_from_id";

std::string edge_join(std::string_view alias, std::string_view hint, const std::string& on, std::string_view extra) {
  // SQLite keeps the written table order for CROSS JOIN, so the bound end is read before the edge.
  // The extra text is appended as it is and must bring its own leading AND.
  return "CROSS JOIN edge " + std::string(alias) + std::string(hint) + " ON " + on + std::string(extra) + "\n";
}

}  // namespace edge_walks_detail

HopJoin edge_hop_join_sql(std::string_view alias, engine::ir::IRDirection direction, bool from_left,
                          std::string_view cur, std::string_view extra) {
  using engine::ir::IRDirection;
  using namespace edge_walks_detail;
  const std::string a(alias);
  const std::string c(cur);
  if (direction == IRDirection::Any) {
    // The parentheses make extra apply to both alternatives. A self-loop is one edge row, so it
    // joins once and reaches its own node.
    return HopJoin{edge_join(alias, "", "(" + a + ".from_node = " + c + " OR " + a + ".to_node = " + c + ")", extra),
                   "CASE WHEN " + a + ".from_node = " + c + " THEN " + a + ".to_node ELSE " + a + ".from_node END"};
  }
  // The stored edge runs from its from_node to its to_node: leaving by
  // from_node means the bound node is the edge's start.
  const bool leaves_start = (direction == IRDirection::Right) == from_left;
  // For (a)<-[r]-(b) walked from b, direction is Left and from_left is false, so the edge starts
  // at b and to_node yields a.
  if (leaves_start) return HopJoin{edge_join(alias, kFromIndex, a + ".from_node = " + c, extra), a + ".to_node"};
  return HopJoin{edge_join(alias, kToIndex, a + ".to_node = " + c, extra), a + ".from_node"};
}

std::string edge_closing_join_sql(std::string_view alias, engine::ir::IRDirection direction, std::string_view left,
                                  std::string_view right, std::string_view extra) {
  using engine::ir::IRDirection;
  using namespace edge_walks_detail;
  const std::string a(alias);
  const std::string l(left);
  const std::string r(right);
  switch (direction) {
    case IRDirection::Right:
      return edge_join(alias, kFromIndex, a + ".from_node = " + l + " AND " + a + ".to_node = " + r, extra);
    case IRDirection::Left:
      return edge_join(alias, kToIndex, a + ".to_node = " + l + " AND " + a + ".from_node = " + r, extra);
    case IRDirection::Any: break;
  }
  return edge_join(alias, "",
                   "((" + a + ".from_node = " + l + " AND " + a + ".to_node = " + r + ") OR (" + a + ".from_node = " +
                       r + " AND " + a + ".to_node = " + l + "))",
                   extra);
}

}  // namespace zarn::staged
