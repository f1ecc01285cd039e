#pragma once
// Bulk node MERGE: UNWIND <rows> AS row [WITH row.k AS a, ...]
// MERGE (n:L1[:L2...] {key: <row column>}) [SET n.p = ...]. One script
// merges every row at once, with the ordinary writer's row-by-row meaning:
// rows whose keys are equal (same value class, equal value: 1 and 1.0 are
// one key, 1 and '1' two) merge into the same node, or into every existing
// node of the labels holding the key; a missing key makes one node, created
// in the order of the key's first row; a NULL key fails the statement.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"
#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

struct BulkNodeMerge {
  std::string source_sql;                // temp.<quoted source>
  std::vector<std::int64_t> label_ids;   // the MERGE's distinct labels
  std::int64_t label_group_id = 0;       // the group of exactly those labels
  std::vector<std::int64_t> group_ids;   // every group holding all of them
  std::string key_name;
  std::int64_t key_id = 0;
  std::string key_column;
  std::vector<ResolvedSetItem> set_items;  // keys distinct, none the merge key
};

// The merge script.
std::string node_merge_sql(const BulkNodeMerge& merge);

// The merge script, keeping the table (__bind_rowid, node_id,
// label_group_id) of the nodes every row merged as `endpoint_table`
// (replaced when it exists), indexed by node.
std::string node_merge_into_sql(const BulkNodeMerge& merge, const std::string& endpoint_table);

// The key of a node MERGE pattern: at least one label and exactly one
// property, read from a row column. None otherwise.
std::optional<BulkSetItem> node_merge_key_item(const ql::NodePattern& node, const RowContext& rows);

// The merge's ids, ensured in the dictionary.
BulkNodeMerge resolve_node_merge(const backend::Store& db, const std::string& source_sql, const ql::NodePattern& node,
                                 const BulkSetItem& key_item, const std::vector<BulkSetItem>& set_items);

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> try_bulk_node_write(const backend::Store& db, const DetectedRowSource& rows,
                                                         const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
