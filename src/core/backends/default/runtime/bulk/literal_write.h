#pragma once
// A literal small write as data: the shape it has and the resolved pieces its
// callback step runs, every looked-up or written value in place. The step is
// a named callable, so a plan kept for a statement text can find it among its
// steps and run the same write with the values of another call.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/backends/default/runtime/bulk/literal_small_write_steps.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

struct LiteralWrite {
  enum class Shape : std::uint8_t { MatchedEdge, NodeMerge, MatchedNodeMerge, NodeCreate, MatchedNodeSet, MatchedNodeCreate };
  Shape shape = Shape::NodeCreate;
  NodeMergeSpec lookup;               // the matched node (MatchedNode*)
  NodeMergeSpec merge;                // NodeMerge, MatchedNodeMerge
  NodeCreateSpec create;              // NodeCreate, MatchedNodeCreate
  std::vector<PropertyWrite> writes;  // MatchedNodeSet
  EdgeWriteSpec edge;                 // MatchedEdge
  friend bool operator==(const LiteralWrite&, const LiteralWrite&) = default;
};

// Every value the write looks nodes up by or writes, in one fixed order.
std::vector<types::StoredCell*> literal_write_values(LiteralWrite& write);

// Whether every node the write only looks up names a label and a key known
// when it was planned (otherwise its lookup finds nothing, whatever the value).
bool literal_write_lookups_resolved(const LiteralWrite& write);

// The callback step of the write.
class LiteralWriteStep {
 public:
  explicit LiteralWriteStep(LiteralWrite write);

  const LiteralWrite& write() const noexcept { return *write_; }
  void operator()(sqlite3* db) const { run_(db); }

 private:
  std::shared_ptr<const LiteralWrite> write_;  // shared: the step is copied with its plan
  engine::OpCallback run_;
};

// BEGIN IMMEDIATE, the write's step, COMMIT.
engine::StatementPlan literal_write_plan(LiteralWrite write);

}  // namespace zarn::runtime::bulk
