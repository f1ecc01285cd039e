/*
 * Turns the node elements of CREATE patterns into node records and the references that name them.
 * An element's property map is split into literal and dynamic lists, which then either fill a
 * fresh record or are merged into the record its name already has in the clause state. The state's
 * name index holds positions in the record vector, so records are only appended. A new name enters
 * the scope after its own properties are lowered, so the order of the elements decides what later
 * values can read.
 */
#include "core/engine/ir/lower_create_node.h"

#include <algorithm>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/fold_temporal.h"
#include "core/engine/ir/lower_clause_expr.h"

namespace zarn::engine::ir {

namespace create_node_lowering {

bool has_key(const auto& props, const std::string& key) {
  return std::any_of(props.begin(), props.end(), [&name = key](const auto& entry) { return entry.first == name; });
}

// Adds what a repeated element of the same variable writes to the node's
// record; a key may be written twice only with the same literal.
void extend_node_spec(CreateNodeSpec& spec, const std::vector<std::string>& labels, CreateProps props) {
  for (const std::string& label : labels) {
    if (std::find(spec.labels.begin(), spec.labels.end(), label) == spec.labels.end()) {
      spec.labels.push_back(label);
    }
  }
  // Writing {k: 1} twice keeps one entry, while {k: 1} and then {k: 2} is refused. The key is
  // moved out only on the append path, so the error texts can still use it.
  for (auto& [key, value] : props.literal_props) {
    if (has_key(spec.dynamic_props, key)) {
      throw invalid_query("CREATE repeats property '" + key +
                          "' as both literal and dynamic on the same node");
    }
    const auto existing = std::find_if(spec.literal_props.begin(), spec.literal_props.end(),
                                       [&name = key](const auto& entry) { return entry.first == name; });
    if (existing == spec.literal_props.end()) {
      spec.literal_props.emplace_back(std::move(key), std::move(value));
    } else if (!(existing->second == value)) {
      throw invalid_query("CREATE repeats property '" + key + "' with conflicting literal values");
    }
  }
  for (auto& [key, value] : props.dynamic_props) {
    if (has_key(spec.literal_props, key)) {
      throw invalid_query("CREATE repeats property '" + key +
                          "' as both literal and dynamic on the same node");
    }
    // Dynamic values are not compared, so even the same expression written twice for one key is
    // refused. Folded temporal constants are in this list too and follow the same rule.
    if (has_key(spec.dynamic_props, key)) {
      throw invalid_query("CREATE repeats dynamic property '" + key + "' on the same node");
    }
    spec.dynamic_props.emplace_back(std::move(key), std::move(value));
  }
}

}  // namespace create_node_lowering

CreateProps split_create_props(const std::vector<ql::MapEntry>& props, const CreateValueScope& scope) {
  CreateProps out;
  for (const ql::MapEntry& entry : props) {
    if (const auto* literal = std::get_if<ql::PrimV>(&entry.value.node)) {
      // A null literal leaves no entry, so {k: null} neither sets k nor clashes with another k.
      // The continue covers nulls as well, which keeps them from reaching the dynamic list.
      if (!std::holds_alternative<ql::NullV>(*literal)) out.literal_props.emplace_back(entry.key, *literal);
      continue;
    }
    if (auto folded = fold_arith(entry.value)) {
      out.literal_props.emplace_back(entry.key, std::move(*folded));
      continue;
    }
    if (auto temporal = fold_temporal_call(entry.value, fold_arith)) {
      // The dereference relies on a folded temporal call being a PropertyConst.
      auto& constant = *temporal->get_if<IRExpr::PropertyConst>();
      out.dynamic_props.emplace_back(entry.key, ResolvedIRExpr::PropertyConst{std::move(constant.value)});
      continue;
    }
    out.dynamic_props.emplace_back(entry.key, lower_simple_expr(entry.value, scope.rows, scope.nodes, scope.edges));
  }
  return out;
}

CreateNodeRef lower_create_node(const ql::NodePattern& element, const std::set<std::string>& bound_nodes,
                                const NameSlots& planned_slots, CreateValueScope& scope,
                                CreateClauseState& state) {
  const std::optional<std::string>& name = element.var;
  if (name && (bound_nodes.contains(*name) || scope.rows.contains(*name))) {
    if (!element.labels.empty() || !element.properties.empty()) {
      throw invalid_query("CREATE cannot redeclare the bound variable '" + *name +
                          "' with labels or properties");
    }
    state.referenced_existing.insert(*name);
    return CreateNodeRef{CreateNodeRef::Existing{*name}};
  }
  CreateNodeRef ref = name ? CreateNodeRef{CreateNodeRef::New{*name}}
                           : CreateNodeRef{CreateNodeRef::Anonymous{state.anonymous_counter++}};
  CreateProps props = split_create_props(element.properties, scope);
  if (!name) {
    // An unnamed element cannot be mentioned again, so its record is final here and needs no index
    // entry.
    state.nodes.push_back(CreateNodeSpec{element.labels, std::move(props.literal_props),
                                         std::move(props.dynamic_props), std::nullopt, ref});
    return ref;
  }
  if (const auto known = state.created_index.find(*name); known != state.created_index.end()) {
    create_node_lowering::extend_node_spec(state.nodes[known->second], element.labels, std::move(props));
  } else {
    // The size before the push is the position the new record will take.
    state.created_index.emplace(*name, state.nodes.size());
    CreateNodeSpec spec{{}, {}, {}, *name, ref};
    // Filling an empty record through the same merge applies the repeat rules inside one element
    // too: (n:A:A) gets the label A once.
    create_node_lowering::extend_node_spec(spec, element.labels, std::move(props));
    state.nodes.push_back(std::move(spec));
  }
  if (const auto planned = planned_slots.find(*name); planned != planned_slots.end()) {
    scope.nodes[*name] = planned->second;
  }
  return ref;
}

// Relationship elements and unnamed nodes are passed over, so ()-[r]->(b) gives b. The result is
// empty when no node has a name.
std::optional<std::string> first_named_node(const std::vector<ql::PathPattern>& patterns) {
  for (const ql::PathPattern& pattern : patterns) {
    for (const ql::PatternAtom& atom : pattern.pattern) {
      const auto* node = std::get_if<ql::NodePattern>(&atom);
      if (node != nullptr && node->var) return node->var;
    }
  }
  return std::nullopt;
}

}  // namespace zarn::engine::ir
