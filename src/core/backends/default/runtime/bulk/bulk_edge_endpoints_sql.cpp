/*
 * Builds the SQL that gathers the source and target nodes of each row into two tables, and the
 * order in which their pairs are written. Callers resolve both endpoints first and pass the result
 * to the table builder; the order text is spliced into their own query.
 */
#include "core/backends/default/runtime/bulk/bulk_edge_endpoints_sql.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/bulk/bulk_endpoint_sql.h"

namespace zarn::runtime::bulk {

std::optional<ResolvedEdgeEndpoints> resolve_edge_endpoints(const backend::Store& db,
                                                            const BulkEdgeEndpoints& endpoints) {
  auto source = resolve_node_endpoint(db, endpoints.source);
  if (!source) return std::nullopt;
  auto target = resolve_node_endpoint(db, endpoints.target);
  if (!target) return std::nullopt;
  return ResolvedEdgeEndpoints{std::move(*source), std::move(*target)};
}

std::string edge_order_sql(const BulkEdgeEndpoints& endpoints, const std::string& row_sql,
                           const std::string& source_id_sql, const std::string& target_id_sql) {
  // If MATCH names the target first, the order is row, target, source; when both are found by id
  // it becomes target, source, row.
  const std::string& first = endpoints.source_matched_first ? source_id_sql : target_id_sql;
  const std::string& second = endpoints.source_matched_first ? target_id_sql : source_id_sql;
  const bool both_by_id = std::holds_alternative<BulkNodeById>(endpoints.source.find) &&
                          std::holds_alternative<BulkNodeById>(endpoints.target.find);
  return both_by_id ? fmt::format("{}, {}, {}", first, second, row_sql)
                    : fmt::format("{}, {}, {}", row_sql, first, second);
}

std::string edge_endpoint_tables_sql(const std::string& source_table, const std::string& target_table,
                                     const std::string& source_sql, const ResolvedEdgeEndpoints& endpoints) {
  // Both tables are filled from the same source, so equal __bind_rowid values mean the same row.
  // The index comes after the fill and serves the lookup by row.
  return endpoint_table_sql(source_table, source_sql, endpoints.source) +
         endpoint_table_sql(target_table, source_sql, endpoints.target) +
         fmt::format("CREATE INDEX {0}_bind_rowid ON {0}(__bind_rowid);\n", target_table);
}

}  // namespace zarn::runtime::bulk
