#pragma once
// The join of one fixed-length relationship of a pattern: a hop from an end
// that is already bound (its far end becomes bound), or the closing join
// between two bound ends. Directed joins name the edge index of the bound
// end; undirected ones test both end columns and take no hint.

#include <string>
#include <string_view>

#include "core/engine/ir/ir_filter.h"

namespace zarn::staged {

struct HopJoin {
  std::string sql;       // "CROSS JOIN edge {alias} ... ON ...{extra}\n"
  std::string far_node;  // the id expression of the end the hop reaches
};

// A hop over the relationship (written between a left and a right node,
// pointing as `direction` says) starting at the left node when `from_left`,
// else at the right one; `cur` is the start node's id expression. `extra` is
// appended to the ON condition (type filter, uniqueness guards).
HopJoin edge_hop_join_sql(std::string_view alias, engine::ir::IRDirection direction, bool from_left,
                          std::string_view cur, std::string_view extra);

// The join of a relationship whose two ends are bound.
std::string edge_closing_join_sql(std::string_view alias, engine::ir::IRDirection direction, std::string_view left,
                                  std::string_view right, std::string_view extra);

}  // namespace zarn::staged
