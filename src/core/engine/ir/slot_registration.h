#pragma once
// Giving block slots to the variables of OPTIONAL MATCH groups, and
// carrying a lowered MATCH's path bindings into the block's numbering.

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/ir/lower_match.h"
#include "core/engine/segment.h"

namespace zarn::engine::ir {

// The groups' node variables in name order, then their named relationship
// variables (fixed or variable length) in name order; each name the map does
// not hold yet is appended to the list and mapped to its position.
void register_optional_pattern_vars(const std::vector<OptionalMatchPart>& groups,
                                    std::vector<std::string>& node_names, NameSlots& node_map,
                                    std::vector<std::string>& edge_names, NameSlots& edge_map);

// The named path bindings of `match`, in order, each numbered by the path's
// entry in `path_index`, or by `next_path` (recorded in `path_index` and
// advanced) when it has none. With `remap`, node and relationship slots are
// translated by name into `node_map` and `edge_map`; otherwise they are
// kept. Throws EngineError InvalidQuery when a path element has no slot
// there.
std::vector<PathBinding> carry_path_bindings(const LoweredMatch& match, const NameSlots& node_map,
                                             const NameSlots& edge_map, NameSlots& path_index,
                                             std::uint64_t& next_path, bool remap);

}  // namespace zarn::engine::ir
