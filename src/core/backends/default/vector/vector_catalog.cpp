/*
 * Reads and writes the catalog rows of the vector indexes and the table of entities whose vectors
 * are out of date. Loading a row gives the full spec, while the setters move the row between
 * states; only mark_vector_online also records a new sidecar token and raises the generation.
 * Dirty marks are added for a whole entity kind, listed by id and cleared per index. An update or
 * delete that matches no row passes silently, whereas reading the state or generation of an
 * unknown index throws. No function here opens a transaction, so callers that need several steps
 * to hold together must provide one.
 */
#include "core/backends/default/vector/vector_catalog.h"

#include <sqlite3.h>

#include <variant>

#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/sidecar_errors.h"
#include "types/json_value.h"

namespace zarn::backend::vector {
namespace {

// Keeps NULL apart from an empty string: the first becomes none, the second an empty value.
std::optional<std::string> optional_column_text(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return std::string(sqlite::column_text(stmt, column));
}

// Runs an UPDATE of one catalog row with ?1 = the index name.
void update_vector_row(sqlite3* db, const char* sql, std::string_view index_name) {
  // The callers pass an INSERT ... SELECT and a DELETE on the dirty table, so one call can touch
  // many rows. Only ?1 is bound; a further parameter would stay NULL.
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  fulltext::bind_text(db, stmt.get(), 1, index_name);
  fulltext::step_done(db, stmt.get());
}

}  // namespace

std::optional<VectorIndexSpec> load_vector_index_spec(sqlite3* db, std::string_view index_name) {
  // The columns are read by position below, 0 to 15, so a column added in the middle shifts every
  // later read. State, generation and failure message are not part of the spec and have their own
  // functions.
  sqlite::StmtHandle stmt = sqlite::prepare(
      db,
      "SELECT index_name, entity_kind, labels_json, properties_json, embedder, embedder_fingerprint, "
      "dimensions, metric, scalar_kind, sidecar_engine, sidecar_options_json, cache_policy, cache_engine, "
      "cache_options_json, cache_schema_version, sidecar_token\n"
      "  FROM zarn_vector_index_catalog\n"
      " WHERE index_name = ?1");
  fulltext::bind_text(db, stmt.get(), 1, index_name);
  sqlite3_stmt* row = stmt.get();
  if (!fulltext::step_row(db, row)) return std::nullopt;
  VectorIndexSpec spec;
  spec.index_name = std::string(sqlite::column_text(row, 0));
  const std::string kind(sqlite::column_text(row, 1));
  spec.labels = fulltext::catalog_name_list("labels_json", sqlite::column_text(row, 2));
  spec.properties = fulltext::catalog_name_list("properties_json", sqlite::column_text(row, 3));
  // The match is exact and case-sensitive; another value is refused instead of falling back to a
  // kind, since the kind decides which table the ids refer to.
  if (kind == "NODE") {
    spec.entity_kind = EntityKind::Node;
  } else if (kind == "RELATIONSHIP") {
    spec.entity_kind = EntityKind::Relationship;
  } else {
    throw sidecar_refusal("unsupported vector entity_kind '" + kind + "'");
  }
  spec.embedder = optional_column_text(row, 4);
  spec.embedder_fingerprint = optional_column_text(row, 5);
  spec.dimensions = sqlite3_column_int64(row, 6);
  spec.metric = std::string(sqlite::column_text(row, 7));
  spec.scalar_kind = std::string(sqlite::column_text(row, 8));
  spec.sidecar_engine = std::string(sqlite::column_text(row, 9));
  spec.sidecar_options_json = std::string(sqlite::column_text(row, 10));
  spec.cache_policy = std::string(sqlite::column_text(row, 11));
  spec.cache_engine = std::string(sqlite::column_text(row, 12));
  spec.cache_options_json = std::string(sqlite::column_text(row, 13));
  spec.cache_schema_version = sqlite3_column_int64(row, 14);
  spec.sidecar_token = optional_column_text(row, 15);
  return spec;
}

std::vector<VectorIndexSpec> list_vector_indexes(sqlite3* db) {
  // The names are collected first and their statement is closed before the specs load, so no
  // cursor on the catalog stays open during the nested queries.
  std::vector<std::string> names;
  {
    sqlite::StmtHandle stmt =
        sqlite::prepare(db, "SELECT index_name FROM zarn_vector_index_catalog ORDER BY index_name");
    while (fulltext::step_row(db, stmt.get())) names.emplace_back(sqlite::column_text(stmt.get(), 0));
  }
  std::vector<VectorIndexSpec> specs;
  specs.reserve(names.size());
  for (const std::string& name : names) {
    // A name whose row has gone by now is skipped. A row that load_vector_index_spec refuses makes
    // the whole listing throw.
    if (auto spec = load_vector_index_spec(db, name)) specs.push_back(std::move(*spec));
  }
  return specs;
}

// Returns the stored text as it is, without checking it against the states the setters below
// write.
std::string vector_index_state(sqlite3* db, std::string_view index_name) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, "SELECT state FROM zarn_vector_index_catalog WHERE index_name = ?1");
  fulltext::bind_text(db, stmt.get(), 1, index_name);
  if (!fulltext::step_row(db, stmt.get())) throw sidecar_refusal("vector index '" + std::string(index_name) + "' does not exist");
  return std::string(sqlite::column_text(stmt.get(), 0));
}

