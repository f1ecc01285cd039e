#include "core/backends/default/staged/stage3/graph_pattern_binds.h"

#include <algorithm>
#include <set>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/base_insert_frame.h"
#include "core/backends/default/staged/stage3/named_paths.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/pattern_components.h"
#include "core/backends/default/staged/stage3/pattern_joins.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"
#include "core/backends/default/staged/stage3/row_lookup_seeds.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::staged {

namespace graph_pattern_binds_detail {

// The SELECT of one arm of the base rows, its CTEs added to `ctes` once.
std::string pattern_arm_sql(const Stage3Context& context, const Stage3Analysis& analysis, const BaseStep& step,
                            const PatternPart& part, const std::map<engine::ir::Slot, RowLookupRequest>& lookups,
                            const std::string& extra_condition, CteList& ctes) {
  const std::optional<SeedTable>& seed = context.inputs.seed;
  const std::map<std::string, std::string> seeded = seed ? seeded_id_columns(step.shape, *seed)
                                                         : std::map<std::string, std::string>{};
  PatternJoin join = build_pattern_join(*context.block_ids, step.shape, part, seeded,
                                        seed ? std::optional<std::string>(seed->name) : std::nullopt, lookups);
  bind_var_aliases(step.shape, analysis.bind_vars, join.bound);
  for (auto& cte : join.ctes) {
    const bool known = std::any_of(ctes.begin(), ctes.end(), [&cte](const auto& c) { return c.first == cte.first; });
    if (!known) ctes.push_back(std::move(cte));
  }
  if (!extra_condition.empty()) join.conditions.push_back(extra_condition);
  std::vector<std::string> items;
  if (seed) items.push_back("s." + sql::requote_ident("__rn") + " AS " + sql::requote_ident("__seed_rn"));
  const ColumnSqlMap carried = seed ? seed_columns_sql(*seed) : ColumnSqlMap{};
  for (const BindsColumn& column : analysis.schema.columns) {
    items.push_back(pattern_column_value_sql(column, analysis.schema, join.bound, carried, analysis.block_ids) + " AS " +
                    sql::requote_ident(column.name));
  }
  std::string body = "SELECT\n  ";
  for (std::size_t i = 0; i < items.size(); ++i) body += (i > 0 ? ",\n  " : "") + items[i];
  if (items.empty()) body += "1 AS " + sql::requote_ident("__dummy");
  body += "\n" + join.from + where_clause_sql(join.conditions);
  body.pop_back();
  return body;
}

// Whether an UNWIND list of the block reads a named path: the path itself,
// nodes(p), relationships(p) or length(p).
bool unwind_lists_read_paths(const Stage3Analysis& analysis) {
  const auto reads_path = [](const engine::ir::ResolvedIRExpr& e, std::size_t depth, const auto& self) -> bool {
    engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
    if (e.kind() == engine::ir::IRExprKind::RuntimePathRef) return true;
    if (const auto* graph = e.get_if<engine::ir::ResolvedIRExpr::Graph>()) {
      using S = engine::ir::ResolvedGraphSelector;
      const auto& selector = graph->selector.node;
      if (std::holds_alternative<S::PathNodes>(selector) || std::holds_alternative<S::PathRels>(selector) ||
          std::holds_alternative<S::PathLength>(selector)) {
        return true;
      }
    }
    bool found = false;
    engine::ir::for_each_child(e, [&](const engine::ir::ResolvedIRExpr& child) {
      found = found || self(child, depth, self);
    });
    return found;
  };
  return std::any_of(analysis.unwind_items.begin(), analysis.unwind_items.end(),
                     [&reads_path](const Stage3UnwindItem& item) { return reads_path(item.source, 0, reads_path); });
}

// Whether every lookup value of the row is one the property indexes can
// find (a number or a text; NULL finds nothing, as it equals nothing).
std::string lookup_values_indexable_sql(const std::map<engine::ir::Slot, RowLookupRequest>& lookups) {
  std::string text;
  for (const auto& [slot, request] : lookups) {
    for (const RowLookupPredicate& candidate : request.candidates) {
      text += (text.empty() ? "" : " AND ") + ("typeof((" + candidate.value + ")) IN ('integer','real','text','null')");
    }
  }
  return "(" + text + ")";
}

// The connected pattern joined from the seed rows (or its first node). Rows
// whose lookup values are other values (booleans, lists, maps) match the
// pattern whole and leave the comparison to the filters.
std::string connected_pattern_insert_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                         const BaseStep& step, const PatternPart& part, const std::string& target,
                                         const std::map<engine::ir::Slot, RowLookupRequest>& lookups) {
  CteList ctes;
  std::string body;
  if (lookups.empty()) {
    body = pattern_arm_sql(context, analysis, step, part, {}, "", ctes);
  } else {
    const std::string indexable = lookup_values_indexable_sql(lookups);
    body = pattern_arm_sql(context, analysis, step, part, lookups, indexable, ctes) + "\nUNION ALL\n" +
           pattern_arm_sql(context, analysis, step, part, {}, "NOT " + indexable, ctes);
  }
  ctes.emplace_back("__base", std::move(body));
  return base_insert_sql(BaseInsert{"Base binds (seed-aware) — INSERT into explicit wide binds table.", target,
                                    analysis.schema, std::move(ctes), context.inputs.seed.has_value(),
                                    step.order_columns, context.inputs.row_limit});
}

