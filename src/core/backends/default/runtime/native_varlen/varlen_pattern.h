#pragma once
// What a native variable-length read needs: the walk (start nodes, steps,
// admissible ends, hop bounds) and what each path writes for the final
// SELECT. Built by the planners from the syntax tree as owned copies, so a
// cached plan outlives the statement's tree.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ql/ast/syntax_tree.h"
#include "types/stored_cell.h"

namespace zarn::runtime::native_varlen {

using PropertyPairs = std::vector<std::pair<std::string, types::StoredCell>>;

// How the start nodes are found.
struct AllNodes {};
struct NodeIds {
  std::vector<std::int64_t> ids;
};
struct PropertyAnchor {
  std::string key;
  std::vector<types::StoredCell> values;
};
using NativeAnchor = std::variant<AllNodes, NodeIds, PropertyAnchor>;

// The walk, seen from the anchored node: `direction` points from the start
// node toward the reached node.
struct NativeVarlenPattern {
  std::vector<std::string> anchor_labels;
  std::vector<std::string> target_labels;
  PropertyPairs target_properties;
  std::vector<std::string> rel_types;  // empty: any type
  PropertyPairs rel_properties;
  NativeAnchor anchor = AllNodes{};
  std::uint64_t min_hops = 1;
  std::uint64_t max_hops = 1;
  bool anchor_is_right = false;
  ql::Direction direction = ql::Direction::AnyD;
};

// Hop bound of the single-item and projected-row modes, and of path values.
inline constexpr std::uint64_t kMaxEndpointHops = 5;
inline constexpr std::uint64_t kMaxPathHops = 64;

// One projected endpoint value: id(v) without a key, else v.key.
struct EndpointProjection {
  std::string var;
  std::optional<std::string> key;
  std::string column;
};

// One item of a path-values row.
enum class PathItemKind : std::uint8_t {
  Path, PathLength, PathNodes, PathRelationships, RelationshipList, RelationshipCount, EndpointValue,
};
struct PathValueItem {
  PathItemKind kind = PathItemKind::Path;
  std::string column;
  EndpointProjection endpoint;  // EndpointValue only
  bool reads_last_node = true;  // EndpointValue only: the non-anchored end
};

// One ORDER BY item: an output column, or a hidden value written next to the
// columns (h<index>, numbered in ORDER BY order among the hidden keys).
struct NativeOrderKey {
  enum class Kind : std::uint8_t { Projected, HiddenEndpoint, HiddenLength, HiddenCount };
  Kind kind = Kind::Projected;
  std::size_t index = 0;  // column index, or hidden index
  EndpointProjection endpoint;
  bool reads_last_node = true;
  bool descending = false;
};

struct ProjectedRowsMode {
  std::vector<EndpointProjection> projections;
  std::vector<NativeOrderKey> order;
};
struct PathValuesMode {
  std::vector<PathValueItem> items;
  std::vector<NativeOrderKey> order;
};
struct LengthMode {
  std::string column;
  std::string path_var;
  bool copies = false;
};
struct CountMode {
  std::string column;
};
struct EndpointMode {
  EndpointProjection projection;
  bool value_from_reached_node = true;
  bool copies = false;
};
using NativeVarlenMode = std::variant<ProjectedRowsMode, PathValuesMode, LengthMode, CountMode, EndpointMode>;

// What the walk step runs: the pattern, the mode, and the RETURN paging the
// path-values cut reads (copies; absent when not written).
struct NativeVarlenJob {
  NativeVarlenPattern pattern;
  NativeVarlenMode mode;
  std::optional<ql::Expression> skip;
  std::optional<ql::Expression> limit;
};

}  // namespace zarn::runtime::native_varlen
