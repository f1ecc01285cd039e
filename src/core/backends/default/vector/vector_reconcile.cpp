#include "core/backends/default/vector/vector_reconcile.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/sidecar_identity.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/transaction_scope.h"
#include "core/backends/default/vector/sidecar_files.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "core/backends/default/vector/vector_rebuild.h"

namespace zarn::backend::vector {
namespace {

bool committed_sidecar_opens(std::string_view root, const VectorIndexSpec& spec) {
  try {
    open_vector_sidecar_view(root, spec);
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

void publish_rebuilt_sidecar(sqlite3* db, std::string_view root, VectorIndexSpec spec, const std::string& token) {
  mark_vector_online(db, spec.index_name, token);
  spec.sidecar_token = token;
  remove_stale_vector_sidecars(root, spec);
}

// Repairs one index inside the caller's write transaction: one whose
// committed sidecar does not open, and one that a failed build left FAILED,
// are rebuilt. A failed stored-vector rebuild commits its FAILED mark before
// the failure goes on.
void reconcile_vector_index(sqlite3* db, std::string_view root, const VectorIndexSpec& spec,
                            TransactionScope& transaction) {
  validate_vector_index_spec(spec);
  if (vector_index_state(db, spec.index_name) != "FAILED" && committed_sidecar_opens(root, spec)) {
    remove_stale_vector_sidecars(root, spec);
    return;
  }
  if (is_stored_vector_index(spec)) {
    std::string token;
    try {
      token = rebuild_vector_from_stored(db, root, spec);
    } catch (const EngineError& e) {
      mark_vector_failed(db, spec.index_name, e.rendered());
      transaction.commit();
      throw;
    }
    publish_rebuilt_sidecar(db, root, spec, token);
    return;
  }
  std::string token;
  try {
    token = rebuild_vector_from_cache(db, root, spec);
  } catch (const EngineError&) {
    // Missing or stale embeddings: the embedder fills the index once it is
    // registered and the queue drains.
    mark_all_vector_dirty(db, spec);
    mark_vector_needs_embedder(db, spec.index_name);
    return;
  }
  publish_rebuilt_sidecar(db, root, spec, token);
}

// Whether the index needs the lock: a FAILED index or a sidecar to rebuild,
// or a spec that does not validate (refused under the lock). Most opens find
// none of these, and must not wait for a writer of another handle.
bool needs_reconcile(sqlite3* db, std::string_view root, const VectorIndexSpec& spec) {
  try {
    validate_vector_index_spec(spec);
    return vector_index_state(db, spec.index_name) == "FAILED" || !committed_sidecar_opens(root, spec);
  } catch (const EngineError&) {
    return true;
  }
}

// Begins `transaction` only if the write lock is free at once.
void begin_without_waiting(sqlite3* db, std::optional<TransactionScope>& transaction) {
  const int waits = static_cast<int>(sqlite::query_int(db, "PRAGMA busy_timeout"));
  sqlite3_busy_timeout(db, 0);
  try {
    transaction.emplace(db);
  } catch (const EngineError&) {
    // Another writer holds it.
  }
  sqlite3_busy_timeout(db, waits);
}

// Deletes the files older writes left beside the committed sidecar, when no
// writer holds the lock: one that does may be saving the next generation,
// and its own save deletes what is older.
void remove_stale_sidecars_if_unlocked(sqlite3* db, std::string_view root, const std::string& name) {
  std::optional<TransactionScope> transaction;
  begin_without_waiting(db, transaction);
  if (!transaction) return;
  if (const auto spec = load_vector_index_spec(db, name); spec && committed_sidecar_opens(root, *spec)) {
    remove_stale_vector_sidecars(root, *spec);
  }
  transaction->commit();
}

}  // namespace

void reconcile_vector_sidecars(sqlite3* db, std::string_view root) {
  if (!any_vector_index_exists(db)) return;
  try {
    if (fulltext::read_required_identity(root)) return;
  } catch (const EngineError& e) {
    throw sidecar_refusal("read vector sidecar identity: " + e.message());
  }
  std::vector<std::string> names;
  std::vector<std::string> stale;
  for (const VectorIndexSpec& spec : list_vector_indexes(db)) {
    if (needs_reconcile(db, root, spec)) {
      names.push_back(spec.index_name);
    } else if (has_stale_vector_sidecars(root, spec)) {
      stale.push_back(spec.index_name);
    }
  }
  for (const std::string& name : stale) remove_stale_sidecars_if_unlocked(db, root, name);
  for (const std::string& name : names) {
    // The row is read again under the lock: another handle may have moved
    // the index on since the listing.
    TransactionScope transaction(db);
    if (const auto spec = load_vector_index_spec(db, name)) reconcile_vector_index(db, root, *spec, transaction);
    transaction.commit();
  }
}

}  // namespace zarn::backend::vector
