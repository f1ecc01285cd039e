#include "core/backends/default/vector/vector_reconcile.h"

#include <string>
#include <vector>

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

// Repairs one index inside the caller's write transaction. A failed
// stored-vector rebuild commits its FAILED mark before the failure goes on.
void reconcile_vector_index(sqlite3* db, std::string_view root, const VectorIndexSpec& spec,
                            TransactionScope& transaction) {
  validate_vector_index_spec(spec);
  if (committed_sidecar_opens(root, spec)) {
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

// Whether the index needs the lock: a sidecar to rebuild, or a spec that
// does not validate (refused under the lock). Most opens find neither, and
// must not wait for a writer of another handle; the older generation a
// write leaves beside the committed sidecar goes at the next save.
bool needs_reconcile(std::string_view root, const VectorIndexSpec& spec) {
  try {
    validate_vector_index_spec(spec);
    return !committed_sidecar_opens(root, spec);
  } catch (const EngineError&) {
    return true;
  }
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
  for (const VectorIndexSpec& spec : list_vector_indexes(db)) {
    if (needs_reconcile(root, spec)) names.push_back(spec.index_name);
  }
  for (const std::string& name : names) {
    // The row is read again under the lock: another handle may have moved
    // the index on since the listing.
    TransactionScope transaction(db);
    if (const auto spec = load_vector_index_spec(db, name)) reconcile_vector_index(db, root, *spec, transaction);
    transaction.commit();
  }
}

}  // namespace zarn::backend::vector
