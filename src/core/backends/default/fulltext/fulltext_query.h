#pragma once
// The search behind db.index.fulltext.queryNodes / queryRelationships.

#include <cstdint>
#include <string_view>

#include "core/backends/default/fulltext/fulltext_index_def.h"

struct sqlite3;

namespace zarn::backend::fulltext {

struct FulltextQuery {
  std::string_view index_name;
  std::string_view text;  // Xapian query syntax; unqualified terms search every text
  std::int64_t limit;     // at most this many hits; below 1 gives an empty table
  std::string_view result_table;
  EntityKind expected_kind;
};

// Fills the temporary table result_table(node_id, score) with the best hits,
// best BM25 score first. A sidecar that does not verify is rebuilt first,
// unless identity files declare it managed from outside; then the call fails.
// Nothing is replaced before the search has succeeded.
void run_fulltext_query(sqlite3* db, std::string_view root, const FulltextQuery& query);

}  // namespace zarn::backend::fulltext
