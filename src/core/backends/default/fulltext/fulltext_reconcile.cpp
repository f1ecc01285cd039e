#include "core/backends/default/fulltext/fulltext_reconcile.h"

#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_drain.h"
#include "core/backends/default/fulltext/fulltext_rebuild.h"
#include "core/backends/default/fulltext/sidecar_identity.h"
#include "core/backends/default/sidecar_errors.h"

namespace zarn::backend::fulltext {

void reconcile_fulltext_sidecars(sqlite3* db, std::string_view root) {
  try {
    if (read_required_identity(root)) return;
  } catch (const EngineError& e) {
    throw sidecar_refusal("read fulltext sidecar identity: " + e.message());
  }
  for (const FulltextIndexSpec& spec : list_fulltext_indexes(db)) {
    if (fulltext_sidecar_verifies(root, spec)) continue;
    try {
      repair_fulltext_sidecar(db, root, spec);
    } catch (const EngineError& e) {
      mark_fulltext_failed_by(db, spec.index_name, e);
      throw;
    }
  }
  // A writer that stopped between its COMMIT and its drain left what it
  // wrote queued; no query may read the sidecars without it.
  drain_fulltext_after_commit(db, root);
}

}  // namespace zarn::backend::fulltext
