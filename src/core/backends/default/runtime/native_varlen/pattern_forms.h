#pragma once
// The MATCH shapes a native walk answers: one pattern of node, variable-length
// relationship, node, with literal inline properties and a fixed hop range.
// Each form gives the walk or none.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::native_varlen {

struct PatternAtoms {
  const ql::PathPattern* path = nullptr;
  const ql::NodePattern* left = nullptr;
  const ql::RelationPattern* rel = nullptr;
  const ql::NodePattern* right = nullptr;
};
// The single pattern when it is exactly node, relationship, node.
std::optional<PatternAtoms> three_atoms(const std::vector<ql::PathPattern>& patterns);

// (key, literal cell) of every entry, or none when one is not a literal.
std::optional<PropertyPairs> literal_property_pairs(const std::vector<ql::MapEntry>& properties);

// Types, relationship properties and a fixed range with max_hops at most
// max_hops_bound; anchor and orientation still unset.
std::optional<NativeVarlenPattern> relationship_walk(const ql::RelationPattern& rel, std::uint64_t max_hops_bound);

// Sets labels and direction for the anchored side (the right side reverses
// the written direction).
void orient_walk(NativeVarlenPattern& walk, const PatternAtoms& atoms, bool anchor_is_right);

// The anchor of the bounded form: from the whole WHERE when there is one
// (and no inline node property), else from the single inline property of
// exactly one node.
std::optional<std::pair<std::string, NativeAnchor>> native_anchor_from_pattern(const ql::Where* where,
                                                                               const PatternAtoms& atoms);

// Both nodes named differently, an unnamed relationship, no path variable,
// at most five hops, an anchor on one node; a projected variable must be the
// other node.
std::optional<NativeVarlenPattern> match_native_varlen_pattern(const std::vector<ql::PathPattern>& patterns,
                                                               const ql::Where* where,
                                                               const std::optional<std::string>& projected_var);
// No WHERE and no inline node properties: every node of the left labels
// starts a walk; the projected variable must be the left node.
std::optional<NativeVarlenPattern> unanchored_endpoint_pattern(const std::vector<ql::PathPattern>& patterns,
                                                               const ql::Where* where,
                                                               const std::string& projected_var);
// length(p) of the pattern's path variable, anchored as the bounded form or
// (unanchored) from every node of the left labels.
std::optional<NativeVarlenPattern> length_pattern(const std::vector<ql::PathPattern>& patterns,
                                                  const ql::Where* where, const std::string& path_var,
                                                  bool anchored);

}  // namespace zarn::runtime::native_varlen
