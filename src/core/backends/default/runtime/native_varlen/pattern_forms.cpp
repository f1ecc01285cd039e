/*
 * Turns a parsed MATCH pattern into a walk description, or gives nullopt as soon as one part falls
 * outside what the walk can express. The three full forms share a pipeline: three_atoms splits the
 * pattern, relationship_walk checks types, properties and hop range, an anchor is chosen where one
 * is needed, and orient_walk fills in the side-dependent fields last. three_atoms hands out
 * borrowed pointers into the syntax tree, while the finished walk holds copies. The path-values
 * planner reuses these pieces but picks its anchor itself.
 */
#include "core/backends/default/runtime/native_varlen/pattern_forms.h"

#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/native_varlen/item_recognisers.h"
#include "core/backends/default/runtime/property_lookups.h"

namespace zarn::runtime::native_varlen {
namespace pattern_forms_detail {

// Any direction other than LeftD or RightD collapses to AnyD, so reversed has just one undirected
// value to pass through.
ql::Direction normalised(ql::Direction d) {
  return d == ql::Direction::LeftD || d == ql::Direction::RightD ? d : ql::Direction::AnyD;
}

ql::Direction reversed(ql::Direction d) {
  if (d == ql::Direction::LeftD) return ql::Direction::RightD;
  if (d == ql::Direction::RightD) return ql::Direction::LeftD;
  return d;
}

// Both nodes named, differently, and an unnamed relationship.
bool named_ends_unnamed_rel(const PatternAtoms& atoms) {
  // The names must differ because callers tell the anchored end from the other by comparing
  // variable names.
  return atoms.left->var && atoms.right->var && *atoms.left->var != *atoms.right->var && !atoms.rel->var;
}

}  // namespace pattern_forms_detail

// The pointers refer into patterns, so the result must not outlive that vector or its syntax tree.
std::optional<PatternAtoms> three_atoms(const std::vector<ql::PathPattern>& patterns) {
  if (patterns.size() != 1 || patterns[0].pattern.size() != 3) return std::nullopt;
  const auto& atoms = patterns[0].pattern;
  PatternAtoms out{&patterns[0], std::get_if<ql::NodePattern>(&atoms[0]), std::get_if<ql::RelationPattern>(&atoms[1]),
                   std::get_if<ql::NodePattern>(&atoms[2])};
  if (out.left == nullptr || out.rel == nullptr || out.right == nullptr) return std::nullopt;
  return out;
}

std::optional<PropertyPairs> literal_property_pairs(const std::vector<ql::MapEntry>& properties) {
  PropertyPairs pairs;
  for (const ql::MapEntry& entry : properties) {
    // An entry under this key declines before its value is read. An empty property list gives
    // empty pairs, which is a success and differs from nullopt.
    if (entry.key == ql::kParameterPropertiesKey) return std::nullopt;
    auto cell = literal_stored_value(entry.value);
    if (!cell) return std::nullopt;
    pairs.emplace_back(entry.key, std::move(*cell));
  }
  return pairs;
}

std::optional<NativeVarlenPattern> relationship_walk(const ql::RelationPattern& rel, std::uint64_t max_hops_bound) {
  if (!rel.range || !rel.range->end) return std::nullopt;
  const auto max = int_literal_value(**rel.range->end);
  // A missing start counts as 1, so a range with just the end 3 gives 1 to 3 hops. A start of 0 is
  // accepted, while a missing end has already declined above.
  const auto min = rel.range->start ? int_literal_value(**rel.range->start) : std::optional<std::int64_t>(1);
  // Checking min against zero and max against min first proves max non-negative, so the cast to
  // unsigned cannot wrap. With a bound of 5, a range of 2 to 5 passes and 2 to 6 declines.
  if (!max || !min || *min < 0 || *max < *min || static_cast<std::uint64_t>(*max) > max_hops_bound)
    return std::nullopt;
  auto properties = literal_property_pairs(rel.properties);
  if (!properties) return std::nullopt;
  NativeVarlenPattern walk;
  walk.rel_types = rel.type_;
  walk.rel_properties = std::move(*properties);
  walk.min_hops = static_cast<std::uint64_t>(*min);
  walk.max_hops = static_cast<std::uint64_t>(*max);
  return walk;
}

void orient_walk(NativeVarlenPattern& walk, const PatternAtoms& atoms, bool anchor_is_right) {
  using namespace pattern_forms_detail;
  // An anchor on the right swaps the label lists and flips the direction, because the walk starts
  // there: a written RightD becomes LeftD, and AnyD stays as it is.
  const ql::Direction written = normalised(atoms.rel->direction);
  walk.anchor_is_right = anchor_is_right;
  walk.anchor_labels = anchor_is_right ? atoms.right->labels : atoms.left->labels;
  walk.target_labels = anchor_is_right ? atoms.left->labels : atoms.right->labels;
  walk.direction = anchor_is_right ? reversed(written) : written;
}

std::optional<std::pair<std::string, NativeAnchor>> native_anchor_from_pattern(const ql::Where* where,
                                                                               const PatternAtoms& atoms) {
  const bool left_props = !atoms.left->properties.empty();
  const bool right_props = !atoms.right->properties.empty();
  if (where != nullptr) {
    // The anchor comes from one source, so inline properties beside a WHERE decline rather than
    // get dropped.
    if (left_props || right_props) return std::nullopt;
    return anchor_from_where(where->predicate);
  }
  // Equal flags mean that both nodes or neither carry properties. Both would leave one filter
  // unapplied, since the callers here do not fill target_properties.
  if (left_props == right_props) return std::nullopt;
  const ql::NodePattern& node = left_props ? *atoms.left : *atoms.right;
  if (!node.var) return std::nullopt;
  return anchor_from_inline_property(*node.var, node.properties);
}

std::optional<NativeVarlenPattern> match_native_varlen_pattern(const std::vector<ql::PathPattern>& patterns,
                                                               const ql::Where* where,
                                                               const std::optional<std::string>& projected_var) {
  const auto atoms = three_atoms(patterns);
  if (!atoms || atoms->path->var || !pattern_forms_detail::named_ends_unnamed_rel(*atoms)) return std::nullopt;
  auto walk = relationship_walk(*atoms->rel, kMaxEndpointHops);
  if (!walk) return std::nullopt;
  auto anchor = native_anchor_from_pattern(where, *atoms);
  if (!anchor) return std::nullopt;
  const bool right = anchor->first == *atoms->right->var;
  if (!right && anchor->first != *atoms->left->var) return std::nullopt;
  const std::string& other = right ? *atoms->left->var : *atoms->right->var;
  if (projected_var && *projected_var != other) return std::nullopt;
  walk->anchor = std::move(anchor->second);
  orient_walk(*walk, *atoms, right);
  return walk;
}

std::optional<NativeVarlenPattern> unanchored_endpoint_pattern(const std::vector<ql::PathPattern>& patterns,
                                                               const ql::Where* where,
                                                               const std::string& projected_var) {
  const auto atoms = three_atoms(patterns);
  if (where != nullptr || !atoms || atoms->path->var || !pattern_forms_detail::named_ends_unnamed_rel(*atoms) ||
      *atoms->left->var != projected_var || !atoms->left->properties.empty() || !atoms->right->properties.empty())
    return std::nullopt;
  auto walk = relationship_walk(*atoms->rel, kMaxEndpointHops);
  if (!walk) return std::nullopt;
  // The anchor keeps its AllNodes default here, so the walk starts from the left labels.
  orient_walk(*walk, *atoms, false);
  return walk;
}

std::optional<NativeVarlenPattern> length_pattern(const std::vector<ql::PathPattern>& patterns,
                                                  const ql::Where* where, const std::string& path_var,
                                                  bool anchored) {
  const auto atoms = three_atoms(patterns);
  if (!atoms || atoms->path->var != path_var || !pattern_forms_detail::named_ends_unnamed_rel(*atoms))
    return std::nullopt;
  auto walk = relationship_walk(*atoms->rel, kMaxEndpointHops);
  if (!walk) return std::nullopt;
  // Without an anchor a WHERE or an inline node property would go unapplied, so either one
  // declines.
  if (!anchored) {
    if (where != nullptr || !atoms->left->properties.empty() || !atoms->right->properties.empty())
      return std::nullopt;
    orient_walk(*walk, *atoms, false);
    return walk;
  }
  auto anchor = native_anchor_from_pattern(where, *atoms);
  if (!anchor) return std::nullopt;
  const bool right = anchor->first == *atoms->right->var;
  if (!right && anchor->first != *atoms->left->var) return std::nullopt;
  walk->anchor = std::move(anchor->second);
  orient_walk(*walk, *atoms, right);
  return walk;
}

}  // namespace zarn::runtime::native_varlen
