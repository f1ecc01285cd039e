#include "core/backends/default/migration.h"

#include "core/engine_error.h"

namespace zarn {

MigrationReport migrate_database(sqlite3*, std::int32_t&) { throw MessageError("migration not built"); }
void vacuum_database(sqlite3*, std::int32_t) { throw MessageError("vacuum not built"); }

}  // namespace zarn
