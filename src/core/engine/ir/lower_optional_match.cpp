/*
 * Lowers each OPTIONAL MATCH group as a pattern of its own, then renumbers it into slot tables
 * shared by the whole block. Names decide the mapping: a known name takes the block's slot,
 * anything else gets a new one, and bindings, path data and inline filters are carried over to
 * match. The WHERE comes last, when the tables already hold the group's own variables. Groups must
 * run in order, since what one adds to the tables is what later ones correlate with.
 */
#include "core/engine/ir/lower_optional_match.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/lower_match.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/lower_where_fallback.h"
#include "core/engine/ir/optional_outer_properties.h"
#include "core/engine/ir/scope.h"
#include "core/engine/ir/slot_registration.h"
#include "core/engine/ir/value_where_rewrite.h"
#include "core/engine/ir/where_rewrite.h"

namespace zarn::engine::ir {

namespace optional_match_lowering {

// Group slot -> block slot, per kind.
struct SlotRemap {
  std::map<Slot, Slot> nodes;
  std::map<Slot, Slot> edges;

  Slot node(Slot slot) const { return at(nodes, slot); }
  Slot edge(Slot slot) const { return at(edges, slot); }

 private:
  static Slot at(const std::map<Slot, Slot>& map, Slot slot) {
    const auto found = map.find(slot);
    // A miss throws instead of passing the number through, because a group slot left as it is
    // could denote a different element of the block.
    if (found == map.end()) throw internal_error("OPTIONAL MATCH element without a block slot");
    return found->second;
  }
};

void remap_access(ResolvedPredAccess& access, const SlotRemap& remap) {
  if (auto* prop = std::get_if<ResolvedPredAccess::Prop>(&access.node)) {
    // Nodes and relationships are numbered separately, so the same number can occur in both tables
    // and the kind has to choose. Access forms other than properties and labels are left as they
    // are.
    prop->var = prop->kind == VarKind::Edge ? remap.edge(prop->var) : remap.node(prop->var);
  } else if (auto* label = std::get_if<ResolvedPredAccess::Label>(&access.node)) {
    label->var = remap.node(label->var);
  }
}

// The filters a group's elements carry come from inline properties alone
// (its WHERE is lowered over the block): conjunctions of predicates whose
// operands are properties, row fields and constants. The left operand of a
// variable-length relationship's predicate is a property of that
// relationship, known by its number (`varlen`: the group's, then the
// block's).
void remap_inline_filter(ResolvedWhereIR& filter, const SlotRemap& remap,
                         std::optional<std::pair<Slot, Slot>> varlen = std::nullopt) {
  if (auto* pred = filter.get_if<ResolvedWhereIR::Pred>()) {
    auto* own = varlen ? std::get_if<ResolvedPredAccess::Prop>(&pred->value.lhs.node) : nullptr;
    // A variable-length relationship is numbered apart from the fixed-length ones. Without this
    // test its number would be looked up among the fixed-length slots and find the wrong element
    // or none. With `varlen` {0, 2}, a left operand on relationship 0 becomes 2.
    if (own != nullptr && own->kind == VarKind::Edge && own->var == varlen->first) {
      own->var = varlen->second;
    } else {
      remap_access(pred->value.lhs, remap);
    }
    if (pred->value.rhs) remap_access(*pred->value.rhs, remap);
  } else if (auto* all = filter.get_if<ResolvedWhereIR::And>()) {
    for (auto& child : all->value) remap_inline_filter(*child, remap, varlen);
  } else {
    throw internal_error("unexpected inline filter shape in OPTIONAL MATCH");
  }
}

void remap_optional_filter(std::optional<ResolvedWhereIR>& filter, const SlotRemap& remap,
                           std::optional<std::pair<Slot, Slot>> varlen = std::nullopt) {
  if (filter) remap_inline_filter(*filter, remap, varlen);
}

// Lowers one group. It holds references to the block's tables, so the slots and indexes it hands
// out stay taken for the groups after it.
class GroupLowering {
 public:
  GroupLowering(const FunctionRegistry& registry, OptionalGroupSlots& slots, const NameSlots& values)
      : registry_(registry), slots_(slots), values_(values) {}

