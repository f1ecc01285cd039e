#pragma once
// The two endpoint tables of a row-driven relationship write: the source
// and target nodes each row names, the target table indexed by row for the
// join that pairs them.

#include <optional>
#include <string>

#include "core/backends/default/runtime/bulk/bulk_edge_shapes.h"
#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"
#include "core/backends/default/store.h"

namespace zarn::runtime::bulk {

struct ResolvedEdgeEndpoints {
  ResolvedEndpoint source;
  ResolvedEndpoint target;
};

// Both endpoints resolved, source first; none when either can match no node.
std::optional<ResolvedEdgeEndpoints> resolve_edge_endpoints(const backend::Store& db,
                                                            const BulkEdgeEndpoints& endpoints);

// The order in which the ordinary route meets a batch's (row, source node,
// target node) triples: the nodes in written MATCH order, after the row; or
// before it when both are found by id (the read then walks the nodes).
std::string edge_order_sql(const BulkEdgeEndpoints& endpoints, const std::string& row_sql,
                           const std::string& source_id_sql, const std::string& target_id_sql);

// Creates and fills both tables (which must not exist) from `source_sql`.
std::string edge_endpoint_tables_sql(const std::string& source_table, const std::string& target_table,
                                     const std::string& source_sql, const ResolvedEdgeEndpoints& endpoints);

}  // namespace zarn::runtime::bulk
