#pragma once
// Bound host rows handed from block to block by their rowid. A block that
// reads a bound row only by its fields keeps the row's rowid in the alias's
// "{alias}__value" column, and a WITH passing the alias on unchanged hands
// that rowid on: the blocks after it read the fields, or build the whole
// value, from the source row again, so no cell is converted that nothing
// reads.

#include <string>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

// The variable a WITH item passes on unchanged (`WITH r` or `WITH r AS s`),
// or nullptr: an item of a RETURN, of a WITH that drops duplicates or
// aggregates, or one the WITH orders by, reads the value itself.
const std::string* handed_on_variable(const engine::ir::Projection& projection, const engine::ir::ReturnItem& item);

// The rowid-holding aliases of the table a WITH hands over: each item that
// passes on an alias of `rows` (the block's), under the item's alias.
HostRowIds handed_on_row_ids(const engine::ir::Projection& projection, const HostRowIds& rows);

}  // namespace zarn::staged
