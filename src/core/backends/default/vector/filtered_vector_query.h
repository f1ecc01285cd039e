#pragma once
// A node search kept to the nodes that reach named target nodes: the hits
// of db.index.vector.queryNodes whose node has an outgoing relationship of
// one type to a node of one label whose key holds one of the given texts
// (or, with a required match count n, reaches exactly n distinct such
// texts). The allowed nodes are computed first; the search then keeps the
// allowed hits, nearest first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/allowed_node_set.h"
#include "core/backends/default/vector/embedder_registry.h"
#include "core/backends/default/vector/source_values.h"

struct sqlite3;

namespace zarn::backend::vector {

struct FilteredVectorQuery {
  std::optional<std::uint64_t> required_match_count;  // none: any target will do
  std::string index_name;
  std::vector<SourceValue> values;  // the query, as for an unfiltered search
  std::string result_table;
  std::string relationship_type;
  std::string target_label;
  std::string target_key;
  std::vector<std::string> target_names;
  std::uint64_t procedure_limit = 1;  // the hits searched
  std::uint64_t output_limit = 1;     // the allowed hits kept; 0 keeps one
};

// The nodes the query allows. Empty, without error, when there are no
// target names or the type, label, key or targets are unknown.
AllowedNodeSet filtered_allowed_nodes(sqlite3* db, const FilteredVectorQuery& query);

// Fills the temporary table result_table(node_id, score) anew with the
// allowed hits among the procedure_limit nearest. Refuses what an
// unfiltered node search refuses. With ZARN_VECTOR_TRACE set, writes a
// "[vector-trace] filtered-query" line once the table is filled and a
// "[vector-trace] filtered-node-set" line at the end (also after a failure
// that follows the allowed set).
void run_vector_query(sqlite3* db, std::string_view root, const EmbedderRegistry& registry,
                      const FilteredVectorQuery& query);

}  // namespace zarn::backend::vector
