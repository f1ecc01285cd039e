#pragma once
// SQL of IR scalar expressions inside the SELECT of a read query, over the
// rows it joins: one node row per node variable (alias t<n> from the
// statement's allocator, column node_id), relationship rows e<i> (id,
// from_node, to_node) with type rows e<i>t, segment rows r<k>, the binds
// table b, and the plan's path variables. A variable must name one of them
// (or a substitution): an unknown one is an internal error, never a column
// that happens to share its name.

#include <map>
#include <span>
#include <string>

#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/path_json.h"
#include "core/engine/ir/ir_expr.h"

namespace zarn::sql {

struct ReadScalarContext {
  // Indexed by node / relationship id; empty for an anonymous element.
  std::span<const std::string> node_var_names;
  std::span<const std::string> edge_var_names;
  std::span<const PathBinding> path_bindings;
  const std::map<std::string, Slot>* path_var_ids = nullptr;
  // Position k is the segment row r<k>.
  std::span<const VarLenSegment> varlens;
  NodeAliasAllocator* node_alias_allocator = nullptr;
  // Path entities by correlated subqueries rather than joined property maps.
  bool correlated_entities = false;
};

std::string scalar_expr_sql_inner(const engine::ir::IRExpr& expr, const ReadScalarContext& context);
std::string graph_selector_sql(const engine::ir::GraphSelector& selector, const ReadScalarContext& context);
// The expression as an element of json_array / json_object: JSON booleans,
// nested arrays, entity objects for graph variables.
std::string json_element_sql(const engine::ir::IRExpr& expr, const ReadScalarContext& context);

}  // namespace zarn::sql
