#pragma once
// The hand-over of a block whose WITH aggregates: the next block's binds
// table holds one row per group that passes the WHERE after the WITH,
// ordered (by default in order of the group's first binds row), paged and
// numbered from 1 in that order. Next-table columns per visible item:
// "<alias>__id" (INTEGER) for a node or relationship, "<alias>" for any
// other value (INTEGER for an id or a count, else BLOB); hidden ORDER BY
// keys and aggregate columns are computed but not carried. DISTINCT changes
// nothing: the groups are distinct already.

#include "core/backends/default/staged/stage5/with_handover.h"

namespace zarn::staged {

// Throws EngineError: InvalidQuery "unsupported Stage5 shape: ..." for path
// items, a WHERE with pattern predicates, or no aggregate item; the errors
// of the aggregate and scalar SQL; Internal for a plan that does not match
// its binds table.
WithHandover emit_with_aggregates(const ProjectionScope& scope, const engine::ir::Projection& projection);

}  // namespace zarn::staged
