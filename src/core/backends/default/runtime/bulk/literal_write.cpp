/*
 * Turns the data of a literal write into something a plan can run. step_of picks the step factory
 * by shape, LiteralWriteStep keeps the data beside the callable made from it, and
 * literal_write_plan puts that step into a plan. The held write is const, so running it with other
 * values means changing a copy through literal_write_values and building a new step.
 */
#include "core/backends/default/runtime/bulk/literal_write.h"

#include <utility>

namespace zarn::runtime::bulk {
namespace {

using Shape = LiteralWrite::Shape;

// The pointers refer to elements inside the vector, so they hold only until it is resized or
// destroyed.
void add_values(std::vector<PropertyWrite>& writes, std::vector<types::StoredCell*>& out) {
  for (PropertyWrite& write : writes) out.push_back(&write.value);
}

void add_values(NodeMergeSpec& spec, std::vector<types::StoredCell*>& out) {
  out.push_back(&spec.value);
  add_values(spec.writes, out);
}

void add_values(NodeCreateSpec& spec, std::vector<types::StoredCell*>& out) {
  add_values(spec.first_writes, out);
  add_values(spec.second_writes, out);
}

// Tests that both ids are present, not what their values are.
bool resolved(const NodeMergeSpec& lookup) { return lookup.label_id && lookup.key_id; }

engine::OpCallback step_of(const LiteralWrite& write) {
  switch (write.shape) {
    case Shape::MatchedEdge: return matched_edge_write_step(write.edge);
    case Shape::NodeMerge: return node_merge_step(write.merge);
    case Shape::MatchedNodeMerge: return matched_node_merge_step(write.lookup, write.merge);
    case Shape::NodeCreate: return node_create_step(write.create);
    case Shape::MatchedNodeSet: return matched_node_set_step(write.lookup, write.writes);
    case Shape::MatchedNodeCreate: return matched_node_create_step(write.lookup, write.create);
  }
  return {};
}

}  // namespace

// Every piece is walked whatever the shape, so unused ones take slots too. A NodeCreate with two
// first writes and nothing else gives six pointers: lookup, merge, the two writes, edge source and
// edge target. Two writes line up slot by slot when their lists have equal lengths.
std::vector<types::StoredCell*> literal_write_values(LiteralWrite& write) {
  std::vector<types::StoredCell*> out;
  add_values(write.lookup, out);
  add_values(write.merge, out);
  add_values(write.create, out);
  add_values(write.writes, out);
  add_values(write.edge.source, out);
  add_values(write.edge.target, out);
  add_values(write.edge.properties, out);
  return out;
}

bool literal_write_lookups_resolved(const LiteralWrite& write) {
  switch (write.shape) {
    case Shape::MatchedEdge: return resolved(write.edge.source) && resolved(write.edge.target);
    case Shape::MatchedNodeMerge:
    case Shape::MatchedNodeSet:
    case Shape::MatchedNodeCreate: return resolved(write.lookup);
    // These shapes have no node that is only looked up, so nothing can be unresolved.
    case Shape::NodeMerge:
    case Shape::NodeCreate: return true;
  }
  return false;
}

// write_ has to be declared before run_, since members are initialised in declaration order and
// step_of reads through the pointer.
LiteralWriteStep::LiteralWriteStep(LiteralWrite write)
    : write_(std::make_shared<const LiteralWrite>(std::move(write))), run_(step_of(*write_)) {}

engine::StatementPlan literal_write_plan(LiteralWrite write) {
  return callback_write_plan(LiteralWriteStep(std::move(write)));
}

}  // namespace zarn::runtime::bulk
