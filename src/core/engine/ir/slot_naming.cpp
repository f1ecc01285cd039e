/*
 * Gives generated names to pattern elements that a query left unnamed. For a lowered MATCH it
 * fills the empty entries of the node and relationship name lists in place, then rebuilds both
 * name-to-slot maps from them. For a MERGE it writes the names into the clause itself, using a
 * counter owned by the caller to keep the names of successive clauses apart.
 */
#include "core/engine/ir/slot_naming.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "core/engine/ir/internal_names.h"

namespace zarn::engine::ir {

namespace {

void name_unnamed(std::vector<std::string>& names, std::string_view prefix) {
  for (std::size_t slot = 0; slot < names.size(); ++slot) {
    if (names[slot].empty()) names[slot] = std::string(prefix) + std::to_string(slot);
  }
}

}  // namespace

void name_merge_elements(ql::Clause& clause, std::uint64_t& merge_counter) {
  auto* merge = std::get_if<ql::MergeClause>(&clause);
  if (merge == nullptr) return;
  auto& atoms = merge->pattern.pattern;
  const auto unnamed = [](const ql::PatternAtom& atom) {
    return std::visit([](const auto& element) { return !element.var.has_value(); }, atom);
  };
  if (std::none_of(atoms.begin(), atoms.end(), unnamed)) return;
  const std::string prefix = "__merge_" + std::to_string(merge_counter++) + "_";
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    std::visit(
        [&](auto& element) {
          if (element.var) return;
          const bool node = std::is_same_v<std::decay_t<decltype(element)>, ql::NodePattern>;
          // The letter keeps neighbours apart, since positions 0 and 1 both halve to 0: with
          // counter value 4, a node, relationship, node pattern gets __merge_4_n0, __merge_4_r0
          // and __merge_4_n1.
          element.var = prefix + (node ? "n" : "r") + std::to_string(i / 2);
        },
        atoms[i]);
  }
}

ql::Clause clone_named_merge(const ql::Clause& clause, std::uint64_t& merge_counter) {
  ql::Clause copy = clause;
  name_merge_elements(copy, merge_counter);
  return copy;
}

void name_anonymous_slots(LoweredMatch& match) {
  name_unnamed(match.node_names, kAnonNodePrefix);
  name_unnamed(match.edge_names, kAnonEdgePrefix);
  // The maps come after the naming because index_named_vars skips empty names, so slots still
  // unnamed would be missing from them.
  match.node_slot_map = index_named_vars(match.node_names);
  match.edge_slot_map = index_named_vars(match.edge_names);
}

}  // namespace zarn::engine::ir
