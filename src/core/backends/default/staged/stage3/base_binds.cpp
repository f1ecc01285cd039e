/*
 * Builds the steps that create a block's binds table and fill it with base rows. A procedure call
 * takes precedence; otherwise the rows come from UNWIND lists, a graph pattern, the seed's rows or
 * a single unit row, in that order of choice. base_held_values runs before the table is created,
 * because the columns left in a holding table shape both the DDL and the INSERT. A seed that has
 * the target's name stays in place while the rows go to a "__next" table, which takes over the
 * name at the end.
 */
#include "core/backends/default/staged/stage3/base_binds.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/base_insert_frame.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/graph_pattern_binds.h"
#include "core/backends/default/staged/stage3/held_seed_values.h"
#include "core/backends/default/staged/stage3/procedure_source.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace base_binds_detail {

// Whether UNWIND lists alone drive the block's rows.
bool unwind_driven(const Stage3Analysis& analysis, const ReadShape& shape) {
  // A pattern takes precedence: UNWIND lists next to a MATCH are left to the graph pattern arm, so
  // this is false for them.
  return !analysis.unwind_items.empty() && !shape.binds_anything();
}

// The table the base rows are inserted into: the step's, or its "__next"
// when the seed has that name.
std::string effective_target(const Stage3Context& context, const BaseStep& step) {
  const std::optional<SeedTable>& seed = context.inputs.seed;
  const std::string bare_target = sql::unquote_ident(step.table);
  // Names are compared unquoted, so a quoted and a bare spelling count as the same table. The DDL
  // drops its target before creating it, so using a shared name directly would destroy the seed
  // before the INSERT reads it: with both named b, the rows go to b__next.
  const bool into_next = seed && sql::unquote_ident(seed->name) == bare_target;
  return into_next ? bare_target + "__next" : bare_target;
}

// The columns of `schema` a carried seed reads from its holding table:
// the rows carry its row numbers, not copies of its values.
HeldSeedValues carried_held_values(const BindsSchema& schema, const SeedTable& seed) {
  HeldSeedValues held{seed.held.table, {}, true};
  for (const BindsColumn& column : schema.columns) {
    // Seed columns the schema does not list are left out, and schema columns the seed does not
    // hold are filled by the INSERT as usual.
    const auto found = seed.held.columns.find(column.name);
    if (found != seed.held.columns.end()) held.columns.emplace(column.name, found->second);
  }
  return held;
}

}  // namespace base_binds_detail

HeldSeedValues base_held_values(const Stage3Context& context, const Stage3Analysis& analysis, const BaseStep& step) {
  using namespace base_binds_detail;
  const std::optional<SeedTable>& seed = context.inputs.seed;
  // Procedure and pattern blocks hold nothing here, so their binds tables get the plain DDL.
  if (!seed || !analysis.procedure_calls.empty()) return {};
  if (step.shape.binds_anything()) return {};
  HeldSeedValues carried = carried_held_values(analysis.schema, *seed);
  if (!unwind_driven(analysis, step.shape)) return carried;
  // The rows read one holding table: the seed's, unless the UNWIND lists
  // are held in one of the block's own, and then the seed's held columns
  // are copied.
  HeldSeedValues unwound = held_seed_values(analysis, *seed, effective_target(context, step) + "__held");
  if (unwound.empty()) return carried;
  // The merge adds just the names `unwound` lacks; for a name in both, its entry stays. This is
  // possible only when both read the seed's holding table, since a row can refer to one such
  // table.
  if (unwound.seeds_table) unwound.columns.merge(carried.columns);
  return unwound;
}

std::string unit_driver_insert_sql(const std::string& target, const BindsSchema& schema) {
  std::vector<std::string> values;
  for (const BindsColumn& column : schema.columns) {
    values.push_back(typed_null_sql(column.sql_type) + " AS " + sql::requote_ident(column.name));
  }
  // The SELECT has no FROM, so it gives exactly one row without reading a table.
  return "\n-- Unit driver (no MATCH/UNWIND/seed): single row to drive write-only Stage4.\nINSERT INTO " +
         sql::requote_ident(target) + "(" + binds_insert_columns_sql(schema) + ")\nSELECT\n  1 AS " +
         sql::requote_ident("__rn") + select_items_tail(values) + "\n;";
}

