#include "core/engine/ir/slot_naming.h"

#include <string>

#include "core/engine/ir/internal_names.h"

namespace zarn::engine::ir {

namespace {

void name_unnamed(std::vector<std::string>& names, std::string_view prefix) {
  for (std::size_t slot = 0; slot < names.size(); ++slot) {
    if (names[slot].empty()) names[slot] = std::string(prefix) + std::to_string(slot);
  }
}

}  // namespace

void name_anonymous_slots(LoweredMatch& match) {
  name_unnamed(match.node_names, kAnonNodePrefix);
  name_unnamed(match.edge_names, kAnonEdgePrefix);
  match.node_slot_map = index_named_vars(match.node_names);
  match.edge_slot_map = index_named_vars(match.edge_names);
}

}  // namespace zarn::engine::ir
