#pragma once
// CREATE INDEX: SQLite partial indexes over the text (and, for
// relationships, numeric) values of one property key, registered in
// zarn_index_meta so that lookups find them.

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/statement.h"

namespace zarn::runtime {

// Adds the key to key_dict while planning. Throws InvalidQuery on an old
// schema and "failed to resolve key_id for <key>: ..." when the key cannot
// be stored or read.
engine::StatementPlan create_property_index_plan(const backend::Store& db, const ql::CreateIndex& command);

}  // namespace zarn::runtime
