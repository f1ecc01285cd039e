#pragma once
// The analysis of one block before Stage 3 plans its binds table: the
// plan's variables by name and slot, the binds columns, the block's row
// drivers, and where each filter runs.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

// The MATCH of a block: variable names by slot (an empty name marks a slot
// of the other kind) and what binds them.
struct ReadShape {
  std::vector<std::string> node_names;
  std::vector<std::string> edge_names;
  std::vector<engine::ir::NodeBinding> nodes;
  std::vector<engine::ir::EdgeBinding> edges;
  std::vector<engine::ir::VarLenEdgeBinding> varlen_edges;
  std::vector<engine::ir::PathBinding> paths;
  // Node slot -> the only ids the MATCH's filters let it have.
  std::map<engine::ir::Slot, std::vector<std::int64_t>> node_ids;
  // Node slot -> the conjuncts of the MATCH's WHERE its seed applies too
  // (where_seed_filter, node_seeds.h).
  std::map<engine::ir::Slot, engine::ir::ResolvedWhereIR> seed_filters;

  // Whether the MATCH binds any variable (nodes, relationships, a
  // variable-length relationship).
  bool binds_anything() const noexcept { return !nodes.empty() || !edges.empty() || !varlen_edges.empty(); }
};

// One UNWIND of the block: its source and the alias it binds.
struct Stage3UnwindItem {
  engine::ir::ResolvedIRExpr source;
  std::string alias;
};

// A filter that cannot run while its variables are bound: the global WHERE,
// and node and relationship filters that do not push down. A block whose
// writes must see them applies them once its rows exist.
struct DeferredFilter {
  engine::ir::FilterPlacement placement;
  engine::ir::ResolvedWhereIR filter;
};

struct Stage3Analysis {
  std::string binds_table;
  const BlockIds* block_ids = nullptr;  // the context's snapshot
  BindsSchema schema;
  std::map<std::string, std::string> row_sources;  // row alias -> bound source table
  // Bound-source row aliases read only through fields kept in their own
  // columns: their whole value is never built, so a cell nobody reads
  // cannot fail the block.
  std::set<std::string> rows_read_by_field;
  // Aliases whose "{alias}__value" column holds their row's rowid in its
  // bound source (handed_on_rows.h): those of `rows_read_by_field` that the
  // block opens itself or that its seed hands over by rowid.
  HostRowIds host_row_ids;
  // The aliases the seed hands over by rowid, whatever the block reads of
  // them: their fields and values are read from the source again.
  HostRowIds seeded_host_rows;
  std::vector<Stage3UnwindItem> unwind_items;
  std::optional<ReadShape> read_shape;
  std::optional<engine::ir::ResolvedWhereIR> where_filter;
  std::vector<DeferredFilter> deferred_filters;
  std::set<std::uint64_t> path_ids;
  // Paths an earlier block handed over, by index: the rows carry them as
  // values, in their "{name}__value" columns.
  std::map<std::uint64_t, std::string> carried_paths;
  std::vector<std::string> scalar_names;  // a Var's slot indexes this list
  // Value variables the block only unwinds: the rows carry no column for
  // them, but a table of matches that the UNWIND then multiplies does.
  std::vector<std::string> unwound_only_values;
  // The values bound before the MATCH: a pattern in its WHERE naming one
  // stands for the entity it holds.
  std::vector<std::string> match_where_values;
  // Columns the later stages read under their own names ("{name}__id"):
  // (node slot, name), or (kEdgeBindSlot, name) for a relationship.
  std::vector<std::pair<engine::ir::Slot, std::string>> bind_vars;
  // The block's OPTIONAL MATCH groups in clause order, each expanding the
  // rows once the base rows exist (variables named by the read shape).
  std::vector<engine::ir::OptionalMatchPlan> optionals;
  // The index query that drives the block, if any.
  std::vector<engine::ir::ProcedureCallPlan> procedure_calls;
  bool writes = false;  // the block writes once its rows are bound

  // Whether a row driver (UNWIND, bound row source, procedure call) feeds
  // the block.
  bool has_row_driver() const noexcept {
    return !unwind_items.empty() || !row_sources.empty() || !procedure_calls.empty();
  }
};

// Whether a node's or relationship's own filter runs while the variable is
// bound: every conjunct compares a property of the variable at `slot` whose
// key the dictionary names (an id of -1 included: that key holds nothing)
// with a constant the operator accepts.
bool filter_pushes_down(const engine::ir::ResolvedWhereIR& filter, engine::ir::Slot slot, engine::ir::VarKind kind,
                        const BlockIds* ids);

// Throws InvalidQuery "unsupported Stage3 shape: non-pushdown node filter on
// internal/anonymous alias (would require carrying __*__id into binds)"
// (and the like for a relationship) when a filter that cannot run while its
// variable is bound sits on a variable without a binds column.
Stage3Analysis analyze_stage3_block(const Stage3Context& context, const engine::ir::HybridPlan& plan);

}  // namespace zarn::staged
