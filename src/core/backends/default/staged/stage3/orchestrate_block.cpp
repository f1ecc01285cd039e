#include "core/backends/default/staged/stage3/orchestrate_block.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/stage3/base_binds.h"
#include "core/backends/default/staged/stage3/deferred_filters.h"
#include "core/backends/default/staged/stage3/named_paths.h"
#include "core/backends/default/staged/stage3/optional_enumeration.h"
#include "core/backends/default/staged/stage3/seed_prefilter.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace orchestrate_detail {

bool is_blank_sql(const std::string& sql) {
  return std::all_of(sql.begin(), sql.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

void push_exec(std::vector<engine::Op>& steps, std::string sql) {
  if (!is_blank_sql(sql)) steps.push_back(engine::op::Exec{std::move(sql)});
}

bool schema_has(const BindsSchema& schema, const std::string& name) {
  return std::any_of(schema.columns.begin(), schema.columns.end(),
                     [&name](const BindsColumn& column) { return column.name == name; });
}

void emit_index_step(const IndexStep& step, const BindsSchema& schema, std::vector<engine::Op>& steps) {
  std::size_t k = 0;
  for (const std::string& column : step.columns) {
    if (!schema_has(schema, column)) continue;
    const std::string index = sql::unquote_ident(step.table) + "_idx_" + std::to_string(k++);
    push_exec(steps, "CREATE INDEX IF NOT EXISTS " + sql::requote_ident(index) + " ON " +
                         sql::requote_ident(step.table) + "(" + sql::requote_ident(column) + ");");
  }
}

void push_named_path_fill(const Stage3Analysis& analysis, std::vector<engine::Op>& steps) {
  for (std::string& sql : named_path_fill_sql(*analysis.read_shape, analysis.schema, analysis.binds_table)) {
    push_exec(steps, std::move(sql));
  }
}

}  // namespace orchestrate_detail

bool where_has_pattern_predicate(const engine::ir::ResolvedWhereIR& filter) {
  using engine::ir::ResolvedWhereIR;
  return engine::ir::any_where_condition(
      filter, [](const ResolvedWhereIR& w) { return w.get_if<ResolvedWhereIR::ExistsPattern>() != nullptr; });
}

std::vector<engine::Op> orchestrate_stage3_block(const Stage3Context& context, const Stage3Analysis& analysis,
                                                 const std::vector<Stage3Step>& units,
                                                 const std::vector<PreludeTable>& preludes) {
  std::vector<engine::Op> steps;
  for (const PreludeTable& prelude : preludes) {
    orchestrate_detail::push_exec(steps, prelude.ddl);
    for (const std::string& more : prelude.more) orchestrate_detail::push_exec(steps, more);
  }
  if (analysis.where_filter && where_has_pattern_predicate(*analysis.where_filter) && !analysis.read_shape) {
    throw stage3_shape_error("pattern predicates require read shape in Stage3");
  }
  // Named paths are read back from the rows that survived, unless a filter
  // reads their nodes or relationships: then they are read first and the
  // rows the filters removed drop their path rows.
  const bool paths_first = analysis.read_shape && deferred_filters_read_path_elements(analysis);
  bool filtered = false;
  bool expanded = false;
  // The one base INSERT may apply the first filter as it makes the rows: a
  // row that filter drops is then never written (nor deleted). The
  // conditions that open it and have one value on every row are tested once,
  // on the first row, before any other is made. Conjuncts of the block
  // WHERE its pattern's parts applied hold on every row it makes.
  const bool one_base = std::count_if(units.begin(), units.end(), [](const Stage3Step& unit) {
                          return std::holds_alternative<BaseStep>(unit);
                        }) == 1;
  bool first_applied = false;
  SettledConjuncts settled;
  // The block WHERE (pattern predicates included) and the node and
  // relationship filters the base rows did not apply remove the rows that
  // fail them; a row stays only when its filter holds. They read only the
  // MATCH's variables, so they run before the OPTIONAL MATCH groups
  // multiply the rows.
  const auto filter_rows = [&] {
    if (paths_first) orchestrate_detail::push_named_path_fill(analysis, steps);
    for (engine::Op& step : deferred_filter_steps(context, analysis, paths_first, first_applied, settled)) {
      steps.push_back(std::move(step));
    }
    if (paths_first) {
      for (const engine::ir::PathBinding& path : analysis.read_shape->paths) {
        orchestrate_detail::push_exec(steps, path_rows_trim_sql(path.var, analysis.binds_table));
      }
    }
    filtered = true;
  };
  for (const Stage3Step& unit : units) {
    if (const auto* base = std::get_if<BaseStep>(&unit)) {
      for (engine::Op& step : seed_prefilter_steps(context, analysis)) steps.push_back(std::move(step));
      MadeRowsFilter made;
      if (one_base && !filtered) {
        made.gate = first_filter_gate_sql(context, analysis);
        if (!paths_first) made.condition = first_deferred_filter_sql(context, analysis, kMadeRowKey).value_or("");
      }
      build_base_binds(context, analysis, *base, steps, &made);
      first_applied = made.applied;
      if (one_base) settled = std::move(made.settled);
    } else if (const auto* optional = std::get_if<OptionalStep>(&unit)) {
      if (!filtered) filter_rows();
      // The block's paths of the rows as they stand before this group
      // expands them (which numbers them afresh); the fill below writes
      // them again for the final rows.
      if (optional_filters_read_path_elements(analysis)) orchestrate_detail::push_named_path_fill(analysis, steps);
      push_optional_expand_steps(context, analysis, *optional, steps);
      expanded = true;
    } else {
      orchestrate_detail::emit_index_step(std::get<IndexStep>(unit), analysis.schema, steps);
    }
  }
  if (!filtered) filter_rows();
  if (analysis.read_shape) {
    if (!paths_first || expanded) orchestrate_detail::push_named_path_fill(analysis, steps);
    for (std::string& sql : optional_named_path_fill_sql(*analysis.read_shape, analysis.optionals, analysis.schema,
                                                         analysis.binds_table)) {
      orchestrate_detail::push_exec(steps, std::move(sql));
    }
  }
  return steps;
}

}  // namespace zarn::staged
