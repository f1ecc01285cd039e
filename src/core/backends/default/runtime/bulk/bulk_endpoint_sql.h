#pragma once
// The endpoint table of a bulk script: which node each source row names,
// one row per (source row, node) in a temporary table
// (__bind_rowid, node_id, label_group_id). A row names its node by id, or
// by a key property among the nodes of some label groups; every lookup
// forces the property index of the key's storage class.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"

namespace zarn::runtime::bulk {

// The nodes whose key property equals the row's key value, typed as Cypher
// compares them: texts with texts, numbers with numbers (1 finds 1.0),
// blobs with blobs (a non-canonical list finds its canonical form).
struct NodeKeyLookup {
  std::string key_sql;                         // the row's key, over b
  std::int64_t key_id = 0;
  std::optional<std::vector<std::int64_t>> group_ids;  // none: nodes of any group
  std::vector<ResolvedFilter> filters;         // further properties the node must hold
  bool with_value = false;                     // a `value` column keeps the node's key value
};

// CREATE TEMP TABLE {table}(...) and the INSERTs that fill it from the
// source `source_sql` ("temp.<quoted name>"). The table must not exist.
std::string node_key_lookup_sql(const std::string& table, const std::string& source_sql, const NodeKeyLookup& lookup);

// The endpoint table of a resolved endpoint: by id (an integer or integral
// real id that names a node) or by key, with the node's key value as `value`
// when asked (by key only).
std::string endpoint_table_sql(const std::string& table, const std::string& source_sql,
                               const ResolvedEndpoint& endpoint, bool with_value = false);

}  // namespace zarn::runtime::bulk
