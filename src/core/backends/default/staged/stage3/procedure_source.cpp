/*
 * Supplies the two halves of a block whose rows come from an index search: a callback step that is
 * given the results table to fill, and an INSERT that numbers those results into the binds table.
 * They meet through procedure_results_table, which derives the same name from the same target, so
 * the step has to run before the INSERT. Both take the front of `procedure_calls`, so the list
 * must hold a call.
 */
#include "core/backends/default/staged/stage3/procedure_source.h"

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/base_insert_frame.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"

namespace zarn::staged {

// The quotes come off first so that the suffix lands inside the name, not after a closing quote;
// the INSERT quotes the result again.
std::string procedure_results_table(const std::string& target) { return sql::unquote_ident(target) + "__procedure_0"; }

engine::Op procedure_search_step(const Stage3Context& context, const Stage3Analysis& analysis,
                                 const std::string& target) {
  if (analysis.procedure_calls.size() > 1) {
    throw invalid_query("multiple db.index.*.queryNodes calls in one stage are not supported");
  }
  if (!context.inputs.procedure_step) throw internal_error("procedure call planned without a search step builder");
  return engine::op::CallbackFn{
      context.inputs.procedure_step(analysis.procedure_calls.front(), procedure_results_table(target))};
}

std::string procedure_binds_insert_sql(const std::string& target, const Stage3Analysis& analysis,
                                       const std::optional<SeedTable>& seed) {
  const engine::ir::ProcedureCallPlan& call = analysis.procedure_calls.front();
  const std::string hit_column = engine::ir::procedure_hit_var(call) + "__id";
  const std::string score_column = engine::ir::procedure_score_var(call) + "__value";
  const ColumnSqlMap carried = seed ? seed_columns_sql(*seed) : ColumnSqlMap{};
  std::vector<std::string> values;
  // INSERT ... SELECT matches by position, not by alias, so the values must stay in the order of
  // the schema's columns. An empty `value` means that nothing supplies the column, and it becomes
  // a typed NULL.
  for (const BindsColumn& column : analysis.schema.columns) {
    std::string value;
    if (column.name == hit_column) {
      value = "p.node_id";
    } else if (column.name == score_column) {
      value = "p.score";
    } else if (seed) {
      value = seed_carried_value_sql(column, analysis.schema, carried, analysis.block_ids);
    }
    if (value.empty()) value = typed_null_sql(column.sql_type);
    values.push_back(value + " AS " + sql::requote_ident(column.name));
  }
  const std::string rn = sql::requote_ident("__rn");
  const std::string results = sql::requote_ident(procedure_results_table(target));
  // Hits are ordered by score, ties by id, within each seed row.
  std::string order = "p.score DESC, p.node_id";
  std::string from = "FROM " + results + " p\n";
  if (seed) {
    // The seed's row number leads the order: seed rows 1 and 2 with hits scoring 0.9 and 0.5 are
    // numbered (1, 0.9), (1, 0.5), (2, 0.9), (2, 0.5).
    order = "s." + rn + ", " + order;
    from = "FROM " + sql::requote_ident(seed->name) + " s\nCROSS JOIN " + results + " p\n";
  }
  return "\n-- Base binds (db.index.*.queryNodes procedure source).\nINSERT INTO " + sql::requote_ident(target) + "(" +
         binds_insert_columns_sql(analysis.schema) + ")\nSELECT\n  ROW_NUMBER() OVER (ORDER BY " + order + ") AS " +
         rn + select_items_tail(values) + "\n" + from + ";";
}

}  // namespace zarn::staged
