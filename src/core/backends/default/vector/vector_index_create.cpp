/*
 * Registers a new vector index without computing a vector: it checks the spec, writes the catalog
 * row and queues entities for a later drain. The check and the lookup by name come before the
 * first write, so a refused spec or a taken name changes nothing. The two writes rely on the
 * caller's transaction to stand or fall together.
 */
#include "core/backends/default/vector/vector_index_create.h"

#include <sqlite3.h>

#include <optional>
#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/vector_catalog.h"

namespace zarn::backend::vector {
namespace {

// An absent text is stored as NULL, not as an empty text; a missing embedder is part of what makes
// a stored-vector index.
void bind_optional_text(sqlite3* db, sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
  if (text) fulltext::bind_text(db, stmt, index, *text);
  else sqlite::check(db, sqlite3_bind_null(stmt, index));
}

void insert_vector_catalog_row(sqlite3* db, const VectorIndexSpec& spec) {
  // State, generation, token and failure are literals, so a token set in the spec has no effect.
  // NEEDS_EMBEDDER is used for stored-vector indexes too: the drain selects that state even when
  // no entity is queued, and builds the index whole because it is not ONLINE.
  sqlite::StmtHandle stmt = sqlite::prepare(
      db,
      "INSERT INTO zarn_vector_index_catalog(\n"
      "  index_name, entity_kind, labels_json, properties_json, embedder, embedder_fingerprint,\n"
      "  dimensions, metric, scalar_kind, sidecar_engine, sidecar_options_json, cache_policy,\n"
      "  cache_engine, cache_options_json, cache_schema_version, state, generation, sidecar_token,\n"
      "  failure_message\n"
      ")\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 'NEEDS_EMBEDDER', 0, NULL, NULL)");
  sqlite3_stmt* s = stmt.get();
  fulltext::bind_text(db, s, 1, spec.index_name);
  fulltext::bind_text(db, s, 2, fulltext::entity_kind_column(spec.entity_kind));
  fulltext::bind_text(db, s, 3, fulltext::catalog_name_list_json(spec.labels));
  fulltext::bind_text(db, s, 4, fulltext::catalog_name_list_json(spec.properties));
  bind_optional_text(db, s, 5, spec.embedder);
  bind_optional_text(db, s, 6, spec.embedder_fingerprint);
  fulltext::bind_int64(db, s, 7, spec.dimensions);
  fulltext::bind_text(db, s, 8, spec.metric);
  fulltext::bind_text(db, s, 9, spec.scalar_kind);
  fulltext::bind_text(db, s, 10, spec.sidecar_engine);
  fulltext::bind_text(db, s, 11, spec.sidecar_options_json);
  fulltext::bind_text(db, s, 12, spec.cache_policy);
  fulltext::bind_text(db, s, 13, spec.cache_engine);
  fulltext::bind_text(db, s, 14, spec.cache_options_json);
  fulltext::bind_int64(db, s, 15, spec.cache_schema_version);
  fulltext::step_done(db, s);
}

}  // namespace

void create_vector_index(sqlite3* db, const VectorIndexSpec& spec, bool if_not_exists) {
  // Comes before the name lookup, so an invalid spec is refused even where if_not_exists would
  // have made the call do nothing.
  validate_vector_index_spec(spec);
  if (load_vector_index_spec(db, spec.index_name)) {
    if (if_not_exists) return;
    throw sidecar_refusal("vector index '" + spec.index_name + "' already exists");
  }
  insert_vector_catalog_row(db, spec);
  // Every entity of the kind, whatever its labels: the drain filters.
  mark_all_vector_dirty(db, spec);
}

}  // namespace zarn::backend::vector
