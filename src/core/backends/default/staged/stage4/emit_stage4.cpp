/*
 * Plans the write part of a block as one transaction. When the graph shape is kept, a scan first
 * notes which of its sections the writes touch, and the count deltas the writes leave behind are
 * flushed just before the commit. Each write goes to the planner for its kind; they append to one
 * step list in clause order and draw temp names from one counter, which is returned with the
 * steps. Where a MERGE needs it, the same planning is handed to a row-order planner.
 */
#include "core/backends/default/staged/stage4/emit_stage4.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/create_write.h"
#include "core/backends/default/staged/stage4/delete_write.h"
#include "core/backends/default/staged/stage4/graph_shape_flush.h"
#include "core/backends/default/staged/stage4/merge_write.h"
#include "core/backends/default/staged/stage4/set_write.h"
#include "core/backends/default/staged/stage4/stage4_ops.h"
#include "core/backends/default/staged/stage4/writes_in_row_order.h"

namespace zarn::staged {

namespace emit_stage4_detail {

using engine::ir::CreateWrite;
using engine::ir::DeleteTarget;
using engine::ir::DeleteWrite;
using engine::ir::MergeWrite;
using engine::ir::RemoveWrite;
using engine::ir::SetEntity;
using engine::ir::SetWrite;
using engine::ir::WriteOp;
using stage4::ShapeSections;

// Indexes into ShapeSections; their order has to match the one given for Stage4Context::sections.
constexpr std::size_t kNodeScope = 0;
constexpr std::size_t kNodeProperty = 1;
constexpr std::size_t kEdgeScope = 2;
constexpr std::size_t kEdgeProperty = 3;

template <class Spec>
bool has_properties(const Spec& spec) {
  return !spec.literal_props.empty() || !spec.dynamic_props.empty();
}

// Example: a pattern with two new nodes, one of them with a property, and one relationship without
// properties gives {1, 1, 1, 0}.
void note_sections(ShapeSections& sections, const CreateWrite& create) {
  if (!create.nodes.empty()) sections[kNodeScope] = 1;
  for (const auto& node : create.nodes) {
    if (has_properties(node)) sections[kNodeProperty] = 1;
  }
  if (!create.edges.empty()) sections[kEdgeScope] = 1;
  for (const auto& edge : create.edges) {
    if (has_properties(edge)) sections[kEdgeProperty] = 1;
  }
}

void note_sections(ShapeSections& sections, const DeleteWrite& remove) {
  for (const DeleteTarget& target : remove.targets) {
    if (std::holds_alternative<DeleteTarget::Node>(target.node)) {
      sections[kNodeScope] = sections[kNodeProperty] = 1;
      // Without DETACH this target leaves the relationship sections alone: a node that keeps a
      // relationship fails the statement, and one deleted by the same clause is marked by its own
      // target.
      if (remove.detach) sections[kEdgeScope] = sections[kEdgeProperty] = 1;
    } else if (std::holds_alternative<DeleteTarget::Edge>(target.node)) {
      sections[kEdgeScope] = sections[kEdgeProperty] = 1;
    } else {
      // A path or an expression can delete both nodes and relationships.
      sections = {1, 1, 1, 1};
    }
  }
}

void note_properties(ShapeSections& sections, const SetEntity& entity) {
  sections[entity.is_edge ? kEdgeProperty : kNodeProperty] = 1;
}

// Labels move nodes, their properties and their relationships between
// label counts.
void note_sections(ShapeSections& sections, const SetWrite& set) {
  std::visit(
      [&](const auto& item) {
        // Chosen at compile time: an item with a target member counts as a property write, and
        // anything else as a label change. A new kind of item falls under the same test.
        if constexpr (requires { item.target; }) {
          note_properties(sections, item.target);
        } else {
          sections = {1, 1, 1, 1};
        }
      },
      set.node);
}

void note_sections(ShapeSections& sections, const RemoveWrite& remove) {
  if (const auto* properties = std::get_if<RemoveWrite::Properties>(&remove.node)) {
    note_properties(sections, properties->target);
  } else {
    sections = {1, 1, 1, 1};
  }
}

// A MERGE may make nodes and relationships with properties, and its ON
// CREATE / ON MATCH items may write anything.
void note_sections(ShapeSections& sections, const MergeWrite&) { sections = {1, 1, 1, 1}; }

// The graph-shape sections the block's writes touch.
ShapeSections shape_sections_of(const std::vector<WriteOp>& writes) {
  // Marks are set and not cleared, so the result is the union over all writes. A new alternative
  // in WriteOp needs a note_sections overload, or the visit does not compile.
  ShapeSections sections{};
  for (const WriteOp& write : writes) std::visit([&](const auto& op) { note_sections(sections, op); }, write);
  return sections;
}

bool has_paths(const engine::ir::HybridPlan& plan) {
  const auto merge_path = [](const WriteOp& write) {
    const auto* merge = std::get_if<MergeWrite>(&write);
    return merge != nullptr && merge->path.has_value();
  };
  return !plan.paths.empty() ||
         std::any_of(plan.optionals.begin(), plan.optionals.end(),
                     [](const engine::ir::OptionalMatchPlan& optional) { return !optional.paths.empty(); }) ||
         std::any_of(plan.writes.begin(), plan.writes.end(), merge_path);
}

// The writes of the block, in clause order, over `target`'s binds table.
void plan_block_writes(const stage4::WriteTarget& target, const engine::ir::HybridPlan& plan, Stage4Output& out,
                       stage4::Steps& steps) {
  const stage4::CreateTarget create_target{target.context, target.names, target.schema, target.binds};
  const std::span<const WriteOp> writes(plan.writes);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const WriteOp& write = writes[i];
    if (const auto* create = std::get_if<CreateWrite>(&write)) {
      stage4::plan_create(create_target, *create, out.temp_counter, steps);
    } else if (std::holds_alternative<SetWrite>(write) || std::holds_alternative<RemoveWrite>(write)) {
      // The call returns how many consecutive writes it has planned, and the loop's own increment
      // accounts for one of them. At i = 2 with 3 writes taken, i becomes 4 and then 5. The result
      // must be at least 1, as 0 would bring the loop back to the same write.
      i += stage4::plan_set_clause(target, writes.subspan(i), out.temp_counter, steps) - 1;
    } else if (const auto* merge = std::get_if<MergeWrite>(&write)) {
      stage4::plan_merge(target, *merge, out.temp_counter, steps);
      stage4::plan_paths_after_merge(target, plan, steps);
    } else {
      stage4::plan_delete(target, std::get<DeleteWrite>(write), out.temp_counter, steps);
      out.deleted_edge_types = stage4::kDeletedEdgeTypesTable;
    }
  }
}

}  // namespace emit_stage4_detail

