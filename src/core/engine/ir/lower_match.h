#pragma once
// MATCH patterns as numbered node and relationship slots with their labels,
// types, directions and hop ranges, named paths, and filters: those that
// test one node or relationship sit on its binding, the rest form the
// residual filter over slots.

#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/hybrid_plan.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

struct LoweredMatch {
  std::vector<std::string> node_names;  // per node slot; "" when anonymous
  std::vector<std::string> edge_names;  // per fixed-length relationship slot
  std::vector<NodeBinding> nodes;       // in slot order
  std::vector<EdgeBinding> edges;       // in pattern order
  std::vector<VarLenEdgeBinding> varlen_edges;
  std::vector<PathBinding> paths;
  // Variables the residual filter reads that this MATCH does not bind;
  // sorted, no duplicates.
  std::vector<std::string> filter_vars;
  std::optional<ResolvedWhereIR> filter;  // the residual
  NameSlots node_slot_map;
  NameSlots edge_slot_map;
  NameSlots path_map;
};

// Lowers the patterns of a MATCH (all MATCH clauses of a block, in order)
// and their combined WHERE. `values` are the value variables in scope (name
// to value column); the registry's WHERE hooks rewrite calls in the WHERE
// first (where_rewrite.h). Throws EngineError InvalidQuery: no pattern, a
// relationship variable bound twice, an inline
// property value that is neither constant nor a variable or a property of
// one, an unknown variable in the WHERE, or a WHERE that neither the split
// nor the plainer fallback lowering can take (the message carries both
// refusals).
LoweredMatch lower_match_patterns(const FunctionRegistry& registry,
                                  const std::vector<ql::PathPattern>& patterns,
                                  const std::optional<ql::Expression>& where,
                                  const NameSlots& values);

}  // namespace zarn::engine::ir
