#pragma once
// The length of a path variable known from its pattern alone.

#include <cstdint>
#include <optional>

#include "core/engine/ir/hybrid_plan.h"

namespace zarn::engine::ir {

// The length of a path made of fixed-length relationships only. A binding
// lists no variable-length relationship, so such a path has fewer
// relationships than gaps between its nodes: nothing, its length is known
// per row only.
inline std::optional<std::int64_t> fixed_path_length(const PathBinding& path) {
  if (path.node_slots.size() != path.edge_slots.size() + 1) return std::nullopt;
  return static_cast<std::int64_t>(path.edge_slots.size());
}

}  // namespace zarn::engine::ir
