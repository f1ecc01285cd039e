#pragma once
// The two multi-column native planners: several endpoint values of the
// reached node (projected rows, up to five hops), and path values (the path,
// its nodes, relationships and length, the relationship list and its size,
// endpoint values of either end; up to 64 hops). Each gives the walk, the
// columns and the ORDER BY keys, or none.

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::native_varlen {

struct ProjectedRowsPlan {
  NativeVarlenPattern pattern;
  ProjectedRowsMode mode;
};
struct PathValuesPlan {
  NativeVarlenPattern pattern;
  PathValuesMode mode;
};

// Only for more than one item or an ORDER BY; every item id(v) (aliased) or
// v.key of the one non-anchored node.
std::optional<ProjectedRowsPlan> plan_native_projected_rows(const std::vector<ql::PathPattern>& patterns,
                                                            const ql::Where* where,
                                                            const std::vector<ql::Expression>& items,
                                                            const std::vector<ql::SortItem>& order_by);

std::optional<PathValuesPlan> plan_native_path_values(const std::vector<ql::PathPattern>& patterns,
                                                      const ql::Where* where,
                                                      const std::vector<ql::Expression>& items,
                                                      const std::vector<ql::SortItem>& order_by);

// The node's variable, else the default name.
std::string native_endpoint_node(const ql::NodePattern& node, const char* default_name);

}  // namespace zarn::runtime::native_varlen