  OptionalMatchPlan run(const OptionalMatchPart& written, std::size_t serial) {
    // From here on both the patterns and the WHERE are read from this rewritten copy, not from
    // `written`.
    const OptionalMatchPart group = outer_properties_in_where(written, slots_.node_map, slots_.edge_map, serial);
    LoweredMatch match = lower_match_patterns(registry_, group.patterns, std::nullopt, values_);
    OptionalMatchPlan plan;
    SlotRemap remap;
    // Both remaps must be complete before the loops below, since relationships translate their end
    // nodes too.
    number_elements(match.node_names, slots_.node_names, slots_.node_map, kAnonNodePrefix, remap.nodes,
                    plan.correlated_nodes);
    number_elements(match.edge_names, slots_.edge_names, slots_.edge_map, kAnonEdgePrefix, remap.edges,
                    plan.correlated_edges);
    // Has to follow number_elements(), which also writes the generated names of anonymous elements
    // back into `match`; paths are translated by those names.
    plan.paths = carry_paths(match);
    for (NodeBinding& node : match.nodes) {
      node.slot = remap.node(node.slot);
      remap_optional_filter(node.filter, remap);
      plan.nodes.push_back(std::move(node));
    }
    for (EdgeBinding& edge : match.edges) {
      edge.slot = remap.edge(edge.slot);
      edge.left = remap.node(edge.left);
      edge.right = remap.node(edge.right);
      remap_optional_filter(edge.filter, remap);
      plan.edges.push_back(std::move(edge));
    }
    for (VarLenEdgeBinding& edge : match.varlen_edges) {
      // Saved before the next line overwrites it, as the filter needs both the old and the new
      // number.
      const auto group_index = static_cast<Slot>(edge.index);
      edge.index = slots_.next_varlen++;
      edge.left = remap.node(edge.left);
      edge.right = remap.node(edge.right);
      remap_optional_filter(edge.filter, remap, std::pair{group_index, static_cast<Slot>(edge.index)});
      plan.varlen_edges.push_back(std::move(edge));
    }
    if (group.where_) plan.filter = lower_group_where(*group.where_);
    return plan;
  }

 private:
  // Gives each group slot its block slot. A name written in the query that
  // the block knows is the block's variable (correlated); anything else,
  // anonymous elements included, is new to the block.
  static void number_elements(std::vector<std::string>& group_names, std::vector<std::string>& block_names,
                              NameSlots& block_map, std::string_view anonymous_prefix, std::map<Slot, Slot>& remap,
                              std::vector<Slot>& correlated) {
    // With block nodes a, b and group nodes b, "", c: b maps 0 to 1 and is correlated, the
    // anonymous node maps 1 to 2 and is named after slot 2, and c maps 2 to 3.
    for (std::size_t i = 0; i < group_names.size(); ++i) {
      std::string& name = group_names[i];
      if (!name.empty()) {
        if (const auto known = block_map.find(name); known != block_map.end()) {
          remap.emplace(static_cast<Slot>(i), known->second);
          correlated.push_back(known->second);
          continue;
        }
      }
      // Read before the push, so the slot equals the index at which the name lands in the block's
      // list.
      const auto slot = static_cast<Slot>(block_names.size());
      if (name.empty()) name = std::string(anonymous_prefix) + std::to_string(slot);
      block_names.push_back(name);
      block_map.emplace(name, slot);
      remap.emplace(static_cast<Slot>(i), slot);
    }
    // Leaves the correlated block slots in ascending order without duplicates; elements new to the
    // block are not among them.
    std::sort(correlated.begin(), correlated.end());
    correlated.erase(std::unique(correlated.begin(), correlated.end()), correlated.end());
  }

  std::vector<PathBinding> carry_paths(LoweredMatch& match) {
    // The names now are the block's: translate the paths by name.
    match.node_slot_map = index_named_vars(match.node_names);
    match.edge_slot_map = index_named_vars(match.edge_names);
    return carry_path_bindings(match, slots_.node_map, slots_.edge_map, slots_.path_map, slots_.next_path, true);
  }

  ResolvedWhereIR lower_group_where(const ql::Expression& where) {
    NameSet value_names;
    for (const auto& [name, column] : values_) value_names.insert(name);
    const ql::Expression rewritten = rewrite_where_expr(
        rewrite_bool_props(where, value_names, true),
        FunctionCallContext{registry_, slots_.node_map, slots_.edge_map, slots_.path_map, no_paths_});
    // Looks names up in the block's tables, so variables of this group, of earlier groups and of
    // the rest of the block are classified alike.
    const VarClassifier classify = [this](const std::string& name) {
      return var_kind_of(slots_.node_map, slots_.edge_map, name);
    };
    // Resolving the slots is inside the try as well, so a refusal from either step leads to the
    // fallback.
    try {
      const WhereIR filter = lower_where(rewritten, classify);
      return resolve_global_filter(filter, BlockScopes{slots_.node_map, slots_.edge_map, slots_.path_map, values_});
    } catch (const EngineError& split_error) {
      // Only a refusal of the query is worth a second attempt; other kinds of error go straight to
      // the caller. The fallback also receives the first refusal.
      if (split_error.kind() != ErrorKind::InvalidQuery) throw;
      return lower_where_after_refusal(split_error, rewritten, slots_.node_map, slots_.edge_map, values_);
    }
  }

  const FunctionRegistry& registry_;
  OptionalGroupSlots& slots_;
  const NameSlots& values_;
  // Stays empty: the function call rewriting is given the path names but no path bindings.
  const std::vector<PathBinding> no_paths_;
};

}  // namespace optional_match_lowering

std::vector<OptionalMatchPlan> lower_optional_matches(const FunctionRegistry& registry,
                                                      const std::vector<OptionalMatchPart>& groups,
                                                      OptionalGroupSlots& slots, const NameSlots& values) {
  std::vector<OptionalMatchPlan> plans;
  for (const OptionalMatchPart& group : groups) {
    // plans.size() is evaluated before the new plan is added, so the groups get serials 0, 1, 2
    // and so on.
    plans.push_back(optional_match_lowering::GroupLowering(registry, slots, values).run(group, plans.size()));
  }
  return plans;
}

}  // namespace zarn::engine::ir
