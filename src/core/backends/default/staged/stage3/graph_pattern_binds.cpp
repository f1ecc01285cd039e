#include "core/backends/default/staged/stage3/graph_pattern_binds.h"

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/base_insert_frame.h"
#include "core/backends/default/staged/stage3/named_paths.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/pattern_components.h"
#include "core/backends/default/staged/stage3/pattern_joins.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace graph_pattern_binds_detail {

// The connected pattern joined from the seed rows (or its first node).
std::string connected_pattern_insert_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                         const BaseStep& step, const PatternPart& part, const std::string& target) {
  const std::optional<SeedTable>& seed = context.inputs.seed;
  const std::map<std::string, std::string> seeded = seed ? seeded_id_columns(step.shape, *seed)
                                                         : std::map<std::string, std::string>{};
  PatternJoin join = build_pattern_join(*context.block_ids, step.shape, part, seeded,
                                        seed ? std::optional<std::string>(seed->name) : std::nullopt);
  bind_var_aliases(step.shape, analysis.bind_vars, join.bound);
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
  join.ctes.emplace_back("__base", std::move(body));
  return base_insert_sql(BaseInsert{"Base binds (seed-aware) — INSERT into explicit wide binds table.", target,
                                    analysis.schema, std::move(join.ctes), seed.has_value(), step.order_columns,
                                    context.inputs.row_limit});
}

std::vector<std::string> pattern_match_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                           const BaseStep& step, const std::string& target) {
  const std::vector<PatternPart> parts = split_pattern_parts(step.shape);
  if (parts.size() > 1) return component_binds_sql(context, analysis, step, parts, target);
  return {connected_pattern_insert_sql(context, analysis, step, parts.front(), target)};
}

}  // namespace graph_pattern_binds_detail

std::vector<std::string> graph_pattern_binds_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                                 const BaseStep& step, const std::string& target) {
  using namespace graph_pattern_binds_detail;
  if (context.block_ids == nullptr) throw internal_error("missing block dictionary ids");
  if (step.shape.nodes.empty()) throw stage3_shape_error("no node vars in read shape");
  if (analysis.unwind_items.empty()) return pattern_match_sql(context, analysis, step, target);
  // UNWIND beside the MATCH: the matches go into a table of their own, whose
  // rows the UNWIND lists then multiply as a seed's would.
  const std::string matches = sql::unquote_ident(step.table) + "__m";
  Stage3Context unlimited = context;
  unlimited.inputs.row_limit.reset();
  std::vector<std::string> statements{create_binds_table_sql(matches, analysis.schema)};
  for (std::string& sql : pattern_match_sql(unlimited, analysis, step, matches)) statements.push_back(std::move(sql));
  // The lists may read the matches' named paths (UNWIND nodes(p) AS x).
  for (std::string& sql : named_path_fill_sql(step.shape, analysis.schema, matches)) statements.push_back(std::move(sql));
  SeedTable rows{matches, {"__rn"}};
  for (const BindsColumn& column : analysis.schema.columns) rows.columns.push_back(column.name);
  statements.push_back(row_driven_insert_sql(target, analysis, rows, context.inputs.row_limit, true));
  return statements;
}

}  // namespace zarn::staged
