#pragma once
// Path values of a read query and nodes(p), relationships(p), length(p) of a
// path variable, built from the rows the read SELECT joins. Fixed hops read
// the joined node and relationship rows; a variable-length segment k reads
// its row r<k> (columns hops, ids, nodes: the walk, which may have run from
// either end and is turned to run from the path's earlier node).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/backends/default/sql/node_aliases.h"
#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::sql {

using engine::ir::PathBinding;
using engine::ir::Slot;

// A variable-length relationship pattern as the expression SQL sees it: its
// left and right node variables, its direction and its relationship variable.
struct VarLenSegment {
  Slot left = 0;
  Slot right = 0;
  engine::ir::IRDirection direction = engine::ir::IRDirection::Right;
  std::optional<std::string> name;
};

struct PathSources {
  std::span<const PathBinding> bindings;
  std::span<const VarLenSegment> segments;
  NodeAliasAllocator* node_aliases = nullptr;
  // Entity objects by correlated subqueries on the ids rather than from the
  // joined property-map rows.
  bool correlated = false;
};

// The binding whose var is p, else the one at position p; otherwise the
// statement fails.
const PathBinding& path_binding_for_var(std::span<const PathBinding> bindings, Slot p);

enum class PathPart { Whole, Nodes, Relationships };

// The path value (tag 0x35 over the JSON array of its objects).
std::string path_json_sql(Slot p, const PathSources& sources);
// nodes(p) and relationships(p): JSON lists (tag 0x03) of kind-marked objects.
std::string path_nodes_json_sql(Slot p, const PathSources& sources);
std::string path_relationships_json_sql(Slot p, const PathSources& sources);
// The ids of the path's elements, of nodes(p) or of relationships(p) in
// order, as JSON text: equal values have equal texts, so grouping compares
// these instead of building the entity objects.
std::string path_ids_key_sql(Slot p, const PathSources& sources, PathPart part);
// length(p) as an integer expression: fixed hops plus the segments' hops.
std::string path_length_sql(Slot p, std::span<const PathBinding> bindings,
                            std::span<const VarLenSegment> segments);
// The relationship list of the single segment r0, walked from start_node_id.
std::string varlen_segment_rels_sql(std::string_view start_node_id);

}  // namespace zarn::sql
