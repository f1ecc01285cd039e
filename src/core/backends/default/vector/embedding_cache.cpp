/*
 * Reads, writes and deletes the cached embeddings of single entities in a SQLite table, and checks
 * fresh embedder output. A row is found by index name, entity kind and entity id, while the source
 * hash is compared after reading, so changed source values give a miss and the next store
 * overwrites the same row. The index's cache policy decides whether loading and storing happen and
 * whether a failed store is reported. Storing takes the floats as given; the checks on an
 * embedder's output are in validate_embedding.
 */
#include "core/backends/default/vector/embedding_cache.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/source_values.h"

namespace zarn::backend::vector {
namespace {

// The insert in store_cached_vector spells both values out again in its SQL. Change them together,
// or every row written will be read as a miss.
constexpr std::string_view kCacheEncoding = "f32_le_v1";
constexpr std::string_view kCacheCompression = "none";

// Binds ?1 index name, ?2 kind column, ?3 entity id.
void bind_cache_key(sqlite3* db, sqlite3_stmt* stmt, const VectorIndexSpec& spec, std::int64_t id) {
  // Each statement that uses this helper must keep ?1 to ?3 for the key; further parameters start
  // at ?4.
  fulltext::bind_text(db, stmt, 1, spec.index_name);
  fulltext::bind_text(db, stmt, 2, fulltext::entity_kind_column(spec.entity_kind));
  fulltext::bind_int64(db, stmt, 3, id);
}

}  // namespace

std::vector<float> decode_cached_vector_blob(std::string_view blob) {
  // 12 bytes give three floats, 10 bytes throw, and an empty blob gives an empty vector.
  if (blob.size() % 4 != 0) throw sidecar_refusal("cached vector blob length is not divisible by 4");
  std::vector<float> floats(blob.size() / 4);
  // Copied bytewise because the blob's address need not be aligned for float. The bytes are taken
  // in the host's own order.
  if (!floats.empty()) std::memcpy(floats.data(), blob.data(), blob.size());
  return floats;
}

std::optional<std::vector<float>> load_cached_vector(sqlite3* db, const VectorIndexSpec& spec, std::int64_t id,
                                                     std::string_view source_hash) {
  if (spec.cache_policy == "none") return std::nullopt;
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "SELECT source_hash, vector_blob, encoding, compression\n"
                                            "  FROM zarn_vector_embedding_row_cache\n"
                                            " WHERE index_name = ?1 AND entity_kind = ?2 AND entity_id = ?3");
  bind_cache_key(db, stmt.get(), spec, id);
  sqlite3_stmt* row = stmt.get();
  if (!fulltext::step_row(db, row)) return std::nullopt;
  // A stale hash or another format counts as a miss, not an error, so the caller can embed again
  // and replace the row.
  if (sqlite::column_text(row, 0) != source_hash || sqlite::column_text(row, 2) != kCacheEncoding ||
      sqlite::column_text(row, 3) != kCacheCompression)
    return std::nullopt;
  // SQLite returns a null pointer for a zero-length blob, hence the check below. The bytes belong
  // to the statement and are decoded into a separate vector before it goes away.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, 1));
  const auto length = static_cast<std::size_t>(sqlite3_column_bytes(row, 1));
  std::vector<float> vector = decode_cached_vector_blob(std::string_view(bytes == nullptr ? "" : bytes, length));
  // Catches a row whose hash still matches but whose length does not fit the index's present
  // dimensions.
  if (vector.size() != static_cast<std::uint64_t>(spec.dimensions)) return std::nullopt;
  return vector;
}

void store_cached_vector(sqlite3* db, const VectorIndexSpec& spec, std::int64_t id, std::string_view source_hash,
                         const std::vector<float>& vector) {
  if (spec.cache_policy == "none") return;
  // Preparing the statement is inside the try as well, so a failure there, such as a missing
  // table, is treated like a failed write.
  try {
    // The upsert leaves one row per index, kind and entity; hash, blob and format change together,
    // so a row never pairs a new hash with an old vector.
    sqlite::StmtHandle stmt = sqlite::prepare(
        db,
        "INSERT INTO zarn_vector_embedding_row_cache(index_name, entity_kind, entity_id, source_hash, vector_blob, "
        "encoding, compression)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, 'f32_le_v1', 'none')\n"
        "ON CONFLICT(index_name, entity_kind, entity_id) DO UPDATE SET source_hash = excluded.source_hash, "
        "vector_blob = excluded.vector_blob, encoding = excluded.encoding, compression = excluded.compression");
    bind_cache_key(db, stmt.get(), spec, id);
    fulltext::bind_text(db, stmt.get(), 4, source_hash);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the floats during the bind.
    sqlite::check(db, sqlite3_bind_blob64(stmt.get(), 5, vector.data(), vector.size() * sizeof(float),
                                          SQLITE_TRANSIENT));
    fulltext::step_done(db, stmt.get());
  } catch (const EngineError&) {
    // Under "best_effort" a lost row only costs a later embedder call. Exceptions other than
    // EngineError pass through under any policy.
    if (spec.cache_policy != "best_effort") throw;
  }
}

void delete_cached_vector(sqlite3* db, const VectorIndexSpec& spec, std::int64_t id) {
  // The cache policy is not consulted, so rows stored under an earlier policy can still be
  // removed. Deleting an absent row changes nothing and is no error.
  sqlite::StmtHandle stmt = sqlite::prepare(
      db,
      "DELETE FROM zarn_vector_embedding_row_cache WHERE index_name = ?1 AND entity_kind = ?2 AND entity_id = ?3");
  bind_cache_key(db, stmt.get(), spec, id);
  fulltext::step_done(db, stmt.get());
}

void validate_embedding(const VectorIndexSpec& spec, std::int64_t id, const std::vector<float>& vector) {
  // The length is judged first, so a vector that is both short and non-finite is reported for its
  // length.
  if (vector.size() != static_cast<std::uint64_t>(spec.dimensions))
    throw sidecar_refusal("vector embedder for index '" + spec.index_name + "' returned " +
                       std::to_string(vector.size()) + " dimensions for node " + std::to_string(id) +
                       " but the index expects " + std::to_string(spec.dimensions));
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (!std::isfinite(vector[i]))
      throw sidecar_refusal("vector embedder for index '" + spec.index_name + "' returned a non-finite value at dimension " +
                         std::to_string(i) + " for node " + std::to_string(id) + ": " + vector_float_text(vector[i]));
  }
}

}  // namespace zarn::backend::vector
