#include "core/backends/default/runtime/script_emitter.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/engine_error.h"
#include "core/backends/default/catalog/block_dictionary.h"
#include "core/backends/default/runtime/block_names.h"
#include "core/backends/default/runtime/plan_limit_hint.h"
#include "core/backends/default/runtime/procedure_steps.h"
#include "core/backends/default/runtime/union_query.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/emit_stage3.h"
#include "core/backends/default/staged/stage4/emit_stage4.h"
#include "core/backends/default/staged/stage5/emit_stage5.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/numbered_name.h"

namespace zarn::runtime {

namespace script_emitter_detail {

constexpr std::string_view kBindsPrefix = "__binds";
constexpr std::string_view kExistsSeedPrefix = "__exists_seed";
constexpr std::string_view kExistsRowsPrefix = "__exists_rows";
// Graph-shape counts are kept from this stored schema version on.
constexpr std::int32_t kGraphShapeSchemaVersion = 5;

// The next block of a part reads this block's binds table.
staged::SeedTable seed_from(const staged::StageOutput& stage3) {
  staged::SeedTable seed{stage3.table, {}, stage3.host_row_ids};
  for (const staged::BindsColumn& column : stage3.schema.columns) seed.columns.push_back(column.name);
  return seed;
}

// The outer columns a subquery starts from: all but the outer row number
// of an enclosing subquery, which the subquery's own replaces, and those of
// the outer anonymous elements, whose names the subquery's own anonymous
// elements may take.
std::vector<std::string> exists_seed_columns(const staged::StageOutput& outer) {
  std::vector<std::string> columns;
  for (const staged::BindsColumn& column : outer.schema.columns) {
    const std::string name = sql::unquote_ident(column.name);
    const bool anonymous =
        name.starts_with(engine::ir::kAnonNodePrefix) || name.starts_with(engine::ir::kAnonEdgePrefix);
    if (!anonymous && name != kExistsOuterRn && name != std::string(kExistsOuterRn) + "__value") {
      columns.push_back(column.name);
    }
  }
  return columns;
}

// The outer rows copied for a subquery: each keeps its number as `__rn`
// and, under the name the subquery carries, as its outer row number. The
// table is made anew: one of an earlier statement may have other columns.
std::string exists_seed_sql(const std::string& seed, const staged::StageOutput& outer) {
  const std::string rn = sql::quote_ident("__rn");
  const std::string outer_rn = sql::quote_ident(kExistsOuterRn);
  std::string definitions = rn + " INTEGER NOT NULL, " + outer_rn + " INTEGER";
  std::string columns = rn + ", " + outer_rn;
  std::string select = "b." + rn + " AS " + rn + ",\n  b." + rn + " AS " + outer_rn;
  const std::vector<std::string> kept = exists_seed_columns(outer);
  for (const staged::BindsColumn& column : outer.schema.columns) {
    if (std::find(kept.begin(), kept.end(), column.name) == kept.end()) continue;
    const std::string name = sql::requote_ident(column.name);
    definitions += ", " + name + " " + std::string(staged::binds_column_type_sql(column.sql_type));
    columns += ", " + name;
    select += ",\n  b." + name + " AS " + name;
  }
  const std::string table = sql::quote_ident(seed);
  return fmt::format(
      "\nDROP TABLE IF EXISTS {};\nCREATE TEMP TABLE {}({});\nINSERT INTO {}({})\nSELECT\n  {}\nFROM {} b;\n",
      table, table, definitions, table, columns, select, sql::requote_ident(outer.table));
}

// The blocks of a subquery and of the subqueries nested in them.
void collect_subquery_plans(const ExistsPlan& exists, std::vector<const engine::ir::HybridPlan*>& plans) {
  for (const ScriptBlock& block : exists.blocks) {
    plans.push_back(&block.plan);
    for (const auto& nested : block.exists) collect_subquery_plans(*nested, plans);
  }
}

}  // namespace script_emitter_detail

void ScriptEmitter::append(std::vector<engine::Op> steps) {
  steps_.insert(steps_.end(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
}

void ScriptEmitter::emit_blocks(const std::vector<ScriptBlock>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i) emit_block(blocks[i], i + 1 == blocks.size());
}

void ScriptEmitter::emit_block(const ScriptBlock& block, bool last_of_part) {
  using namespace script_emitter_detail;
  const engine::ir::HybridPlan& plan = block.plan;
  const staged::BlockIds ids =
      backend::catalog::build_block_dictionary(db_.connection, db_.catalog, collect_block_names(plan));
  auto [binds_table, next] = engine::numbered_name(kBindsPrefix, counter_);
  counter_ = next;

  staged::Stage3Context stage3_context{&ids, {}};
  stage3_context.inputs.binds_table = std::move(binds_table);
  stage3_context.inputs.seed = seed_;
  stage3_context.inputs.row_limit = plan_limit_hint(plan);
  stage3_context.inputs.last_of_part = last_of_part;
  stage3_context.inputs.procedure_step = [this](const engine::ir::ProcedureCallPlan& call, const std::string& table) {
    return procedure_query_step(db_, call, table);
  };
  for (const auto& exists : block.exists) collect_subquery_plans(*exists, stage3_context.inputs.subquery_plans);
  staged::StageOutput stage3 = staged::emit_stage3(stage3_context, counter_, plan);
  append(std::move(stage3.ops));
  counter_ = stage3.temp_counter;
  for (const auto& exists : block.exists) emit_exists(stage3, *exists);

  staged::Stage4Context stage4_context;
  stage4_context.block_ids = &ids;
  stage4_context.keep_graph_shape = db_.schema_version >= kGraphShapeSchemaVersion;
  staged::Stage4Output stage4 = staged::emit_stage4(stage4_context, counter_, stage3, plan);
  // Writes may make the binds table again, and what a WITH hands over after
  // them is read afresh.
  if (!stage4.steps.empty()) stage3.held = {};
  append(std::move(stage4.steps));
  counter_ = stage4.temp_counter;
  // The deleted relationships' types outlive the block that deleted them.
  if (stage4.deleted_edge_types) deleted_edge_types_ = std::move(stage4.deleted_edge_types);

  staged::Stage5Output stage5 = staged::emit_stage5(staged::Stage5Context{&ids, deleted_edge_types_}, stage3, plan);
  // A block without projection seeds the next from its binds table, a
  // WITH from the table it handed over; a RETURN ends the part.
  switch (stage5.result) {
    case staged::Stage5Result::NoProjection:
      append(std::move(stage5.steps));
      seed_ = seed_from(stage3);
      break;
    case staged::Stage5Result::HandOver:
      append(std::move(stage5.steps));
      seed_ = std::move(stage5.handover);
      break;
    case staged::Stage5Result::Final:
      if (rows_table_) {
        fill_rows_table(std::move(stage5.steps));
      } else {
        append(std::move(stage5.steps));
      }
      seed_.reset();
      break;
  }
}

// A subquery's RETURN puts its outer row numbers into the rows table
// instead of yielding them.
void ScriptEmitter::fill_rows_table(std::vector<engine::Op> steps) {
  const std::string outer_rn = sql::quote_ident(kExistsOuterRn);
  bool yielded = false;
  for (engine::Op& step : steps) {
    const auto* select = std::get_if<engine::op::YieldSelect>(&step);
    if (select == nullptr) {
      steps_.push_back(std::move(step));
      continue;
    }
    if (yielded) throw invalid_query("full existential subquery produced multiple result streams");
    yielded = true;
    steps_.emplace_back(engine::op::Exec{fmt::format(
        "\nINSERT INTO {}({})\nSELECT {}\nFROM (\n{}\n) AS __exists_result\nWHERE {} IS NOT NULL;\n",
        sql::quote_ident(*rows_table_), outer_rn, outer_rn, strip_sql_terminator(select->select_sql), outer_rn)});
  }
  if (!yielded) throw invalid_query("full existential subquery RETURN produced no result stream");
  returned_ = true;
}

// Runs the subquery over a copy of the outer rows, then deletes the outer
// rows the test fails.
void ScriptEmitter::emit_exists(const staged::StageOutput& outer, const ExistsPlan& exists) {
  using namespace script_emitter_detail;
  auto [seed_table, after_seed] = engine::numbered_name(kExistsSeedPrefix, counter_);
  auto [rows_table, after_rows] = engine::numbered_name(kExistsRowsPrefix, after_seed);
  counter_ = after_rows;
  const std::string rows = sql::quote_ident(rows_table);
  const std::string outer_rn = sql::quote_ident(kExistsOuterRn);
  steps_.emplace_back(engine::op::Exec{exists_seed_sql(seed_table, outer)});
  steps_.emplace_back(engine::op::Exec{
      fmt::format("CREATE TEMP TABLE IF NOT EXISTS {}({} INTEGER NOT NULL);\nDELETE FROM {};", rows, outer_rn, rows)});

  ScriptEmitter subquery(db_, counter_);
  subquery.rows_table_ = rows_table;
  subquery.seed_ = staged::SeedTable{seed_table, {std::string(kExistsOuterRn)}, outer.host_row_ids};
  for (std::string& column : exists_seed_columns(outer)) subquery.seed_->columns.push_back(std::move(column));
  subquery.emit_blocks(exists.blocks);
  if (!subquery.returned_) throw invalid_query("full existential subquery did not produce a RETURN");
  append(std::move(subquery.steps_));
  counter_ = subquery.counter_;

  const std::string test = fmt::format("EXISTS (SELECT 1 FROM {} e WHERE e.{} = b.{})", rows, outer_rn,
                                       sql::quote_ident("__rn"));
  steps_.emplace_back(engine::op::Exec{fmt::format("DELETE FROM {} AS b WHERE {};", sql::requote_ident(outer.table),
                                                   exists.negated ? test : "NOT (" + test + ")")});
}

}  // namespace zarn::runtime
