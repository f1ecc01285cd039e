/*
 * Lowers one MATCH together with the WITH or RETURN after it into a single read plan. The patterns
 * go first, because the projection is resolved against the slot maps, paths and variable-length
 * relationships they yield. No value variables are in scope on this route, so both steps get an
 * empty set of them.
 */
#include "core/engine/ir/lower_match_entry.h"

#include "base/engine_error.h"
#include "core/engine/ir/lower_projection.h"

namespace zarn::engine::ir {

ReadPlan lower_match(const FunctionRegistry& registry, const std::vector<ql::PathPattern>& patterns,
                     const std::optional<ql::Where>& where, const ql::Clause* next) {
  if (patterns.empty()) throw invalid_query("MATCH requires one or more patterns");
  std::optional<ql::Expression> condition;
  if (where) condition = where->predicate;
  ReadPlan plan{lower_match_patterns(registry, patterns, condition, NameSlots{}), Projection{}};
  if (next == nullptr) return plan;
  const auto* with = std::get_if<ql::WithClause>(next);
  const auto* ret = std::get_if<ql::ReturnClause>(next);
  if (with == nullptr && ret == nullptr) return plan;

  const LoweredMatch& match = plan.match;
  NameSet varlen_names;
  // Variable-length relationships have no fixed-length slot, so the projection gets their names as
  // a separate set; unnamed ones cannot be referred to and are left out.
  for (const VarLenEdgeBinding& edge : match.varlen_edges) {
    if (edge.name) varlen_names.insert(*edge.name);
  }
  const ProjectionScope scope{registry,      match.node_slot_map, match.edge_slot_map, match.path_map,
                              varlen_names,  match.paths,         match.varlen_edges};
  const std::vector<std::string> no_values;
  plan.projection = with != nullptr ? lower_with_projection(*with, scope, no_values)
                                    : lower_return_projection(*ret, scope, no_values);
  return plan;
}

ReadPlan lower_match_fresh(const FunctionRegistry& registry, const std::vector<ql::PathPattern>& patterns,
                           const std::optional<ql::Where>& where, const ql::Clause* next) {
  try {
    return lower_match(registry, patterns, where, next);
  } catch (const EngineError&) {
    // Every kind of EngineError ends here, but other exceptions still reach the caller.
    return ReadPlan{};
  }
}

}  // namespace zarn::engine::ir
