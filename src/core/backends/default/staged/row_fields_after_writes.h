#pragma once
// Row values that hold nodes or relationships (an element of a collected
// list, say) keep in their binds columns the properties read when the rows
// were bound. Once the block's writes may have changed those properties,
// what reads them later in the block reads the graph instead.

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

// Whether the block's writes may change properties of nodes and
// relationships its rows hold: a SET or REMOVE item, or a MERGE action.
bool writes_row_entity_properties(const engine::ir::HybridPlan& plan);

// Whether the values of the row alias may be nodes or relationships: those
// of a bound host source (`bind_sources`, HybridPlan) hold the host's data
// only, and their whole value may not even be built.
bool row_may_hold_entities(const std::unordered_map<std::string, std::string>& bind_sources,
                           const std::string& alias);

// The field `field` of the row alias `alias` read from the binds row `row`
// after such writes: read from its value column when the SQL runs, so that
// a property of the node or relationship the value holds comes from the
// graph. Empty when the alias has no value column or no column of its own
// for the field.
std::string row_field_after_writes_sql(const BindsSchema& schema, std::string_view row, const std::string& alias,
                                       const std::string& field, const BlockIds* block_ids);

// A whole row value read after such writes: every node and relationship it
// holds (an element of a list or map, an entity of a path, the value itself)
// as the graph has it then, since entities are references and the value was
// built before the writes. One the block deleted keeps what was read of it;
// a value holding no entity is returned unchanged. With `nested_paths` an
// unmarked list shaped as a path inside the value is taken for a path (as
// the elements of a collected path list are held), else for a list. The
// value is written once.
std::string row_value_after_writes_sql(std::string_view value, bool nested_paths);

// A value a projection of the block gives (a RETURN or WITH item): as it
// is, or through row_value_after_writes_sql when the block's writes may
// have changed entities it holds. Done once per item rather than on each
// read inside it, so that size() or a count of a long list held before the
// writes reads no entity again.
std::string projected_after_writes_sql(const engine::ir::HybridPlan& plan, std::string value);

}  // namespace zarn::staged
