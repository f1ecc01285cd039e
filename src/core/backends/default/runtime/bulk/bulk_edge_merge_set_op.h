#pragma once
// The step of a bulk relationship MERGE with SET: when it runs it asks
// whether the relationship type is in use and builds the merge script for
// that answer, so a plan that follows another write of the same text sees
// what that write made.

#include <cstdint>

#include "core/backends/default/runtime/bulk/bulk_edge_merge.h"
#include "core/engine/op.h"

struct sqlite3;

namespace zarn::runtime::bulk {

// Whether some relationship has the type. Throws EngineError (Sqlite).
bool edge_type_in_use(sqlite3* db, std::int64_t type_id);

engine::OpCallback bulk_edge_merge_set_op(BulkEdgeMergePlan plan);

}  // namespace zarn::runtime::bulk
