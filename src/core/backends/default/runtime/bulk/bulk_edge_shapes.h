#pragma once
// The parts of a row-driven relationship write that the bulk scripts
// understand: the two nodes the MATCH clauses find for a row, and the one
// directed relationship of one type written between exactly those two.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_shapes.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::bulk {

// The two nodes the endpoint MATCH clauses find for a row, in written
// order, and the index of the clause after those clauses.
struct BulkMatchedNodes {
  BulkNodeEndpoint first;
  BulkNodeEndpoint second;
  std::size_t next = 0;
};

// The relationship's endpoints.
struct BulkEdgeEndpoints {
  BulkNodeEndpoint source;
  BulkNodeEndpoint target;
  bool source_matched_first = true;  // the source's node pattern is written first
};

// The relationship of a CREATE or MERGE pattern (a)-[r:T {...}]->(b) or
// (a)<-[r:T {...}]-(b) between bare node variables.
struct BulkEdgePattern {
  std::optional<std::string> var;
  std::string type;
  std::string source_var;
  std::string target_var;
  const std::vector<ql::MapEntry>* properties = nullptr;  // into the pattern
};

// The pattern's relationship: no path variable, node, relationship, node;
// both nodes bare with a variable; one type, no length range, pointing left
// or right. None otherwise.
std::optional<BulkEdgePattern> bulk_edge_pattern(const ql::PathPattern& path);

// The relationship one MATCH path (a ...)-[r:T]->(b ...) or its left-pointing
// form finds per row: the relationship with a variable, one type, no
// properties and no length range; both nodes endpoints as a MATCH of nodes
// would give them. None otherwise.
struct BulkMatchedEdge {
  std::string var;
  std::string type;
  BulkEdgeEndpoints endpoints;
};
std::optional<BulkMatchedEdge> bulk_matched_edge(const ql::MatchClause& match, const RowContext& rows);

// Two MATCH clauses of one node pattern each (a WITH handing every variable
// on may stand between them), or one MATCH of two, from clause `at` on; the
// two variables distinct. None otherwise.
std::optional<BulkMatchedNodes> bulk_endpoint_matches(const std::vector<ql::Clause>& clauses, std::size_t at,
                                                      const RowContext& rows);

// The matched nodes as the relationship's source and target: the pattern
// must name both matched variables. None otherwise.
std::optional<BulkEdgeEndpoints> oriented_endpoints(const BulkMatchedNodes& nodes, const BulkEdgePattern& edge);

// The relationship's property map as items, keys distinct. None when a
// value is not one the scripts write or a key repeats.
std::optional<std::vector<BulkSetItem>> edge_property_items(const BulkEdgePattern& edge, const RowContext& rows);

// The row columns the two endpoints and the items read, in that order.
std::vector<std::string> edge_row_columns(const BulkEdgeEndpoints& endpoints, const std::vector<BulkSetItem>& items);

}  // namespace zarn::runtime::bulk
