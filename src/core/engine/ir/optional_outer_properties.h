#pragma once
// An OPTIONAL MATCH group's inline property values may read a node or
// relationship the block bound before the group (MATCH (a) OPTIONAL MATCH
// (b {k: a.k})). The group's patterns are lowered on their own, where such
// a variable is unknown; its WHERE is lowered over the whole block. So the
// entries that read one move to the WHERE as element.key = value, which
// they mean: an OPTIONAL MATCH keeps a row whether its WHERE or its
// patterns drop the match.

#include <cstddef>

#include "core/engine/ir/var_classification.h"
#include "core/engine/segment.h"

namespace zarn::engine::ir {

// The group with each such entry of a node or fixed-length relationship
// moved; an anonymous element that has one gets the engine's name
// "__inline_{kind}{serial}_{k}" (`serial` distinct per group of a block).
// Entries of a variable-length relationship stay. `outer` tells whether a
// name is a node or relationship variable of the block.
OptionalMatchPart outer_properties_in_where(const OptionalMatchPart& group, const NameSlots& outer_nodes,
                                            const NameSlots& outer_edges, std::size_t serial);

}  // namespace zarn::engine::ir