std::vector<std::string> pattern_match_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                           const BaseStep& step, const std::string& target,
                                           MadeRowsFilter* filter = nullptr) {
  const std::vector<PatternPart> parts = split_pattern_parts(step.shape);
  const std::optional<SeedTable>& seed = context.inputs.seed;
  const std::map<std::string, std::string> seeded = seed ? seeded_id_columns(step.shape, *seed)
                                                         : std::map<std::string, std::string>{};
  const std::map<engine::ir::Slot, RowLookupRequest> lookups =
      seed ? row_lookup_requests(context, analysis, step.shape, *seed, seeded)
           : std::map<engine::ir::Slot, RowLookupRequest>{};
  // A pattern that neither shares a variable with the seed rows nor looks a
  // node up per row is matched once and crossed with them, as parts are:
  // joined from each seed row, it would be matched again for every row.
  const bool per_seed_row = seed && (!seeded.empty() || !lookups.empty());
  if (parts.size() == 1 && (!seed || per_seed_row)) {
    return {connected_pattern_insert_sql(context, analysis, step, parts.front(), target, lookups)};
  }
  if (lookups.empty()) return component_binds_sql(context, analysis, step, parts, target, filter);
  // Parts found per row join from the seed rows together, so no part is
  // ever crossed whole with another.
  PatternPart all;
  for (const PatternPart& part : parts) {
    all.nodes.insert(all.nodes.end(), part.nodes.begin(), part.nodes.end());
    all.edges.insert(all.edges.end(), part.edges.begin(), part.edges.end());
    all.varlens.insert(all.varlens.end(), part.varlens.begin(), part.varlens.end());
  }
  return {connected_pattern_insert_sql(context, analysis, step, all, target, lookups)};
}

// The UNWIND rows of the block as a seed table: every binds column but
// those the pattern binds itself (a variable the block's own seed carries
// stays seeded, as does one an UNWIND binds: a node unwound from a list).
SeedTable unwind_rows_seed(const Stage3Context& context, const Stage3Analysis& analysis, const ReadShape& shape,
                           const std::string& table) {
  const std::map<std::string, std::string> carried = context.inputs.seed
                                                         ? seeded_id_columns(shape, *context.inputs.seed)
                                                         : std::map<std::string, std::string>{};
  const auto unwound = [&analysis](const std::string& name) {
    return std::any_of(analysis.unwind_items.begin(), analysis.unwind_items.end(),
                       [&name](const Stage3UnwindItem& item) { return item.alias == name; });
  };
  // Only the pattern's own variables: one the block merely carries (a
  // relationship a WITH handed on beside the list) keeps the seed's value.
  std::set<std::string> unbound;
  const auto note = [&](const std::vector<std::string>& names, engine::ir::Slot slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) return;
    const std::string& name = names[static_cast<std::size_t>(slot)];
    if (!name.empty() && !carried.contains(name + "__id") && !unwound(name)) unbound.insert({name, name + "__id"});
  };
  for (const engine::ir::NodeBinding& node : shape.nodes) note(shape.node_names, node.slot);
  for (const engine::ir::EdgeBinding& edge : shape.edges) note(shape.edge_names, edge.slot);
  for (const engine::ir::VarLenEdgeBinding& edge : shape.varlen_edges) {
    if (edge.name && !carried.contains(*edge.name)) unbound.insert({*edge.name, *edge.name + "__value"});
  }
  SeedTable rows{table, {"__rn"}, {}};
  for (const BindsColumn& column : analysis.schema.columns) {
    if (!unbound.contains(column.name)) rows.columns.push_back(column.name);
  }
  return rows;
}

