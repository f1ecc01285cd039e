/*
 * Runs one vector search from an index name to a filled temporary table. query_vector_index drives
 * the sequence: the catalog row is checked, the request values become a float vector, queued
 * updates are refused, the sidecar is opened, and the matches are scored into the table. Two
 * repairs can interrupt that path, one for a FAILED state and one for a sidecar that does not
 * open; both take the write lock, read the row again and share one rebuild step. The strict flag
 * found by the first check decides whether either repair may run.
 */
#include "core/backends/default/vector/vector_query.h"

#include <sqlite3.h>

#include <optional>
#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/fulltext/sidecar_identity.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/transaction_scope.h"
#include "core/backends/default/vector/index_cache.h"
#include "core/backends/default/vector/sidecar_files.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "core/backends/default/vector/vector_rebuild.h"
#include "core/backends/default/vector/vector_search.h"

namespace zarn::backend::vector {

namespace vector_query_detail {

// Both callers hold the write lock. The ONLINE mark comes after the sidecar is built, so a rebuild
// that throws never publishes its token.
std::string rebuild_for_query(sqlite3* db, std::string_view root, const VectorIndexSpec& spec) {
  const std::string token = is_stored_vector_index(spec) ? rebuild_vector_from_stored(db, root, spec)
                                                         : rebuild_vector_from_cache(db, root, spec);
  mark_vector_online(db, spec.index_name, token);
  return token;
}

// The rebuild holds the write lock (WriteLockScope). Under it the row is
// read again: another process may have repaired the index meanwhile.
std::string repair_for_query(sqlite3* db, std::string_view root, const VectorIndexSpec& spec) {
  WriteLockScope lock(db);
  const std::optional<VectorIndexSpec> current = load_vector_index_spec(db, spec.index_name);
  if (!current) throw sidecar_refusal("vector index '" + spec.index_name + "' does not exist");
  std::string token;
  try {
    // The open serves as a test and its result is dropped: when the row read under the lock
    // already names a sidecar that opens, that token is returned and no rebuild runs.
    open_vector_index_cached(root, *current);
    token = *current->sidecar_token;
  } catch (const EngineError&) {
    token = rebuild_for_query(db, root, *current);
  }
  lock.commit();
  return token;
}

// A FAILED index is rebuilt whole, as one whose sidecar does not open; the
// rebuild reads every entity, so the index's queue rows go with it. Under
// the write lock the state is read again: another handle may have rebuilt
// it meanwhile.
void rebuild_failed_for_query(sqlite3* db, std::string_view root, const std::string& index_name) {
  WriteLockScope lock(db);
  const std::optional<VectorIndexSpec> current = load_vector_index_spec(db, index_name);
  if (!current) throw sidecar_refusal("vector index '" + index_name + "' does not exist");
  // When another handle has already moved the index out of FAILED, the queue is left alone too, so
  // updates queued since that rebuild are not lost.
  if (vector_index_state(db, index_name) == "FAILED") {
    rebuild_for_query(db, root, *current);
    clear_vector_dirty(db, index_name);
  }
  lock.commit();
}

}  // namespace vector_query_detail

QueryableVectorIndex queryable_vector_index(sqlite3* db, std::string_view root, std::string_view index_name,
                                            EntityKind expected_kind) {
  const std::string name(index_name);
  std::optional<VectorIndexSpec> spec = load_vector_index_spec(db, name);
  if (!spec) throw sidecar_refusal("vector index '" + name + "' does not exist");
  const bool strict = fulltext::check_sidecar_identity(root, "vector", spec->index_name);
  validate_vector_index_spec(*spec);
  if (spec->entity_kind != expected_kind) {
    throw sidecar_refusal("vector index '" + name + "' indexes " +
                          std::string(fulltext::entity_kind_word(spec->entity_kind)) + "s, but this query expects a " +
                          std::string(fulltext::entity_kind_word(expected_kind)) + " index");
  }
  std::string state = vector_index_state(db, name);
  // A strict index skips the rebuild and, still FAILED, is refused by the ONLINE check below.
  if (state == "FAILED" && !strict) {
    vector_query_detail::rebuild_failed_for_query(db, root, name);
    // The rebuild ran under a new token, so the spec read earlier is out of date; the state is
    // read again for the same reason.
    spec = load_vector_index_spec(db, name);
    if (!spec) throw sidecar_refusal("vector index '" + name + "' does not exist");
    state = vector_index_state(db, name);
  }
  if (state != "ONLINE") throw sidecar_refusal("vector index '" + name + "' is not queryable; state is " + state);
  return {std::move(*spec), strict};
}

void refuse_pending_vector_updates(sqlite3* db, std::string_view index_name) {
  if (vector_index_has_dirty(db, index_name)) {
    throw sidecar_refusal("vector index '" + std::string(index_name) + "' has pending updates and is not queryable");
  }
}

void replace_vector_results(sqlite3* db, std::string_view table, const VectorIndexSpec& spec,
                            const std::vector<HnswMatch>& matches, std::uint64_t k) {
  const std::string quoted = sql::quote_ident(table);
  // Dropping first clears the rows of an earlier query that used the same table name. With no
  // matches the table still exists, empty.
  sqlite::exec_batch(db, ("DROP TABLE IF EXISTS temp." + quoted + ";\nCREATE TEMP TABLE " + quoted +
                          "(\n  node_id INTEGER NOT NULL,\n  score REAL NOT NULL\n);")
                             .c_str());
  sqlite::StmtHandle insert = sqlite::prepare(db, "INSERT INTO temp." + quoted + "(node_id, score) VALUES (?1, ?2)");
  std::uint64_t written = 0;
  for (const HnswMatch& match : matches) {
    // The count is tested before the insert, so k = 0 writes no row even though the search asks
    // for at least one neighbour. With k = 2 and three matches, the third ends the loop.
    if (written++ == k) break;
    // Match keys are unsigned but ids are signed; the cast restores a negative id, so key 2^64 - 1
    // is written as -1.
    fulltext::bind_int64(db, insert.get(), 1, static_cast<std::int64_t>(match.key));
    sqlite::check(db, sqlite3_bind_double(insert.get(), 2, vector_score_from_distance(spec, match.distance)));
    fulltext::step_done(db, insert.get());
    // SQLite refuses new bindings on a stepped statement until it is reset.
    sqlite3_reset(insert.get());
  }
}


std::shared_ptr<HnswIndex> open_vector_index_for_query(sqlite3* db, std::string_view root, const VectorIndexSpec& spec,
                                                       bool strict) {
  try {
    return open_vector_index_cached(root, spec);
  } catch (const EngineError& e) {
    if (strict) throw sidecar_refusal(fulltext::sidecar_invalid_message("vector", spec.index_name, e.message()));
  }
  // Only the token differs from the caller's spec. The second open stands outside the try, so its
  // failure reaches the caller instead of starting another repair.
  VectorIndexSpec repaired = spec;
  repaired.sidecar_token = vector_query_detail::repair_for_query(db, root, spec);
  return open_vector_index_cached(root, repaired);
}

void query_vector_index(sqlite3* db, std::string_view root, const EmbedderRegistry& registry,
                        const VectorQueryRequest& request) {
  const QueryableVectorIndex checked = queryable_vector_index(db, root, request.index_name, request.expected_kind);
  const std::vector<float> query = embed_query_vector(checked.spec, registry, request.values);
  // This must follow the FAILED repair, which empties the queue; tested earlier, a FAILED index
  // with queued rows would be refused instead of rebuilt.
  refuse_pending_vector_updates(db, request.index_name);
  const std::shared_ptr<HnswIndex> index = open_vector_index_for_query(db, root, checked.spec, checked.strict);
  const std::vector<HnswMatch> matches = search_vector_index(db, checked.spec, *index, query, request.k);
  replace_vector_results(db, request.result_table, checked.spec, matches, request.k);
}

}  // namespace zarn::backend::vector
