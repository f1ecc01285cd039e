#pragma once
// OPTIONAL MATCH groups of a block: each group's patterns lowered on their
// own, then numbered into the block's slots (see OptionalMatchPlan), and its
// WHERE lowered over the block's variables once the group's are known.

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/segment.h"

namespace zarn::engine::ir {

// The block's variables as the groups find them; the groups add theirs.
struct OptionalGroupSlots {
  std::vector<std::string>& node_names;
  NameSlots& node_map;
  std::vector<std::string>& edge_names;
  NameSlots& edge_map;
  NameSlots& path_map;
  std::uint64_t next_path = 0;    // first free path index
  std::uint64_t next_varlen = 0;  // first free variable-length index
};

// One plan per group, in order; a later group correlates with the named
// variables of an earlier one. Throws EngineError InvalidQuery for what
// MATCH lowering refuses, and "unsupported WHERE expression: ..." for a
// WHERE neither WHERE lowering takes.
std::vector<OptionalMatchPlan> lower_optional_matches(const FunctionRegistry& registry,
                                                      const std::vector<OptionalMatchPart>& groups,
                                                      OptionalGroupSlots& slots, const NameSlots& values);

}  // namespace zarn::engine::ir
