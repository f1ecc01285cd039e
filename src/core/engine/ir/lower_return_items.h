#pragma once
// The items of one RETURN or WITH projection as output columns: each item
// becomes exactly one ReturnItem (an entity, a property, a path, a computed
// value or an aggregate) named by its AS alias, else by the text of its
// expression (column_text.h). Scalar items built here are computed before
// grouping (PreAgg).
//
// Failures are EngineError InvalidQuery; no item is ever left out silently:
// an item that cannot be lowered fails the whole projection with the reason.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::engine::ir {

// The graph variables a projection may name; all borrowed from the caller.
struct ProjectionScope {
  const FunctionRegistry& registry;
  const NameSlots& node_vars;
  const NameSlots& edge_vars;
  const NameSlots& path_vars;  // to the index in path_bindings
  const NameSet& varlen_names;  // relationship variables with a hop range
  const std::vector<PathBinding>& path_bindings;
  const std::vector<VarLenEdgeBinding>& varlen_edges;
};

using OrderKeys = std::vector<std::pair<std::string, ql::SortOrder>>;

struct LoweredReturnItems {
  std::vector<ReturnItem> items;  // one per input item, in input order
  // The ORDER BY items that are a bare variable or an alias: that name and
  // the direction; other items contribute nothing.
  OrderKeys order_by;
  bool has_aggregates = false;  // some item is an Agg
};

LoweredReturnItems lower_return_items(const std::vector<ql::Expression>& items,
                                      const std::vector<ql::SortItem>& order_by, const ProjectionScope& scope);

// Every variable name `expr` reads (list elements, map values, arithmetic
// operands, call arguments, property bases, through aliases) that no scope
// knows, in visiting order, appended to `out`.
void collect_unbound_vars(const ql::Expression& expr, const ProjectionScope& scope, std::vector<std::string>& out);

// The path whose only relationship is the variable-length relationship
// `name`, when exactly one such path exists: RETURN r then reads the
// relationship list of that path.
std::optional<Slot> varlen_path_of(const std::string& name, const ProjectionScope& scope);

}  // namespace zarn::engine::ir
