/*
 * Plans RETURN items and ORDER BY keys for a native walk. Both planners turn each item into a
 * projection or path value, decline on the first one they do not recognise, require distinct
 * column names, and then map each ORDER BY item to an output column or to a numbered hidden value.
 * The projected-rows planner gets its walk after reading the items, while the path-values planner
 * anchors its walk first, because its items are judged against the anchored and other names.
 * Hidden numbers come from one counter per plan.
 */
#include "core/backends/default/runtime/native_varlen/projection_planners.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/native_varlen/item_recognisers.h"
#include "core/backends/default/runtime/native_varlen/pattern_forms.h"

namespace zarn::runtime::native_varlen {
namespace projection_planners_detail {

// Duplicates shrink the set: length(p) AS n beside size(r) AS n gives one set entry for two
// columns, so the planner declines.
bool columns_distinct(const std::vector<std::string>& columns) {
  return std::set<std::string>(columns.begin(), columns.end()).size() == columns.size();
}

// What the path-values planner knows of the pattern's names.
struct PathNames {
  // The path and rel names stay empty when the pattern leaves them unnamed, which turns off the
  // items that need them. The anchored and other names are filled once the anchor is chosen.
  std::optional<std::string> path;
  std::optional<std::string> rel;
  std::string anchored;
  std::string other;
};

// The call `name(v)` of the variable, if any.
bool calls_on(const ql::Expression& e, const char* name, const std::optional<std::string>& var) {
  const auto arg = single_var_call_arg(e, name);
  return var && arg && *arg == *var;
}

std::optional<PathValueItem> path_value_item(const ql::Expression& item, const PathNames& names) {
  const ql::Expression& inner = unaliased(item);
  const auto alias = alias_name(item);
  const auto* var = std::get_if<ql::VarE>(&inner.node);
  const auto make = [&](PathItemKind kind, std::string column) {
    PathValueItem out;
    out.kind = kind;
    // An alias in the query wins over the default column text: length(p) AS n writes column n, and
    // without the alias the column is length(p).
    out.column = alias.value_or(std::move(column));
    return out;
  };
  if (names.path) {
    if (var != nullptr && var->name == *names.path) return make(PathItemKind::Path, *names.path);
    if (calls_on(inner, "length", names.path))
      return make(PathItemKind::PathLength, fmt::format("length({})", *names.path));
    if (calls_on(inner, "nodes", names.path))
      return make(PathItemKind::PathNodes, fmt::format("nodes({})", *names.path));
    if (calls_on(inner, "relationships", names.path))
      return make(PathItemKind::PathRelationships, fmt::format("relationships({})", *names.path));
  }
  if (names.rel) {
    if (var != nullptr && var->name == *names.rel) return make(PathItemKind::RelationshipList, *names.rel);
    if (calls_on(inner, "size", names.rel))
      return make(PathItemKind::RelationshipCount, fmt::format("size({})", *names.rel));
  }
  auto endpoint = endpoint_projection(item);
  if (!endpoint || (endpoint->var != names.anchored && endpoint->var != names.other)) return std::nullopt;
  PathValueItem out = make(PathItemKind::EndpointValue, endpoint->column);
  // The walk runs from the anchored node, so its last node is the other end. This must be read
  // before endpoint is moved below.
  out.reads_last_node = endpoint->var == names.other;
  out.endpoint = std::move(*endpoint);
  return out;
}

std::optional<NativeOrderKey> path_order_key(const ql::SortItem& sort, const std::vector<PathValueItem>& items,
                                             const PathNames& names, std::size_t& hidden) {
  const ql::Expression& inner = unaliased(sort.expr);
  NativeOrderKey key;
  key.descending = sort.order == ql::SortOrder::Desc;
  const auto* var = std::get_if<ql::VarE>(&inner.node);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PathValueItem& item = items[i];
    // Tried before the hidden values, so that a value already written as a column is sorted by
    // that column. With items p and length(p) AS n, both ORDER BY n and ORDER BY length(p) give
    // index 1.
    const bool matches =
        (var != nullptr && var->name == item.column) ||
        (item.kind == PathItemKind::EndpointValue && expr_matches_var_ref(inner, item.endpoint)) ||
        (item.kind == PathItemKind::PathLength && calls_on(inner, "length", names.path)) ||
        (item.kind == PathItemKind::RelationshipCount && calls_on(inner, "size", names.rel));
    if (matches) {
      key.index = i;
      return key;
    }
  }
  if (calls_on(inner, "length", names.path)) {
    key.kind = NativeOrderKey::Kind::HiddenLength;
  } else if (calls_on(inner, "size", names.rel)) {
    key.kind = NativeOrderKey::Kind::HiddenCount;
  } else if (auto endpoint = hidden_order_key(inner, hidden);
             endpoint && (endpoint->var == names.anchored || endpoint->var == names.other)) {
    key.kind = NativeOrderKey::Kind::HiddenEndpoint;
    key.reads_last_node = endpoint->var == names.other;
    key.endpoint = std::move(*endpoint);
  } else {
    return std::nullopt;
  }
  // One counter numbers the three hidden kinds together, and it advances only for a key that is
  // accepted. With p as the one item and b as an end, ORDER BY length(p), id(b) gives a
  // HiddenLength key with index 0 and a HiddenEndpoint key with index 1.
  key.index = hidden++;
  return key;
}

// Anchor and target properties of the path-values form.
bool anchor_path_walk(NativeVarlenPattern& walk, const PatternAtoms& atoms, const ql::Where* where,
                      const std::string& left, const std::string& right, std::string& anchored) {
  const bool left_props = !atoms.left->properties.empty();
  const bool right_props = !atoms.right->properties.empty();
  std::optional<std::pair<std::string, NativeAnchor>> anchor;
  const ql::NodePattern* other = nullptr;
  if (where != nullptr) {
    if (left_props || right_props) return false;
    anchor = anchor_from_where(where->predicate);
  } else {
    auto on_left = anchor_from_inline_property(left, atoms.left->properties);
    auto on_right = anchor_from_inline_property(right, atoms.right->properties);
    if (on_left && on_right) {
      // The end with the higher score starts the walk; on a tie the comparison is false and the
      // right node is taken. The other end's properties become conditions on the target.
      const bool prefer_left = anchor_preference_score(on_left->second) > anchor_preference_score(on_right->second);
      anchor = prefer_left ? std::move(on_left) : std::move(on_right);
      other = prefer_left ? atoms.right : atoms.left;
    } else if (on_left || on_right) {
      anchor = on_left ? std::move(on_left) : std::move(on_right);
      // Moving from an optional leaves it engaged, so on_left still tells which side gave the
      // anchor.
      other = on_left ? atoms.right : atoms.left;
    }
  }
  if (!anchor || (anchor->first != left && anchor->first != right)) return false;
  if (other != nullptr) {
    // The end that gave no anchor may still carry properties, which must be literal to be kept as
    // target properties. With none, the pairs are empty and planning goes on.
    auto targets = literal_property_pairs(other->properties);
    if (!targets) return false;
    walk.target_properties = std::move(*targets);
  }
  anchored = anchor->first;
  walk.anchor = std::move(anchor->second);
  orient_walk(walk, atoms, anchored == right);
  return true;
}

}  // namespace projection_planners_detail

