#pragma once
// The callback steps of the literal small writes: each finds its nodes by
// one labelled key property and writes one node, its properties or one
// relationship with a handful of prepared statements, keeping the
// graph-shape counters exact. A step builds its lookup texts once and keeps
// no other state between runs; the label groups of a lookup are read when
// it runs (see NodeLookup). Failures are thrown as EngineError and the
// plan's transaction is rolled back by the driver.

#include <cstdint>
#include <vector>

#include "core/backends/default/runtime/property_lookups.h"
#include "core/backends/default/runtime/shape_counted_writes.h"
#include "core/engine/op.h"

struct sqlite3;

namespace zarn::runtime::bulk {

// BEGIN IMMEDIATE, the step, COMMIT.
engine::StatementPlan callback_write_plan(engine::OpCallback step);

// MERGE of a node on its key, then its SET writes (spec.writes).
engine::OpCallback node_merge_step(NodeMergeSpec merge);
// CREATE of one node with its properties, then its SET writes.
engine::OpCallback node_create_step(NodeCreateSpec create);
// The writes on every node the lookup finds.
engine::OpCallback matched_node_set_step(NodeMergeSpec lookup, std::vector<PropertyWrite> writes);
// The MERGE, once, when the lookup finds at least one node.
engine::OpCallback matched_node_merge_step(NodeMergeSpec lookup, NodeMergeSpec merge);
// One created node per node the lookup finds.
engine::OpCallback matched_node_create_step(NodeMergeSpec lookup, NodeCreateSpec create);

// One relationship from every source node to every target node (target to
// source when `reverse`); with `merge`, only between nodes not yet linked by
// a relationship of the type.
struct EdgeWriteSpec {
  NodeMergeSpec source;
  NodeMergeSpec target;
  std::int64_t type_id = 0;
  bool reverse = false;
  bool merge = false;
  std::vector<PropertyWrite> properties;
  friend bool operator==(const EdgeWriteSpec&, const EdgeWriteSpec&) = default;
};
engine::OpCallback matched_edge_write_step(EdgeWriteSpec edge);

// Creates the relationship unless one of the type already leads from
// `from_node` to `to_node`; its id, or none.
std::optional<std::int64_t> merge_edge(sqlite3* db, std::int64_t from_node, std::int64_t to_node,
                                       std::int64_t type_id);

}  // namespace zarn::runtime::bulk