// The analysis with a column for each value the block only unwinds.
Stage3Analysis with_unwound_values(const Stage3Analysis& analysis) {
  Stage3Analysis out = analysis;
  for (const std::string& alias : analysis.unwound_only_values) {
    out.schema.columns.push_back(BindsColumn{alias + "__value", true, BindsColumnType::Blob});
    out.schema.kinds.emplace(alias, BindsKind::RowAlias);
  }
  return out;
}

}  // namespace graph_pattern_binds_detail

std::vector<std::string> graph_pattern_binds_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                                 const BaseStep& step, const std::string& target,
                                                 MadeRowsFilter* filter) {
  using namespace graph_pattern_binds_detail;
  if (context.block_ids == nullptr) throw internal_error("missing block dictionary ids");
  if (step.shape.nodes.empty()) throw stage3_shape_error("no node vars in read shape");
  if (analysis.unwind_items.empty()) return pattern_match_sql(context, analysis, step, target, filter);
  // Nodes the UNWIND rows look up, or pattern variables they bind (a node
  // unwound from a list): the rows come first and seed the pattern.
  const std::string rows_table = sql::unquote_ident(step.table) + "__r";
  Stage3Context by_rows = context;
  by_rows.inputs.seed = unwind_rows_seed(context, analysis, step.shape, rows_table);
  const std::map<std::string, std::string> rows_bind = seeded_id_columns(step.shape, *by_rows.inputs.seed);
  const std::map<std::string, std::string> seed_binds = context.inputs.seed
                                                            ? seeded_id_columns(step.shape, *context.inputs.seed)
                                                            : std::map<std::string, std::string>{};
  const bool rows_bind_more = std::any_of(rows_bind.begin(), rows_bind.end(), [&seed_binds](const auto& entry) {
    return !seed_binds.contains(entry.first);
  });
  // The rows the pattern makes here apply no filter but what its parts
  // settle.
  MadeRowsFilter parts_only;
  const auto report_settled = [&] {
    if (filter != nullptr) filter->settled = std::move(parts_only.settled);
  };
  if (rows_bind_more ||
      !row_lookup_requests(by_rows, analysis, step.shape, *by_rows.inputs.seed, rows_bind).empty()) {
    std::vector<std::string> statements{create_binds_table_sql(rows_table, analysis.schema),
                                        row_driven_insert_sql(rows_table, analysis, context.inputs.seed, std::nullopt)};
    for (std::string& sql : pattern_match_sql(by_rows, analysis, step, target, &parts_only)) {
      statements.push_back(std::move(sql));
    }
    report_settled();
    return statements;
  }
  // UNWIND beside the MATCH: the matches go into a table of their own, whose
  // rows the UNWIND lists then multiply as a seed's would.
  // The matches hold the lists the UNWIND opens, which the rows it makes
  // do not.
  const std::string matches = sql::unquote_ident(step.table) + "__m";
  Stage3Context unlimited = context;
  unlimited.inputs.row_limit.reset();
  const Stage3Analysis with_lists = with_unwound_values(analysis);
  std::vector<std::string> statements{create_binds_table_sql(matches, with_lists.schema)};
  for (std::string& sql : pattern_match_sql(unlimited, with_lists, step, matches, &parts_only)) {
    statements.push_back(std::move(sql));
  }
  report_settled();
  // The lists may read the matches' named paths (UNWIND nodes(p) AS x). The
  // matches are every row of the pattern before the block's filters cut
  // them: their paths get rows only when a list reads them.
  const bool lists_read_paths = unwind_lists_read_paths(analysis);
  if (lists_read_paths) {
    for (std::string& sql : named_path_fill_sql(step.shape, with_lists.schema, matches)) {
      statements.push_back(std::move(sql));
    }
  }
  SeedTable rows{matches, {"__rn"}, {}};
  for (const BindsColumn& column : with_lists.schema.columns) rows.columns.push_back(column.name);
  statements.push_back(row_driven_insert_sql(target, analysis, rows, context.inputs.row_limit, lists_read_paths));
  return statements;
}

}  // namespace zarn::staged