std::string seed_carry_insert_sql(const std::string& target, const BindsSchema& schema, const SeedTable& seed,
                                  const BlockIds* block_ids, const HeldSeedValues& held) {
  const ColumnSqlMap carried = seed_columns_sql(seed);
  // Both the column list and the SELECT items follow `filled`, so values and columns match by
  // position. Values are still looked up against the full `schema`.
  const BindsSchema filled = filled_binds_schema(schema, held);
  std::vector<std::string> values;
  for (const BindsColumn& column : filled.columns) {
    std::string value = column.name == kHeldRowColumn ? "s." + sql::requote_ident(kHeldRowColumn)
                                                      : seed_carried_value_sql(column, schema, carried, block_ids);
    // An empty text means the seed offers nothing for the column. Its place must still be filled,
    // or the later values would shift into the wrong columns.
    if (value.empty()) value = typed_null_sql(column.sql_type);
    values.push_back(value + " AS " + sql::requote_ident(column.name));
  }
  const std::string rn = sql::requote_ident("__rn");
  // Renumbering closes gaps but keeps the order: seed rows numbered 2, 5 and 9 become 1, 2 and 3.
  return "\n-- Seed-only carry (no MATCH/UNWIND driver): renumber deterministically by seed __rn.\nINSERT INTO " +
         sql::requote_ident(target) + "(" + binds_insert_columns_sql(filled) +
         ")\nSELECT\n  ROW_NUMBER() OVER (ORDER BY s." +
         rn + ") AS " + rn + select_items_tail(values) + "\nFROM " + sql::requote_ident(seed.name) + " s\n;";
}

void build_base_binds(const Stage3Context& context, const Stage3Analysis& analysis, const BaseStep& step,
                      std::vector<engine::Op>& steps, MadeRowsFilter* filter) {
  const std::optional<SeedTable>& seed = context.inputs.seed;
  const std::string bare_target = sql::unquote_ident(step.table);
  const std::string effective = base_binds_detail::effective_target(context, step);
  const bool into_next = effective != bare_target;

  if (!analysis.procedure_calls.empty()) {
    // The search runs first: the binds table is filled from its results.
    steps.push_back(procedure_search_step(context, analysis, effective));
    steps.push_back(engine::op::Exec{create_binds_table_sql(effective, analysis.schema)});
    steps.push_back(engine::op::Exec{procedure_binds_insert_sql(effective, analysis, seed)});
  } else {
    const bool unwind_driven = base_binds_detail::unwind_driven(analysis, step.shape);
    const HeldSeedValues held = base_held_values(context, analysis, step);
    if (!held.empty()) {
      // Held values come only from a seed, so `seed` is set here. The block's own holding table is
      // made before the rows that refer to it; when the values lie in the seed's table, there is
      // nothing to create.
      if (unwind_driven && !held.seeds_table) steps.push_back(engine::op::Exec{held_values_table_sql(held, *seed)});
      steps.push_back(engine::op::Exec{create_holding_binds_table_sql(effective, analysis.schema, held)});
    } else {
      steps.push_back(engine::op::Exec{create_binds_table_sql(effective, analysis.schema)});
    }
    if (unwind_driven) {
      steps.push_back(
          engine::op::Exec{row_driven_insert_sql(effective, analysis, seed, context.inputs.row_limit, false, held)});
    } else if (step.shape.binds_anything()) {
      // This arm may give several statements, which are run in the order returned, after the table
      // exists.
      for (std::string& sql : graph_pattern_binds_sql(context, analysis, step, effective, filter)) {
        steps.push_back(engine::op::Exec{std::move(sql)});
      }
    } else {
      // Without procedure, UNWIND or pattern, the seed's rows are carried one for one; without a
      // seed either, the unit row keeps the block from having no rows at all.
      steps.push_back(engine::op::Exec{seed ? seed_carry_insert_sql(effective, analysis.schema, *seed,
                                                                    analysis.block_ids, held)
                                            : unit_driver_insert_sql(effective, analysis.schema)});
    }
  }
  // The swap comes last because the INSERT above still reads the seed under the target's name. The
  // old table must be dropped before the rename, which needs the name to be free.
  if (into_next) {
    steps.push_back(engine::op::Exec{"\nDROP TABLE " + sql::requote_ident(bare_target) + ";\nALTER TABLE " +
                                     sql::requote_ident(effective) + " RENAME TO " + sql::requote_ident(bare_target) +
                                     ";"});
  }
}

}  // namespace zarn::staged
