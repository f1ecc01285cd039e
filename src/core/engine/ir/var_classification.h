#pragma once
// How lowering tells graph variables from other names, and the name tables
// that number a block's variables.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine/ir/ir_projection.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

using NameSet = std::unordered_set<std::string>;
using NameSlots = std::unordered_map<std::string, Slot>;

// The node and relationship variables an expression may name. A name in
// both counts as a node. Built over the caller's sets or maps, which must
// outlive it.
class VarScopes {
 public:
  using Membership = std::function<bool(const std::string&)>;
  VarScopes(Membership is_node, Membership is_edge)
      : is_node_(std::move(is_node)), is_edge_(std::move(is_edge)) {}

  template <class Nodes, class Edges>
  static VarScopes over(const Nodes& nodes, const Edges& edges) {
    return VarScopes([&nodes](const std::string& n) { return nodes.contains(n); },
                     [&edges](const std::string& n) { return edges.contains(n); });
  }

  std::optional<VarKind> kind_of(const std::string& name) const {
    if (is_node_(name)) return VarKind::Node;
    if (is_edge_(name)) return VarKind::Edge;
    return std::nullopt;
  }

 private:
  Membership is_node_;
  Membership is_edge_;
};

// Node when the node map holds the name, else relationship when the
// relationship map does, else none.
template <class Nodes, class Edges>
std::optional<VarKind> var_kind_of(const Nodes& nodes, const Edges& edges, const std::string& name) {
  if (nodes.contains(name)) return VarKind::Node;
  if (edges.contains(name)) return VarKind::Edge;
  return std::nullopt;
}

// As var_kind_of, then a second node map after the relationship map.
template <class Nodes, class Edges, class MoreNodes>
std::optional<VarKind> var_kind_of_maps3(const Nodes& nodes, const Edges& edges,
                                         const MoreNodes& more_nodes, const std::string& name) {
  if (auto kind = var_kind_of(nodes, edges, name)) return kind;
  if (more_nodes.contains(name)) return VarKind::Node;
  return std::nullopt;
}

using VarClassifier = std::function<std::optional<VarKind>(const std::string&)>;

// Classifies nothing: no outer variable is a graph variable.
inline std::optional<VarKind> no_var_kind(const std::string&) { return std::nullopt; }

// The kind the local map records for the name, else the outer classifier's.
std::optional<VarKind> var_kind_with_local_map(const std::unordered_map<std::string, VarKind>& local,
                                               const VarClassifier& outer, const std::string& name);

// ---- name tables ------------------------------------------------------------------

// Each non-empty name to its position; a later duplicate wins.
NameSlots index_named_vars(const std::vector<std::string>& names);
// The same, leaving out names that begin with `anonymous_prefix` (positions
// stay those of the full list).
NameSlots index_named_vars_skip_anon(const std::vector<std::string>& names,
                                     std::string_view anonymous_prefix);

// Appends a visible name (non-empty; not beginning "__" unless "__merge_")
// that is not yet mapped, and maps it to its new position.
void register_visible_var(NameSlots& index, std::vector<std::string>& names, const std::string& name);

// The renamed text of `name`, or the name itself.
std::string alias_or_self(const std::unordered_map<std::string, std::string>& renames,
                          const std::string& name);

// Inserts v for every column "v__id" (v non-empty): the variables a binds
// table carries.
void collect_id_column_vars(const std::vector<std::string>& columns, NameSet& vars);

// The position recorded for the item's alias, or the largest unsigned value,
// so that unrecorded items sort last.
std::uint64_t lookup_alias_index(const std::unordered_map<std::string, std::uint64_t>& positions,
                                 const ReturnItem& item);

// The name of a plain variable expression; null for any other expression.
inline const std::string* var_name(const ql::Expression& e) {
  const auto* var = std::get_if<ql::VarE>(&e.node);
  return var != nullptr ? &var->name : nullptr;
}

// The key of base.key when it is written as a name or a text literal.
inline const std::string* property_key_name(const ql::PropertyAccess& access) {
  if (const std::string* name = var_name(*access.key)) return name;
  const auto* literal = std::get_if<ql::PrimV>(&access.key->node);
  return literal != nullptr ? std::get_if<std::string>(literal) : nullptr;
}

// The slot a name holds in `slots`, if any.
inline std::optional<Slot> slot_in(const NameSlots& slots, const std::string& name) {
  const auto it = slots.find(name);
  if (it == slots.end()) return std::nullopt;
  return it->second;
}

// Appends empty names until `names` has an entry at `index`.
void grow_name_list(std::vector<std::string>& names, std::size_t index);

}  // namespace zarn::engine::ir
