#pragma once
// zarn_entity_value(form, id): the value of a node or relationship in one of
// the forms of sql::EntityValueForm (sql/entity_json.h); NULL for a NULL id.
// Each place of a statement keeps the values it built by id until the
// statement ends, so rows that carry the same entity build it once. A
// statement never changes the graph while it builds such values: writes and
// the reads that return their entities are separate statements.

struct sqlite3;

namespace zarn::backend {

// Throws EngineError (Sqlite) when SQLite refuses the registration.
void register_entity_value_function(sqlite3* db);

}  // namespace zarn::backend
