/*
 * Recognises the small literal patterns the write shortcuts accept and copies out their names and
 * encoded values. Anything outside a pattern gives none or null, and no function here takes the
 * store, so callers can try one pattern after another without side effects. Path recognisers
 * unwrap the single node and pass it to the node recognisers. Returned pointers refer into the
 * syntax tree, while the Literal structs own their strings and cells.
 */
#include "core/backends/default/runtime/bulk/shortcut_patterns.h"

#include <set>
#include <variant>

#include "core/backends/default/runtime/bulk/literal_values.h"
#include "core/backends/default/runtime/expression_recognisers.h"

namespace zarn::runtime::bulk {

namespace shortcut_patterns_detail {

// Constant properties; a repeated key, or a parameter map, declines.
std::optional<std::vector<LiteralProperty>> constant_properties(const std::vector<ql::MapEntry>& entries) {
  // An empty map gives an empty list, which is a success; one unusable entry declines the whole
  // map.
  std::vector<LiteralProperty> properties;
  std::set<std::string> seen;
  for (const ql::MapEntry& entry : entries) {
    // insert reports false for a key already seen, so {p: 1, p: 2} declines at its second entry.
    if (entry.key == ql::kParameterPropertiesKey || !seen.insert(entry.key).second) return std::nullopt;
    std::optional<types::StoredCell> value = constant_property_cell(entry.value);
    if (!value) return std::nullopt;
    properties.push_back(LiteralProperty{entry.key, std::move(*value)});
  }
  return properties;
}

// A node atom with a variable and nothing else.
const std::string* bare_node_variable(const ql::PatternAtom& atom) {
  const auto* node = std::get_if<ql::NodePattern>(&atom);
  // Accepts (a) but not (a:L), (a {k: 1}) or (). Such an end can refer to a node bound by an
  // earlier clause without adding conditions of its own.
  if (node == nullptr || !node->var || !node->labels.empty() || !node->properties.empty()) return nullptr;
  return &*node->var;
}

// The (variable, key) target and the value of a `target = value` item.
const ql::Assign* assign_item(const ql::Expression& item) {
  // An assignment sits two variants deep, inside the general expression alternative, so both
  // levels have to be tested. Items of another form give null.
  const auto* general = std::get_if<ql::GeneralExpr>(&item.node);
  return general != nullptr ? std::get_if<ql::Assign>(general) : nullptr;
}

std::optional<std::string> assigned_key(const ql::Assign& assign, const std::string& variable) {
  const auto target = property_access_ref(*assign.target);
  // With variable n, the target n.p gives p, while m.p gives none.
  if (!target || target->first != variable) return std::nullopt;
  return target->second;
}

}  // namespace shortcut_patterns_detail

const ql::NodePattern* lone_node_atom(const ql::PathPattern& path) {
  // A named path such as p = (n) is declined along with paths of more than one atom.
  if (path.var || path.pattern.size() != 1) return nullptr;
  return std::get_if<ql::NodePattern>(&path.pattern.front());
}

const ql::MatchClause* match_without_where(const ql::Clause& clause) {
  const auto* match = std::get_if<ql::MatchClause>(&clause);
  return match != nullptr && !match->where_ ? match : nullptr;
}

bool detach_deletes_only(const ql::DetachDeleteClause& detach, const std::string& variable) {
  // DETACH DELETE n passes for variable n; DETACH DELETE n, m does not.
  if (detach.exprs.size() != 1) return false;
  const auto* var = std::get_if<ql::VarE>(&detach.exprs.front().node);
  return var != nullptr && var->name == variable;
}

std::optional<LiteralNodeLookup> literal_node_lookup(const ql::NodePattern& node) {
  // A lookup holds exactly one label and one key, so (n:A:B {k: 1}), (n:A) and (n:A {k: 1, j: 2})
  // all decline.
  if (!node.var || node.labels.size() != 1 || node.properties.size() != 1) return std::nullopt;
  const ql::MapEntry& entry = node.properties.front();
  // A parameter map sits under a reserved key, and its single entry would otherwise pass for a
  // property of that name.
  if (entry.key == ql::kParameterPropertiesKey) return std::nullopt;
  std::optional<types::StoredCell> value = constant_lookup_cell(entry.value);
  if (!value) return std::nullopt;
  return LiteralNodeLookup{*node.var, node.labels.front(), LiteralProperty{entry.key, std::move(*value)}};
}

std::optional<LiteralNodeLookup> literal_path_lookup(const ql::PathPattern& path) {
  const ql::NodePattern* node = lone_node_atom(path);
  return node != nullptr ? literal_node_lookup(*node) : std::nullopt;
}

std::optional<LiteralNodeCreate> literal_node_create(const ql::CreateClause& create) {
  if (create.patterns.size() != 1) return std::nullopt;
  const ql::NodePattern* node = lone_node_atom(create.patterns.front());
  if (node == nullptr) return std::nullopt;
  auto properties = shortcut_patterns_detail::constant_properties(node->properties);
  if (!properties) return std::nullopt;
  // Looser than a lookup: the variable may be missing, and there may be no labels or several.
  return LiteralNodeCreate{node->var, node->labels, std::move(*properties)};
}

std::optional<LiteralRelationship> literal_relationship(const ql::PathPattern& path, bool merge) {
  using shortcut_patterns_detail::bare_node_variable;
  // Three atoms are one node, one relationship and one node, so longer chains decline.
  if (path.var || path.pattern.size() != 3) return std::nullopt;
  const std::string* left = bare_node_variable(path.pattern[0]);
  const std::string* right = bare_node_variable(path.pattern[2]);
  const auto* relationship = std::get_if<ql::RelationPattern>(&path.pattern[1]);
  if (left == nullptr || right == nullptr || relationship == nullptr) return std::nullopt;
  // Exactly one type and no variable length. A relationship variable is not tested, so
  // (a)-[r:T]->(b) is treated like (a)-[:T]->(b).
  if (relationship->type_.size() != 1 || relationship->range) return std::nullopt;
  if (relationship->direction != ql::Direction::LeftD && relationship->direction != ql::Direction::RightD)
    return std::nullopt;
  // MERGE properties are part of what has to match, not just values to write, so a MERGE that
  // carries them is declined.
  if (merge && !relationship->properties.empty()) return std::nullopt;
  auto properties = shortcut_patterns_detail::constant_properties(relationship->properties);
  if (!properties) return std::nullopt;
  // The ends stay in written order: (a)<-[:T]-(b) gives left a, right b and the reverse flag set.
  return LiteralRelationship{*left, *right, relationship->type_.front(),
                             relationship->direction == ql::Direction::LeftD, std::move(*properties)};
}

// Every clause from first onwards has to be a SET made of constant assignments to the variable.
// When first equals the number of clauses the result is an empty list, not none, and callers
// decide whether that is enough.
std::optional<std::vector<LiteralProperty>> literal_set_items(const std::vector<ql::Clause>& clauses,
                                                              std::size_t first, const std::string& variable) {
  std::vector<LiteralProperty> items;
  for (std::size_t i = first; i < clauses.size(); ++i) {
    const auto* set = std::get_if<ql::SetClause>(&clauses[i]);
    if (set == nullptr) return std::nullopt;
    for (const ql::Expression& item : set->items) {
      const ql::Assign* assign = shortcut_patterns_detail::assign_item(item);
      if (assign == nullptr) return std::nullopt;
      std::optional<std::string> key = shortcut_patterns_detail::assigned_key(*assign, variable);
      std::optional<types::StoredCell> value = constant_property_cell(*assign->value);
      if (!key || !value) return std::nullopt;
      // Repeated keys are kept, unlike in constant_properties: SET n.p = 1, n.p = 1 + 2 gives p
      // with 1 and then p with 3, so the later value stays later.
      items.push_back(LiteralProperty{std::move(*key), std::move(*value)});
    }
  }
  return items;
}

std::optional<std::string> clear_item_key(const ql::Expression& item, const std::string& variable) {
  const ql::Assign* assign = shortcut_patterns_detail::assign_item(item);
  if (assign == nullptr) return std::nullopt;
  const std::optional<ql::PrimV> value = literal_prim_of_expr(*assign->value);
  // Only a constant NULL counts as clearing: n.p = NULL gives p, while n.p = 1 and a value that
  // does not fold both give none.
  if (!value || ql::prim_kind(*value) != ql::PrimKind::NullV) return std::nullopt;
  return shortcut_patterns_detail::assigned_key(*assign, variable);
}

}  // namespace zarn::runtime::bulk