using namespace emit_stage4_detail;

Stage4Output emit_stage4(Stage4Context& context, std::uint64_t temp_counter, const StageOutput& stage3,
                         const engine::ir::HybridPlan& plan) {
  Stage4Output out;
  out.temp_counter = temp_counter;
  // A block without writes gets no transaction, and the counter goes back as it came.
  if (plan.writes.empty()) return out;
  if (context.keep_graph_shape) context.sections = shape_sections_of(plan.writes);

  stage4::Steps steps;
  // An immediate transaction takes SQLite's write lock at the start, not at the first write.
  steps.emplace_back(engine::op::BeginImmediate{});
  if (context.keep_graph_shape) stage4::push_sql(steps, stage4::graph_shape_delta_tables_sql());
  const stage4::WriteNames names = stage4::WriteNames::of(plan, context.block_ids);
  const std::string binds = sql::requote_ident(stage3.table);
  const stage4::WriteTarget target{context, names, stage3.schema, binds};
  // Passed as a function so that the row-order planner can supply a target and a step list of its
  // own; out is captured by reference, so temp names still come from the one counter.
  const auto plan_writes = [&](const stage4::WriteTarget& on, stage4::Steps& into) {
    plan_block_writes(on, plan, out, into);
  };
  // Path tables are filled for all rows at once; a block with paths keeps
  // the set-based writes.
  if (!has_paths(plan) && stage4::merge_needs_row_order(plan.writes)) {
    stage4::plan_writes_in_row_order(target, out.temp_counter, plan_writes, steps);
  } else {
    plan_writes(target, steps);
  }
  // Has to follow the last write, whose deltas it reads, and stay inside the transaction, so that
  // counts and data are committed together.
  if (context.keep_graph_shape) {
    stage4::push_sql(steps, stage4::graph_shape_delta_flush_sql(context.sections, true, true));
  }
  steps.emplace_back(engine::op::Commit{});
  out.steps = std::move(steps);
  return out;
}

}  // namespace zarn::staged
