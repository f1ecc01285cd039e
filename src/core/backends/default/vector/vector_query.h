#pragma once
// The search behind db.index.vector.queryNodes / queryRelationships: check
// the index, turn the query into a vector, open the sidecar (repairing it
// when it may), search, and hand the hits over as a temporary table.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/embedder_registry.h"
#include "core/backends/default/vector/hnsw_index.h"
#include "core/backends/default/vector/source_values.h"
#include "core/backends/default/vector/vector_index_def.h"

struct sqlite3;

namespace zarn::backend::vector {

struct VectorQueryRequest {
  std::string_view index_name;
  std::vector<SourceValue> values;  // the query: one numeric list, or what the embedder reads
  std::uint64_t k = 1;
  std::string_view result_table;
  EntityKind expected_kind = EntityKind::Node;
};

// Fills the temporary table result_table(node_id, score) anew with at most
// k hits, nearest first. Refuses a missing index, one of the other entity
// kind, one that is not ONLINE (after the repair of a FAILED one) or has
// queued updates; nothing is replaced before the search has succeeded.
void query_vector_index(sqlite3* db, std::string_view root, const EmbedderRegistry& registry,
                        const VectorQueryRequest& request);

struct QueryableVectorIndex {
  VectorIndexSpec spec;
  bool strict = false;  // the sidecars are managed from outside: no repair on open
};

// The checks every search makes first: the index exists, its sidecar
// identity holds, its catalog row is valid, it indexes `expected_kind` and
// it is ONLINE. A FAILED index whose sidecars are not managed from outside
// is rebuilt first (under the write lock, as open_vector_index_for_query
// repairs) and searched once ONLINE.
QueryableVectorIndex queryable_vector_index(sqlite3* db, std::string_view root, std::string_view index_name,
                                            EntityKind expected_kind);

// Refuses an index with queued updates: its sidecar lags the graph.
void refuse_pending_vector_updates(sqlite3* db, std::string_view index_name);

// Creates the temporary table (node_id, score) anew and writes the first k
// matches with their scores, nearest first.
void replace_vector_results(sqlite3* db, std::string_view table, const VectorIndexSpec& spec,
                            const std::vector<HnswMatch>& matches, std::uint64_t k);

// The committed sidecar. One that does not open fails when `strict` (the
// sidecars are managed from outside); otherwise the index is rebuilt under
// the write lock (the catalog is written first, so a statement's read
// transaction becomes a write one), marked ONLINE under the new token and
// opened again.
std::shared_ptr<HnswIndex> open_vector_index_for_query(sqlite3* db, std::string_view root, const VectorIndexSpec& spec,
                                                       bool strict);

}  // namespace zarn::backend::vector
