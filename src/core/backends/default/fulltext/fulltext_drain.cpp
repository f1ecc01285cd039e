#include "core/backends/default/fulltext/fulltext_drain.h"

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_rebuild.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/fulltext/xapian_sidecar.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/transaction_scope.h"

namespace zarn::backend::fulltext {
namespace {

// The queue as read once at the start of a drain, ids ascending per kind.
struct QueuedEntities {
  std::vector<std::int64_t> nodes;
  std::vector<std::int64_t> relationships;

  const std::vector<std::int64_t>& of(EntityKind kind) const {
    return kind == EntityKind::Node ? nodes : relationships;
  }
};

QueuedEntities read_queue(sqlite3* db) {
  // One statement, so both kinds come from one snapshot.
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "SELECT entity_kind, entity_id\n"
                                            "  FROM zarn_fulltext_dirty\n"
                                            " ORDER BY entity_kind, entity_id");
  QueuedEntities queued;
  while (step_row(db, stmt.get())) {
    const std::int64_t id = sqlite3_column_int64(stmt.get(), 1);
    if (sqlite::column_text(stmt.get(), 0) == entity_kind_column(EntityKind::Node)) {
      queued.nodes.push_back(id);
    } else {
      queued.relationships.push_back(id);
    }
  }
  return queued;
}

// Deletes the rows read, and only those.
void delete_queue_rows(sqlite3* db, const QueuedEntities& queued) {
  sqlite::StmtHandle stmt =
      sqlite::prepare(db, "DELETE FROM zarn_fulltext_dirty WHERE entity_kind = ?1 AND entity_id = ?2");
  for (const EntityKind kind : {EntityKind::Node, EntityKind::Relationship}) {
    bind_text(db, stmt.get(), 1, entity_kind_column(kind));
    for (const std::int64_t id : queued.of(kind)) {
      bind_int64(db, stmt.get(), 2, id);
      step_done(db, stmt.get());
      sqlite3_reset(stmt.get());
    }
  }
}

// Applies the queued ids to the sidecar the writer holds as one Xapian
// transaction: nothing shows unless all of it commits.
void update_in_place(sqlite3* db, Xapian::WritableDatabase& writer, const FulltextIndexSpec& spec,
                     const FulltextFields& fields, const std::vector<std::int64_t>& ids) {
  try {
    writer.begin_transaction();
  } catch (const Xapian::Error& e) {
    throw sidecar_context_refusal("open index writer", xapian_error_text(e));
  }
  // Leaving by an exception drops the writer inside its transaction, which
  // cancels it.
  for (const std::int64_t id : ids) add_fulltext_document(writer, db, spec, fields, id);
  try {
    writer.commit_transaction();
  } catch (const Xapian::Error& e) {
    try {
      mark_fulltext_failed(db, spec.index_name, xapian_error_text(e));
    } catch (const EngineError&) {
      // The commit failure is the one to report.
    }
    throw sidecar_context_refusal("commit fulltext update", xapian_error_text(e));
  }
  mark_fulltext_online(db, spec.index_name);
}

// The sidecar is verified through the writer, once its lock is ours: a
// writer of another process may have rebuilt it with other fields while
// this one waited.
void drain_one_index(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec,
                     const std::vector<std::int64_t>& ids) {
  const std::string dir = fulltext_sidecar_dir(root, spec.index_name);
  std::optional<Xapian::WritableDatabase> writer;
  std::optional<FulltextFields> fields;
  try {
    writer.emplace(open_sidecar_writer(dir, Xapian::DB_OPEN, "open index writer"));
    fields = verified_fields(*writer, spec);
  } catch (const SidecarLocked&) {
    throw;
  } catch (const EngineError&) {
    // A sidecar that does not verify is rebuilt whole; why it failed no
    // longer matters.
  }
  if (!fields || fulltext_schema_lacks_property(db, spec, *fields, ids)) {
    writer.reset();  // the rebuild takes the lock
    rebuild_and_mark_online(db, root, spec);
    return;
  }
  update_in_place(db, *writer, spec, *fields, ids);
}

// Applies the queue to every index, then deletes the rows it read; a
// failure leaves the queue whole and is returned, after the indexes handled
// before it.
std::exception_ptr apply_queue(sqlite3* db, std::string_view root) {
  const std::vector<FulltextIndexSpec> specs = list_fulltext_indexes(db);
  const QueuedEntities queued = read_queue(db);
  for (const FulltextIndexSpec& spec : specs) {
    try {
      validate_fulltext_index_spec(spec);
    } catch (const EngineError&) {
      return std::current_exception();
    }
    const std::vector<std::int64_t>& ids = queued.of(spec.entity_kind);
    if (ids.empty()) continue;
    try {
      drain_one_index(db, root, spec, ids);
    } catch (const EngineError& e) {
      mark_fulltext_failed_by(db, spec.index_name, e);
      return std::current_exception();
    }
  }
  delete_queue_rows(db, queued);
  return nullptr;
}

}  // namespace

void drain_fulltext_dirty(sqlite3* db, std::string_view root) {
  // Most drains find nothing queued; only one with work takes the write
  // lock, which a transaction of another handle may hold for long.
  if (sqlite::query_int(db, "SELECT EXISTS (SELECT 1 FROM zarn_fulltext_dirty)") == 0) return;
  WriteLockScope lock(db);
  const std::exception_ptr failure = apply_queue(db, root);
  // What was applied before a failure, and the FAILED mark, stay.
  lock.commit();
  if (failure) std::rethrow_exception(failure);
}

void drain_fulltext_after_commit(sqlite3* db, std::string_view root) noexcept {
  try {
    drain_fulltext_dirty(db, root);
  } catch (...) {
    // The write is durable already: reporting a failure now would make a
    // host that retries write twice. The queue and the FAILED mark stay.
  }
}

}  // namespace zarn::backend::fulltext
