/*
 * Turns one analysed block into the ordered steps that fill its binds table. When the block adds
 * nothing to the rows it was given, the seed table itself becomes the output and no step is made.
 * Otherwise a base unit and one unit per OPTIONAL MATCH group go to the orchestrator, and the
 * steps that prepare name tables and host rows are put in front of its result. The whole list is
 * checked for dictionary table names before it is returned.
 */
#include "core/backends/default/staged/stage3/emit_stage3.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <variant>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/stage3/base_binds.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/dict_table_guard.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"
#include "core/backends/default/staged/stage3/host_row_sources.h"
#include "core/backends/default/staged/stage3/orchestrate_block.h"
#include "core/engine/numbered_name.h"

namespace zarn::staged {

namespace emit_stage3_detail {

// A block that adds nothing to the rows the previous block handed over
// reads the seed table directly.
bool passes_seed_through(const Stage3Analysis& analysis, const SeedTable& seed) {
  if (analysis.where_filter || !analysis.deferred_filters.empty() || analysis.has_row_driver() ||
      !analysis.path_ids.empty() || !analysis.optionals.empty()) {
    return false;
  }
  // A MATCH, even of carried variables only, tests them (a NULL one drops
  // its row).
  if (const auto& shape = analysis.read_shape; shape && shape->binds_anything()) return false;
  // Seed columns are unquoted first because schema names are compared bare. An empty schema
  // passes, since no column is missing.
  return std::all_of(analysis.schema.columns.begin(), analysis.schema.columns.end(), [&seed](const BindsColumn& c) {
    return std::any_of(seed.columns.begin(), seed.columns.end(),
                       [&c](const std::string& column) { return sql::unquote_ident(column) == c.name; });
  });
}

// Relationship ids first, then node ids, then every other column, keeping
// schema order inside each group; "1" when there is none.
std::vector<std::string> base_order_columns(const BindsSchema& schema) {
  // With node column a__id, scalar x and relationship column r__id in the schema, the result is
  // r__id, a__id, x.
  std::vector<std::string> relationships;
  std::vector<std::string> nodes;
  std::vector<std::string> others;
  for (const BindsColumn& column : schema.columns) {
    std::optional<BindsKind> kind;
    if (column.name.ends_with("__id")) {
      // Cutting the four characters of "__id" leaves the variable's name, which is the key in
      // kinds. A column whose stem is not found there has no kind and lands among the others.
      const auto found = schema.kinds.find(column.name.substr(0, column.name.size() - 4));
      if (found != schema.kinds.end()) kind = found->second;
    }
    if (kind == BindsKind::Relationship) {
      relationships.push_back(column.name);
    } else if (kind == BindsKind::Node) {
      nodes.push_back(column.name);
    } else {
      others.push_back(column.name);
    }
  }
  relationships.insert(relationships.end(), nodes.begin(), nodes.end());
  relationships.insert(relationships.end(), others.begin(), others.end());
  if (relationships.empty()) relationships.emplace_back("1");
  return relationships;
}

// One table per named path of the block, filled by the path step.
PreludeTable path_prelude(std::uint64_t path_id) {
  return PreludeTable{path_table_name(path_id), path_table_prelude_ddl(path_id), {}};
}

}  // namespace emit_stage3_detail

StageOutput emit_stage3(const Stage3Context& context, std::uint64_t temp_counter,
                        const engine::ir::HybridPlan& plan) {
  Stage3Analysis analysis = analyze_stage3_block(context, plan);
  const std::optional<SeedTable>& seed = context.inputs.seed;
  if (seed && emit_stage3_detail::passes_seed_through(analysis, *seed)) {
    StageOutput output;
    // No table is created and no name is taken, so the counter goes back unchanged and the values
    // held for the seed stay held.
    output.table = seed->name;
    output.schema = std::move(analysis.schema);
    output.row_sources = std::move(analysis.row_sources);
    output.host_row_ids = std::move(analysis.host_row_ids);
    output.temp_counter = temp_counter;
    output.held = seed->held;
    return output;
  }
  // Rows the seed hands over by rowid are read from their sources again.
  Stage3Context block_context = context;
  std::vector<engine::Op> host_sources = host_source_steps(analysis);
  if (seed && !analysis.seeded_host_rows.empty()) {
    HostRowsSeed host_rows = seed_with_host_rows(analysis, *seed);
    // This step goes behind the source steps, so it runs after them; from here on the block reads
    // the replaced seed, while the caller's context stays as it was.
    host_sources.push_back(std::move(host_rows.step));
    block_context.inputs.seed = std::move(host_rows.seed);
  }
  // Checked only now because a block that passes its seed through needs no shape, whereas the base
  // step below dereferences it.
  if (!analysis.read_shape) throw internal_error("missing Stage3 base shape");
  std::vector<Stage3Step> units;
  // The base step must stay first: the held values are taken from units.front() as a BaseStep, and
  // std::get throws for another kind.
  units.push_back(BaseStep{analysis.binds_table, emit_stage3_detail::base_order_columns(analysis.schema),
                           *analysis.read_shape});
  for (std::size_t group = 0; group < analysis.optionals.size(); ++group) {
    auto [enum_table, next] = engine::numbered_name("__opt", temp_counter);
    // The counter is carried from group to group; without this, two groups would ask for a name
    // from the same count.
    temp_counter = next;
    units.push_back(OptionalStep{analysis.binds_table, std::move(enum_table), group});
  }
  std::vector<PreludeTable> preludes;
  for (const std::uint64_t path_id : analysis.path_ids) preludes.push_back(emit_stage3_detail::path_prelude(path_id));

  // An OPTIONAL MATCH makes the binds table again, with every value in it.
  const std::optional<SeedTable>& block_seed = block_context.inputs.seed;
  const bool keeps_held = block_seed && block_seed->handed_over && analysis.optionals.empty();
  HeldSeedValues held =
      keeps_held ? base_held_values(block_context, analysis, std::get<BaseStep>(units.front())) : HeldSeedValues{};
  // The analysis must still be whole here; its schema and row sources are moved out only
  // afterwards.
  std::vector<engine::Op> ops = orchestrate_stage3_block(block_context, analysis, units, preludes);
  std::vector<engine::Op> name_tables = name_table_steps_for(ops);
  // Name tables are chosen from the finished block steps and must be filled before those read
  // them. The host sources are then inserted ahead of both, so the final order is host sources,
  // name tables, block steps.
  ops.insert(ops.begin(), std::make_move_iterator(name_tables.begin()), std::make_move_iterator(name_tables.end()));
  ops.insert(ops.begin(), std::make_move_iterator(host_sources.begin()), std::make_move_iterator(host_sources.end()));
  // Runs last so that the steps inserted in front are checked too.
  check_no_dict_table_reference(ops);

  StageOutput output;
  output.table = analysis.binds_table;
  output.schema = std::move(analysis.schema);
  output.preludes = std::move(preludes);
  output.row_sources = std::move(analysis.row_sources);
  output.host_row_ids = std::move(analysis.host_row_ids);
  output.ops = std::move(ops);
  output.temp_counter = temp_counter;
  output.held = std::move(held);
  return output;
}

}  // namespace zarn::staged