std::string native_endpoint_node(const ql::NodePattern& node, const char* default_name) {
  return node.var.value_or(default_name);
}

std::optional<ProjectedRowsPlan> plan_native_projected_rows(const std::vector<ql::PathPattern>& patterns,
                                                            const ql::Where* where,
                                                            const std::vector<ql::Expression>& items,
                                                            const std::vector<ql::SortItem>& order_by) {
  if (items.size() < 2 && order_by.empty()) return std::nullopt;
  if (items.empty()) return std::nullopt;
  ProjectedRowsPlan plan;
  std::vector<std::string> columns;
  for (const ql::Expression& item : items) {
    auto projection = endpoint_projection(item);
    // The first item fixes the variable and later ones must name the same one, since a projected
    // row holds values of a single reached node.
    if (!projection || (!plan.mode.projections.empty() && projection->var != plan.mode.projections[0].var))
      return std::nullopt;
    columns.push_back(projection->column);
    plan.mode.projections.push_back(std::move(*projection));
  }
  if (!projection_planners_detail::columns_distinct(columns)) return std::nullopt;
  // This refers into the projections vector, so nothing may be appended to that vector from here
  // on.
  const std::string& var = plan.mode.projections[0].var;
  auto pattern = match_native_varlen_pattern(patterns, where, var);
  if (!pattern) return std::nullopt;
  plan.pattern = std::move(*pattern);
  std::size_t hidden = 0;
  for (const ql::SortItem& sort : order_by) {
    NativeOrderKey key;
    key.descending = sort.order == ql::SortOrder::Desc;
    const auto& projections = plan.mode.projections;
    const auto found = std::find_if(projections.begin(), projections.end(), [&](const EndpointProjection& p) {
      return expr_matches_var_ref(sort.expr, p);
    });
    if (found != projections.end()) {
      key.index = static_cast<std::size_t>(found - projections.begin());
    } else {
      auto endpoint = hidden_order_key(sort.expr, hidden);
      if (!endpoint || endpoint->var != var) return std::nullopt;
      key.kind = NativeOrderKey::Kind::HiddenEndpoint;
      key.endpoint = std::move(*endpoint);
      key.index = hidden++;
    }
    plan.mode.order.push_back(std::move(key));
  }
  return plan;
}

std::optional<PathValuesPlan> plan_native_path_values(const std::vector<ql::PathPattern>& patterns,
                                                      const ql::Where* where,
                                                      const std::vector<ql::Expression>& items,
                                                      const std::vector<ql::SortItem>& order_by) {
  using namespace projection_planners_detail;
  const auto atoms = three_atoms(patterns);
  if (!atoms || items.empty()) return std::nullopt;
  // Default names let an unnamed node still be anchored by its inline property. Two unnamed nodes
  // get different defaults, so the check below declines a shared name, as in a pattern from a back
  // to a, but not two missing ones.
  const std::string left = native_endpoint_node(*atoms->left, "__native_left");
  const std::string right = native_endpoint_node(*atoms->right, "__native_right");
  if (left == right) return std::nullopt;
  auto walk = relationship_walk(*atoms->rel, kMaxPathHops);
  if (!walk) return std::nullopt;
  PathValuesPlan plan;
  PathNames names{atoms->path->var, atoms->rel->var, {}, {}};
  // Must run before the items are read: it sets names.anchored, from which names.other follows,
  // and path_value_item compares against both.
  if (!anchor_path_walk(*walk, *atoms, where, left, right, names.anchored)) return std::nullopt;
  names.other = names.anchored == left ? right : left;
  plan.pattern = std::move(*walk);
  std::vector<std::string> columns;
  for (const ql::Expression& item : items) {
    auto value = path_value_item(item, names);
    if (!value) return std::nullopt;
    columns.push_back(value->column);
    plan.mode.items.push_back(std::move(*value));
  }
  if (!columns_distinct(columns)) return std::nullopt;
  std::size_t hidden = 0;
  for (const ql::SortItem& sort : order_by) {
    auto key = path_order_key(sort, plan.mode.items, names, hidden);
    if (!key) return std::nullopt;
    plan.mode.order.push_back(std::move(*key));
  }
  return plan;
}

}  // namespace zarn::runtime::native_varlen
