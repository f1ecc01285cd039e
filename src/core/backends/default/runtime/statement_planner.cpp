/*
 * Turns a parsed statement into a plan, which is an ordered list of steps plus an explain flag.
 * plan_statement picks the builder by the statement's type. Queries and unions pass through one
 * wrapper that adds temp cleanup and, when needed, the statement clock, while the maintenance
 * plans built here list their steps directly. The order of steps within a plan matters, because
 * later steps rely on what earlier ones did. Unsupported commands end in an exception rather than
 * an empty plan.
 */
#include "core/backends/default/runtime/statement_planner.h"

#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/backends/default/runtime/graph_shape_show.h"
#include "core/backends/default/runtime/index_ddl.h"
#include "core/backends/default/runtime/plan_wrappers.h"
#include "core/backends/default/runtime/pragma_step.h"
#include "core/backends/default/runtime/property_index_plan.h"
#include "core/backends/default/runtime/query_planner.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/runtime/union_query.h"
#include "types/overload.h"

namespace zarn::runtime {
namespace {

namespace op = engine::op;

// Being noreturn, it can end a visitor branch that must otherwise return a plan.
[[noreturn]] void not_supported(std::string_view what) {
  throw invalid_query(std::string(what) + " is not supported yet");
}

// The false is the explain flag, the same field that wrapped_query_plan fills from its argument.
engine::StatementPlan plan_of(std::vector<engine::Op> ops) { return engine::StatementPlan{std::move(ops), false}; }

// The result table is yielded first, so the host holds it while the
// statistics are gathered.
engine::StatementPlan analyze_plan(const backend::Store& db) {
  // Checked before a step is built, so a failed check throws and leaves no partial plan.
  ensure_schema_writable(db, "ANALYZE");
  std::vector<engine::Op> ops;
  ops.emplace_back(op::YieldSelect{"SELECT 'ANALYZE done' AS msg", {}});
  // An immediate transaction takes SQLite's write lock at the start, so a competing writer is met
  // here rather than midway through the work up to the commit.
  ops.emplace_back(op::BeginImmediate{});
  ops.emplace_back(op::Exec{"ANALYZE;"});
  ops.emplace_back(op::Exec{"PRAGMA optimize;"});
  ops.emplace_back(op::Commit{});
  return plan_of(std::move(ops));
}

// No transaction steps, no result table, no schema check.
engine::StatementPlan pragma_plan(const ql::PragmaStatement& pragma) {
  std::vector<engine::Op> ops;
  ops.push_back(single_statement_step(pragma_sql(pragma)));
  return plan_of(std::move(ops));
}

// No schema check: this is the statement that upgrades an old schema.
engine::StatementPlan migrate_plan() {
  std::vector<engine::Op> ops;
  // Has to come before the select, which reads the migration report from a temp table.
  ops.emplace_back(op::MigrateDatabase{});
  ops.emplace_back(op::YieldSelect{"SELECT from_version, to_version, status, detail FROM temp.__zarn_migration_report",
                                   {0, 0, 0, 0}});
  return plan_of(std::move(ops));
}

engine::StatementPlan vacuum_plan(const backend::Store& db) {
  ensure_schema_writable(db, "VACUUM DATABASE");
  std::vector<engine::Op> ops;
  // No transaction steps surround this, as SQLite refuses to VACUUM inside an open transaction.
  // Unlike ANALYZE, the message comes after the work.
  ops.emplace_back(op::VacuumDatabase{});
  ops.emplace_back(op::YieldSelect{"SELECT 'VACUUM done' AS msg", {}});
  return plan_of(std::move(ops));
}

// Supplies the name for the error message. The visit must handle each alternative of the body, so
// a new kind of CREATE doesn't compile until it is named here.
std::string_view create_command_name(const ql::CreateBody& body) {
  return std::visit(types::Overload{
                        [](const ql::CreateIndex&) { return std::string_view("CREATE INDEX"); },
                        [](const ql::CreateFulltextIndex&) { return std::string_view("CREATE FULLTEXT INDEX"); },
                        [](const ql::CreateVectorIndex&) { return std::string_view("CREATE VECTOR INDEX"); },
                        [](const ql::CreateConstraint&) { return std::string_view("CREATE CONSTRAINT"); },
                    },
                    body);
}

engine::StatementPlan command_plan(const backend::Store& db, const ql::Command& command) {
  return std::visit(types::Overload{
                        [&](const ql::CreateCommand& c) -> engine::StatementPlan {
                          if (const auto* vector = std::get_if<ql::CreateVectorIndex>(&c.body))
                            return create_vector_index_plan(db, *vector);
                          if (const auto* fulltext = std::get_if<ql::CreateFulltextIndex>(&c.body))
                            return create_fulltext_index_plan(db, *fulltext);
                          if (const auto* index = std::get_if<ql::CreateIndex>(&c.body))
                            return create_property_index_plan(db, *index);
                          // The three index kinds have returned by now, so a constraint is what
                          // gets here, and the message reads "CREATE CONSTRAINT is not supported
                          // yet".
                          not_supported(create_command_name(c.body));
                        },
                        [&](const ql::DropCommand& c) -> engine::StatementPlan {
                          // Any kind other than an index is rejected as a constraint, so a new
                          // drop kind needs its own branch ahead of the throw.
                          if (c.kind == ql::DropKind::Index) return drop_index_plan(db, c);
                          not_supported("DROP CONSTRAINT");
                        },
                        [&](const ql::ShowCommand& c) { return plan_show_graph_shape(db, c); },
                        [](const ql::MigrateCommand&) { return migrate_plan(); },
                        [&](const ql::VacuumCommand&) { return vacuum_plan(db); },
                    },
                    command);
}

// A query's steps behind the temp-object cleanup, with the statement clock
// when they read it.
engine::StatementPlan wrapped_query_plan(std::vector<engine::Op> ops, bool explain) {
  // The cleanup goes in before the clock test, so insert_stmt_clock_op works on a list that
  // already starts with it; keep this order when adding further wrapping steps.
  prepend_temp_cleanup_op(ops);
  if (plan_reads_clock(ops)) insert_stmt_clock_op(ops);
  return engine::StatementPlan{std::move(ops), explain};
}

}  // namespace

engine::StatementPlan plan_query(const backend::Store& db, const std::vector<ql::Clause>& clauses, bool explain) {
  // The steps are planned the same way with or without explain; only the flag in the plan differs.
  return wrapped_query_plan(plan_query_steps(db, clauses), explain);
}

std::optional<engine::StatementPlan> plan_bulk_query(const backend::Store& db, const std::vector<ql::Clause>& clauses,
                                                     const bulk::ParameterRows& parameter_rows) {
  std::optional<std::vector<engine::Op>> steps = plan_bulk_write_steps(db, clauses, &parameter_rows);
  // An empty result means no bulk plan was made for these clauses and is not an error, so the
  // caller must be ready to run them another way.
  if (!steps) return std::nullopt;
  return wrapped_query_plan(std::move(*steps), false);
}

engine::StatementPlan plan_statement(const backend::Store& db, const engine::EngineStatement& statement) {
  return std::visit(types::Overload{
                        [&](const ql::QueryStatement& s) { return plan_query(db, s.clauses, false); },
                        [&](const ql::UnionStatement& s) { return wrapped_query_plan(plan_union_steps(db, s), false); },
                        [&](const ql::ExplainStatement& s) { return plan_query(db, s.query, true); },
                        [&](const ql::AnalyzeStatement&) { return analyze_plan(db); },
                        [](const ql::PragmaStatement& s) { return pragma_plan(s); },
                        [&](const ql::Command& c) { return command_plan(db, c); },
                    },
                    statement);
}

}  // namespace zarn::runtime
