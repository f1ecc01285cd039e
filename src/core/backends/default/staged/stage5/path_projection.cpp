/*
 * Turns paths and variable-length relationships into SQL over a binds row. The central choice is
 * where a path lives: in a value column if an earlier block handed it over, otherwise in the path
 * tables, read by index and row key. Lookups by name answer nothing for a name they do not know,
 * so a caller can try them in turn, whereas a path item with a negative slot throws.
 */
#include "core/backends/default/staged/stage5/path_projection.h"

#include <fmt/format.h>

#include <vector>

#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::staged {

namespace path_projection_detail {

// Throws at the first match and otherwise visits the children with the same depth counter, whose
// guard raises InvalidQuery when the nesting is too deep. The argument has to be the path variable
// itself; for a larger argument the walk goes on inside it.
void find_size_of_path(const engine::ir::HybridPlan& plan, const engine::ir::IRExpr& expr, std::size_t& depth) {
  using engine::ir::IRExpr;
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* size = expr.get_if<IRExpr::Size>()) {
    const auto* var = size->arg->get_if<IRExpr::Var>();
    if (var != nullptr && plan.path_map.contains(var->var)) {
      throw invalid_query(fmt::format("InvalidArgumentType: size() of the path '{}'; length() gives its length",
                                      var->var));
    }
  }
  engine::ir::for_each_child(expr, [&](const IRExpr& child) { find_size_of_path(plan, child, depth); });
}

}  // namespace path_projection_detail

void refuse_size_of_path(const engine::ir::HybridPlan& plan, const engine::ir::IRExpr& expr) {
  std::size_t depth = 0;
  path_projection_detail::find_size_of_path(plan, expr, depth);
}

std::string path_part_sql(const ProjectionScope& scope, std::uint64_t index, PathPart part) {
  // Has to be asked before the switch, whose reads go by this block's row key and so suit the
  // paths the block matched itself.
  if (const auto name = carried_path_name(*scope.plan, index)) {
    return path_value_part_sql(binds_col_ref(*name + "__value"), part);
  }
  switch (part) {
    case PathPart::Whole: return path_value_from_table_sql(index, scope.row_key);
    case PathPart::Nodes: return path_nodes_from_table_sql(index, scope.row_key);
    case PathPart::Relationships: return path_rels_from_table_sql(index, scope.row_key);
    // Length leaves the switch for the return below it, so the function ends in a return for each
    // part.
    case PathPart::Length: break;
  }
  return path_length_from_table_sql(index, scope.row_key);
}

std::optional<std::string> named_path_part_sql(const ProjectionScope& scope, const std::string& name, PathPart part) {
  const auto found = scope.plan->path_map.find(name);
  // A negative slot counts as no path. It must be turned away before the cast below, which would
  // turn -1 into the largest unsigned index.
  if (found == scope.plan->path_map.end() || found->second < 0) return std::nullopt;
  // A path listed among the plan's values is read by its own name: p comes from "p__value",
  // whatever its index.
  if (is_bound_scalar(*scope.plan, name)) {
    return path_value_part_sql(binds_col_ref(name + "__value"), part);
  }
  return path_part_sql(scope, static_cast<std::uint64_t>(found->second), part);
}

// The block's own relationships and those of its OPTIONAL MATCH groups (a
// group that matched nothing left the edge path NULL, and so the list).
std::optional<std::string> varlen_epath_column_of(const engine::ir::HybridPlan& plan, const std::string& name) {
  // Pointers avoid copying the plan's lists. The block's own list stands first, so its entry wins
  // if an optional group has one of the same name.
  std::vector<const std::vector<engine::ir::VarLenEdgeBinding>*> lists{&plan.varlen_edges};
  for (const engine::ir::OptionalMatchPlan& group : plan.optionals) lists.push_back(&group.varlen_edges);
  for (const auto* edges : lists) {
    for (const engine::ir::VarLenEdgeBinding& edge : *edges) {
      if (edge.name == name) return varlen_epath_column(static_cast<std::int64_t>(edge.index));
    }
  }
  return std::nullopt;
}

std::optional<std::string> varlen_relationships_sql(const ProjectionScope& scope, const std::string& name) {
  const std::optional<std::string> epath = varlen_epath_column_of(*scope.plan, name);
  if (!epath) return std::nullopt;
  return edge_path_relationships_sql(binds_col_ref(*epath));
}

std::optional<std::string> path_item_sql(const ProjectionScope& scope, const engine::ir::ReturnItem& item) {
  using engine::ir::ReturnItem;
  const auto at = [&scope](engine::ir::Slot var, PathPart part) {
    // The slot is signed and path_part_sql takes an unsigned index, so a negative one is stopped
    // here as an internal error.
    if (var < 0) throw internal_error("path item var out of bounds");
    return path_part_sql(scope, static_cast<std::uint64_t>(var), part);
  };
  if (const auto* i = std::get_if<ReturnItem::Path>(&item.node)) return at(i->var, PathPart::Whole);
  if (const auto* i = std::get_if<ReturnItem::PathNodes>(&item.node)) return at(i->var, PathPart::Nodes);
  if (const auto* i = std::get_if<ReturnItem::PathRels>(&item.node)) return at(i->var, PathPart::Relationships);
  if (const auto* i = std::get_if<ReturnItem::PathLength>(&item.node)) return at(i->var, PathPart::Length);
  return std::nullopt;
}

}  // namespace zarn::staged