// The number grows by one with each mark_vector_online, so a changed value tells that a new token
// was recorded; the other state changes leave it alone.
std::int64_t vector_index_generation(sqlite3* db, std::string_view index_name) {
  sqlite::StmtHandle stmt =
      sqlite::prepare(db, "SELECT generation FROM zarn_vector_index_catalog WHERE index_name = ?1");
  fulltext::bind_text(db, stmt.get(), 1, index_name);
  if (!fulltext::step_row(db, stmt.get())) throw sidecar_refusal("vector index '" + std::string(index_name) + "' does not exist");
  return sqlite3_column_int64(stmt.get(), 0);
}

// Replaces state and message together, so a message from an earlier failure cannot outlive the
// state it belonged to. Token and generation stay as they were.
void set_vector_index_state(sqlite3* db, std::string_view index_name, std::string_view state,
                            const std::optional<std::string>& failure_message) {
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "UPDATE zarn_vector_index_catalog\n"
                                            "   SET state = ?2, failure_message = ?3\n"
                                            " WHERE index_name = ?1");
  fulltext::bind_text(db, stmt.get(), 1, index_name);
  fulltext::bind_text(db, stmt.get(), 2, state);
  // An unbound parameter is NULL in SQLite, so passing no message clears the stored one.
  if (failure_message) fulltext::bind_text(db, stmt.get(), 3, *failure_message);
  fulltext::step_done(db, stmt.get());
}

void mark_vector_populating(sqlite3* db, std::string_view index_name) {
  set_vector_index_state(db, index_name, "POPULATING", std::nullopt);
}

void mark_vector_needs_embedder(sqlite3* db, std::string_view index_name) {
  set_vector_index_state(db, index_name, "NEEDS_EMBEDDER", std::nullopt);
}

// For an index that goes online with the sidecar it already has: unlike mark_vector_online, it
// keeps token and generation.
void mark_vector_online_in_place(sqlite3* db, std::string_view index_name) {
  set_vector_index_state(db, index_name, "ONLINE", std::nullopt);
}

void mark_vector_failed(sqlite3* db, std::string_view index_name, std::string_view message) {
  set_vector_index_state(db, index_name, "FAILED", std::string(message));
}

