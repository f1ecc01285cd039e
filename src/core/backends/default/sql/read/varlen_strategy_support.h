#pragma once
// Pieces the variable-length read strategies share: the join of one hop
// over the relationship table, the type ids a strategy needs all of, and
// the test that a projection reads only the variables a strategy joins.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/read/general_read.h"
#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/read_plan.h"

namespace zarn::sql::read {

// "JOIN edge <alias> INDEXED BY <index> ON <end> = <previous><types><guard>"
// for orientation bit 0 (from_node to to_node, idx_edge_from_type_to_id) or
// 1 (backwards, idx_edge_to_type_from_id); the guard keeps an undirected
// self-loop to its forward orientation. `far` is the column of the node the
// hop reaches.
struct HopJoin {
  std::string line;
  std::string far;
};
HopJoin hop_join(std::string_view alias, std::uint8_t bit, std::string_view previous, std::string_view types,
                 bool undirected);

// The hops e0, e1, ... of one walk from start_column, each relationship
// distinct from the earlier ones (" AND e<j>.id <> e<i>.id").
struct HopChainJoins {
  std::vector<std::string> lines;
  std::vector<std::string> ids;          // "e<j>.id"
  std::vector<std::string> node_columns;  // start_column, then each hop's far end
};
HopChainJoins hop_chain_joins(std::string_view start_column, const std::vector<std::uint8_t>& bits,
                              std::span<const std::int64_t> type_ids, bool undirected);

// The ids of every type name, ascending; none when some name has no id.
// Empty names give an empty list.
std::optional<std::vector<std::int64_t>> edge_type_ids_strict(const ReadCatalog& catalog,
                                                              std::span<const std::string> types);

// The quoted candidate table of node v: "n<v>f" when its filter drives
// its part, else "n<v>".
std::string node_set_name(const ReadAnalysis& analysis, engine::ir::Slot v);

// The node pattern of slot v, if any.
const engine::ir::NodeBinding* node_binding_of(const engine::ir::LoweredMatch& match, engine::ir::Slot v);

// Right and Left swapped; Any unchanged.
engine::ir::IRDirection mirrored(engine::ir::IRDirection direction);

// A node pattern with a label or a filter.
bool node_is_constrained(const engine::ir::NodeBinding& node);

// The variables a strategy joins: node slots, and path slots whose binding
// it can build.
struct JoinedVariables {
  std::function<bool(engine::ir::Slot)> node;
  std::function<bool(engine::ir::Slot)> path;
};

// Whether every projection item reads only joined nodes and paths and
// never a relationship: node and path items of joined variables, PreAgg
// scalars reading only them, and counts (of *, a joined node, its property,
// a joined path's parts or such an expression). Other aggregates, PostAgg
// scalars and relationship items refuse.
bool projection_reads_only(const engine::ir::ReadPlan& plan, const JoinedVariables& joined);

}  // namespace zarn::sql::read
