#pragma once
// The literal write pieces resolved to dictionary ids for the callback
// steps: nodes only looked for add nothing to the dictionaries; the labels,
// keys and relationship types a step writes are added when missing.

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/shortcut_patterns.h"
#include "core/backends/default/runtime/property_lookups.h"
#include "core/backends/default/runtime/shape_counted_writes.h"
#include "core/backends/default/store.h"

namespace zarn::runtime::bulk {

// A node only looked for: an unknown label or key finds nothing.
NodeMergeSpec matched_lookup(const backend::Store& db, const LiteralNodeLookup& lookup);

// A node merged on its key, then given the SET writes.
NodeMergeSpec merge_spec(const backend::Store& db, const LiteralNodeLookup& lookup,
                         const std::vector<LiteralProperty>& set_items);

// A node created with its labels and properties, then the SET writes.
NodeCreateSpec create_spec(const backend::Store& db, const LiteralNodeCreate& node,
                           const std::vector<LiteralProperty>& set_items);

// Property writes in order.
std::vector<PropertyWrite> ensured_property_writes(const backend::Store& db,
                                                   const std::vector<LiteralProperty>& properties);

// Internal "failed to resolve edge type id for '{}'" when the type has no id
// after its insert.
std::int64_t ensured_edge_type(const backend::Store& db, const std::string& type);

}  // namespace zarn::runtime::bulk
