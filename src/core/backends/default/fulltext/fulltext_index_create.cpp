/*
 * Registers a full-text index and builds its sidecar in one call. The catalog row is inserted
 * before the rebuild, so that either outcome has a row to be recorded on.
 */
#include "core/backends/default/fulltext/fulltext_index_create.h"

#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_rebuild.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/sidecar_errors.h"

namespace zarn::backend::fulltext {

void create_fulltext_index(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec, bool if_not_exists) {
  // Runs before the lookup, so a bad definition is refused even when if_not_exists is set and the
  // name is taken.
  validate_fulltext_index_spec(spec);
  if (load_fulltext_index_spec(db, spec.index_name)) {
    // Only the name is compared: an existing index with other labels or properties also counts as
    // present.
    if (if_not_exists) return;
    throw sidecar_refusal("fulltext index '" + spec.index_name + "' already exists");
  }
  // Generation starts at 0 because marking the index ONLINE adds one.
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "INSERT INTO zarn_fulltext_index_catalog(\n"
                                            "  index_name, entity_kind, labels_json, properties_json,\n"
                                            "  analyzer, options_json, state, generation, failure_message\n"
                                            ")\n"
                                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'POPULATING', 0, NULL)");
  bind_text(db, stmt.get(), 1, spec.index_name);
  bind_text(db, stmt.get(), 2, entity_kind_column(spec.entity_kind));
  bind_text(db, stmt.get(), 3, catalog_name_list_json(spec.labels));
  bind_text(db, stmt.get(), 4, catalog_name_list_json(spec.properties));
  bind_text(db, stmt.get(), 5, spec.analyzer);
  bind_text(db, stmt.get(), 6, spec.options_json);
  step_done(db, stmt.get());
  try {
    rebuild_fulltext_sidecar(db, root, spec);
  } catch (const EngineError& e) {
    // Another writer's lock is not recorded as FAILED. The error is rethrown either way, so the
    // ONLINE mark below is reached only after a successful rebuild.
    mark_fulltext_failed_by(db, spec.index_name, e);
    throw;
  }
  mark_fulltext_online(db, spec.index_name);
}

}  // namespace zarn::backend::fulltext
