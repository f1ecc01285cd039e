/*
 * Puts off the choice of merge script until the callback runs on the connection it is given: the
 * type is checked there, and existing relationships are probed for if it has some.
 */
#include "core/backends/default/runtime/bulk/bulk_edge_merge_set_op.h"

#include <sqlite3.h>

#include <utility>

#include "base/sqlite_handle.h"
#include "core/engine/sql_batch.h"

namespace zarn::runtime::bulk {

bool edge_type_in_use(sqlite3* db, std::int64_t type_id) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, "SELECT EXISTS(SELECT 1 FROM edge WHERE type_id = ?1 LIMIT 1)");
  sqlite::check(db, sqlite3_bind_int64(stmt.get(), 1, type_id));
  const int rc = sqlite3_step(stmt.get());
  // EXISTS yields a row whether or not it finds something, so another code means failure.
  if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
  return sqlite3_column_int64(stmt.get(), 0) != 0;
}

engine::OpCallback bulk_edge_merge_set_op(BulkEdgeMergePlan plan) {
  return [plan = std::move(plan)](sqlite3* db) {
    engine::run_sql_batch(db, edge_merge_script(plan, !edge_type_in_use(db, plan.type_id)));
  };
}

}  // namespace zarn::runtime::bulk
