#pragma once
// CREATE INDEX: SQLite partial indexes over the text (and, for
// relationships, numeric) values of one property key, registered in
// zarn_index_meta so that lookups find them.

#include <string_view>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/statement.h"

namespace zarn::runtime {

// Adds the key to key_dict while planning. Throws InvalidQuery on an old
// schema, and the SQLite failure when the key cannot be stored.
engine::StatementPlan create_property_index_plan(const backend::Store& db, const ql::CreateIndex& command);

// Whether CREATE INDEX made an index of this name.
bool property_index_exists(sqlite3* db, std::string_view name);
// DROP INDEX of an index CREATE INDEX made: drops its SQLite indexes and
// their zarn_index_meta rows; false when no such index exists.
bool drop_property_index(sqlite3* db, std::string_view name);

}  // namespace zarn::runtime