// Changes state, message, generation and token in one UPDATE, so no reader sees the new token with
// the old generation; generation 4 becomes 5. build_vector_sidecar saves under a token without
// touching the catalog, so this belongs after it.
void mark_vector_online(sqlite3* db, std::string_view index_name, std::string_view token) {
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "UPDATE zarn_vector_index_catalog\n"
                                            "   SET state = 'ONLINE', failure_message = NULL, "
                                            "generation = generation + 1, sidecar_token = ?2\n"
                                            " WHERE index_name = ?1");
  fulltext::bind_text(db, stmt.get(), 1, index_name);
  fulltext::bind_text(db, stmt.get(), 2, token);
  fulltext::step_done(db, stmt.get());
}

bool vector_index_exists_for_kind(sqlite3* db, VectorKindSelector selector) {
  // A database without the catalog table has no vector indexes; asking the table directly would
  // fail when the statement is prepared.
  if (sqlite::kept_query_int(db,
                        "SELECT count(*) FROM sqlite_master "
                        "WHERE type = 'table' AND name = 'zarn_vector_index_catalog'") == 0)
    return false;
  switch (selector) {
    case VectorKindSelector::Node:
      return sqlite::kept_query_int(
                 db, "SELECT EXISTS(SELECT 1 FROM zarn_vector_index_catalog WHERE entity_kind = 'NODE')") != 0;
    case VectorKindSelector::Relationship:
      return sqlite::kept_query_int(
                 db,
                 "SELECT EXISTS(SELECT 1 FROM zarn_vector_index_catalog WHERE entity_kind = 'RELATIONSHIP')") != 0;
    // Leaves the switch for the query below, which ignores the kind.
    case VectorKindSelector::Any: break;
  }
  return sqlite::kept_query_int(db, "SELECT EXISTS(SELECT 1 FROM zarn_vector_index_catalog LIMIT 1)") != 0;
}

// Marks every node or edge, also those outside the index's labels or types, so whoever works
// through the marks must expect entities with no source values. OR IGNORE passes over rows that
// would break a unique key instead of failing the whole statement.
void mark_all_vector_dirty(sqlite3* db, const VectorIndexSpec& spec) {
  const char* sql = spec.entity_kind == EntityKind::Node
                        ? "INSERT OR IGNORE INTO zarn_vector_dirty(index_name, entity_kind, entity_id)\n"
                          "SELECT ?1, 'NODE', id FROM node"
                        : "INSERT OR IGNORE INTO zarn_vector_dirty(index_name, entity_kind, entity_id)\n"
                          "SELECT ?1, 'RELATIONSHIP', id FROM edge";
  update_vector_row(db, sql, spec.index_name);
}

bool vector_index_has_dirty(sqlite3* db, std::string_view index_name) {
  sqlite::StmtHandle stmt =
      sqlite::prepare(db, "SELECT EXISTS(SELECT 1 FROM zarn_vector_dirty WHERE index_name = ?1 LIMIT 1)");
  fulltext::bind_text(db, stmt.get(), 1, index_name);
  // EXISTS yields one row holding 0 or 1, so the column decides, not the presence of a row.
  return fulltext::step_row(db, stmt.get()) && sqlite3_column_int(stmt.get(), 0) != 0;
}

// Deletes all marks of the index, not just those a caller has listed; a mark added between listing
// and clearing is lost unless both run in one transaction.
void clear_vector_dirty(sqlite3* db, std::string_view index_name) {
  update_vector_row(db, "DELETE FROM zarn_vector_dirty WHERE index_name = ?1", index_name);
}

// Ascending order suits the item lists of a build, which must ascend by key.
std::vector<std::int64_t> list_vector_dirty_ids(sqlite3* db, std::string_view index_name) {
  sqlite::StmtHandle stmt =
      sqlite::prepare(db, "SELECT entity_id FROM zarn_vector_dirty WHERE index_name = ?1 ORDER BY entity_id");
  fulltext::bind_text(db, stmt.get(), 1, index_name);
  std::vector<std::int64_t> ids;
  while (fulltext::step_row(db, stmt.get())) ids.push_back(sqlite3_column_int64(stmt.get(), 0));
  return ids;
}

}  // namespace zarn::backend::vector
