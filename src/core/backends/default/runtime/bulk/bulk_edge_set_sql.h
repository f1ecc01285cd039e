#pragma once
// The SET items of the bulk relationship scripts, applied to relationships
// that rows have found: rows apply in order, as the ordinary writer runs
// them, so a relationship named by several rows keeps the last row's value,
// and SET r.k = coalesce(r.k, row.v) fills a relationship without k from its
// first row with a non-NULL v. Graph-shape counters stay exact.

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"

namespace zarn::runtime::bulk {

// The work tables of the items: `edge_rows` (one row per (row,
// relationship)) is the caller's; the relationship map `edge_map`, the last
// row per relationship `latest` and the per-item tables "{final_base}_{i}"
// are made and dropped by the items.
struct EdgeSetTables {
  std::string edge_rows;
  std::string edge_map;
  std::string latest;
  std::string final_base;
};

// CREATE TEMP TABLE {table}(__bind_rowid, edge_id, source_label_group_id,
// target_label_group_id): the table the caller fills as `edge_rows`.
std::string edge_rows_table_sql(const std::string& table);

// The statements applying the items to the relationships (of type
// `type_id`) of the edge rows, read with the rows of `source_sql`. The item
// keys must be distinct.
std::string edge_set_items_sql(const EdgeSetTables& tables, const std::string& source_sql,
                               const std::vector<ResolvedSetItem>& items, std::int64_t type_id);

}  // namespace zarn::runtime::bulk
