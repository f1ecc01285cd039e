/*
 * Extends a block's numbering with the variables of OPTIONAL MATCH groups and with the paths of a
 * lowered MATCH. Group variables are gathered over all groups and then appended to the caller's
 * name lists and maps, which have to stay in step. Path bindings are copied out under numbers from
 * the caller's path index, with their element slots either kept or translated by name into the
 * block's maps.
 */
#include "core/engine/ir/slot_registration.h"

#include <map>

#include "base/engine_error.h"

#include "core/engine/ir/name_collection.h"

namespace zarn::engine::ir {

namespace {

void register_in_order(const OrderedNames& names, std::vector<std::string>& list, NameSlots& map) {
  for (const std::string& name : names) {
    // The slot is the list's size before the append, so the two updates belong together: with the
    // list {a, b}, a new c gets slot 2, while a name already mapped changes neither.
    if (map.emplace(name, static_cast<Slot>(list.size())).second) list.push_back(name);
  }
}

// Goes from a slot to its name and from there to the block's slot: slot 1 with names {a, b} and b
// at 5 in the block gives 5. A slot past the end of the names fails the same way as a name the
// block lacks.
std::vector<Slot> slots_in_block(const std::vector<Slot>& slots, const std::vector<std::string>& names,
                                 const NameSlots& block, const std::string& path) {
  std::vector<Slot> out;
  out.reserve(slots.size());
  for (Slot slot : slots) {
    const auto index = static_cast<std::size_t>(slot);
    const auto found = index < names.size() ? block.find(names[index]) : block.end();
    if (found == block.end()) {
      throw invalid_query("path variable '" + path + "' has an element without a variable of the block");
    }
    out.push_back(found->second);
  }
  return out;
}

}  // namespace

void register_optional_pattern_vars(const std::vector<OptionalMatchPart>& groups,
                                    std::vector<std::string>& node_names, NameSlots& node_map,
                                    std::vector<std::string>& edge_names, NameSlots& edge_map) {
  // Gathering every group before registering makes the numbering follow name order across groups,
  // not the order in which the groups are written.
  OrderedNames nodes;
  OrderedNames relationships;
  for (const OptionalMatchPart& group : groups) {
    for (const ql::PathPattern& path : group.patterns) {
      AtomNames names = pattern_atom_names(path.pattern);
      nodes.insert(names.nodes.begin(), names.nodes.end());
      relationships.insert(names.relationships.begin(), names.relationships.end());
    }
  }
  register_in_order(nodes, node_names, node_map);
  register_in_order(relationships, edge_names, edge_map);
}

std::vector<PathBinding> carry_path_bindings(const LoweredMatch& match, const NameSlots& node_map,
                                             const NameSlots& edge_map, NameSlots& path_index,
                                             std::uint64_t& next_path, bool remap) {
  std::vector<PathBinding> out;
  if (match.path_map.empty() || match.paths.empty()) return out;
  std::map<std::uint64_t, std::string> names_by_index;
  // Inverts the name-to-index map so that a binding can find its name; if two names shared an
  // index, only the first one met would be kept.
  for (const auto& [name, index] : match.path_map) names_by_index.emplace(index, name);
  for (const PathBinding& path : match.paths) {
    const auto named = names_by_index.find(path.var);
    // A binding without a name is dropped, so the result can be shorter than match.paths.
    if (named == names_by_index.end()) continue;
    const std::string& name = named->second;
    auto [target, inserted] = path_index.emplace(name, static_cast<Slot>(next_path));
    // The number is used up only by a new name: with next_path at 3 and p already at 1, p keeps 1,
    // a new q takes 3, and next_path becomes 4.
    if (inserted) ++next_path;
    PathBinding carried{path.node_slots, path.edge_slots, static_cast<std::uint64_t>(target->second),
                        path.step_segments};
    if (remap) {
      carried.node_slots = slots_in_block(path.node_slots, match.node_names, node_map, name);
      carried.edge_slots = slots_in_block(path.edge_slots, match.edge_names, edge_map, name);
    }
    out.push_back(std::move(carried));
  }
  return out;
}

}  // namespace zarn::engine::ir
