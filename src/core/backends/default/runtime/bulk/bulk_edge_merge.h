#pragma once
// Bulk relationship MERGE: UNWIND <rows> AS row MATCH <two nodes from the
// row> MERGE (a)-[r:T {k: <row value>, ...}]->(b), optionally followed by
// SET r.w = ... on keys other than the merge keys. With the ordinary
// writer's row-by-row meaning: every distinct (source, target, merge
// values) the rows name gets one relationship of the type unless one in
// that direction holds those values already, created in the order the
// ordinary route meets them; a NULL merge value fails the statement. The
// SET items then apply to every relationship a row found or made, rows in
// order. With SET the plan is a callback that builds its script when it
// runs: a type without relationships then needs no existence probes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"
#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

struct EdgeMergeItem {
  std::string key;
  ResolvedSetItem item;
};

// A resolved MERGE of one relationship per row followed by SET items.
struct BulkEdgeMergePlan {
  std::string endpoints_sql;  // creates and fills the two endpoint tables
  std::string order;          // the order the ordinary route meets (row, source, target)
  std::int64_t type_id = 0;
  std::string source_sql;
  std::vector<EdgeMergeItem> items;        // the relationship's properties, keys distinct
  std::vector<ResolvedSetItem> set_items;  // none on a merge key, keys distinct
};

// The plan's script; with `fresh_type` (no relationship of the type exists)
// every distinct pair and merge values is created without probing.
std::string edge_merge_script(const BulkEdgeMergePlan& plan, bool fresh_type);

// The merge of one relationship of the type, without properties, from the
// node of each row in `source_table` to its node in `target_table`
// (endpoint tables, the target indexed by __bind_rowid), new ones created
// in `order` over (__bind_rowid, from_node, to_node). Without
// `probe_existing` (no relationship of the type exists) every distinct pair
// is created.
std::string edge_merge_between_sql(const std::string& source_sql, const std::string& source_table,
                                   const std::string& target_table, std::int64_t type_id, const std::string& order,
                                   bool probe_existing);

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> plan_bulk_edge_merge(const backend::Store& db, const DetectedRowSource& rows,
                                                          const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
