#include "core/statement_stream.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/apply_op.h"
#include "core/backends/default/migration.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/transaction_scope.h"
#include "core/database.h"
#include "core/plan_transaction.h"
#include "core/statement_preparation.h"
#include "core/transaction.h"
#include "types/overload.h"

namespace zarn {
namespace {

using backend::ignoring_failures;

void exec(sqlite3* db, const std::string& sql) { sqlite::exec_batch(db, sql.c_str()); }

std::string migration_report_sql(const MigrationReport& report) {
  const std::string detail =
      report.applied.empty() ? "NULL" : sql::sql_quote_string(fmt::format("{}", fmt::join(report.applied, ",")));
  return fmt::format(
      "DROP TABLE IF EXISTS temp.__zarn_migration_report;"
      "CREATE TEMP TABLE __zarn_migration_report(from_version INTEGER NOT NULL,to_version INTEGER NOT "
      "NULL,status TEXT NOT NULL,detail TEXT);"
      "INSERT INTO __zarn_migration_report(from_version, to_version, status, detail)"
      "VALUES ({}, {}, {}, {});",
      report.from_version, report.to_version,
      sql::sql_quote_string(report.migrated ? "migrated" : "already_current"), detail);
}

}  // namespace

StatementStream::StatementStream(Database& db, std::vector<PreparedStatement> statements, ExecOptions options,
                                 std::string_view text)
    : db_(&db), in_tx_(false), options_(options), text_(text), tx_open_(false) {
  for (auto& statement : statements) queue_.emplace_back(PlanStatement{std::move(statement)});
}

StatementStream::StatementStream(const std::shared_ptr<Transaction>& tx, std::vector<PreparedStatement> statements,
                                 ExecOptions options, std::string_view text)
    : db_(&tx->database()), tx_(tx), in_tx_(true), options_(options), text_(text), tx_open_(true) {
  for (auto& statement : statements) queue_.emplace_back(PlanStatement{std::move(statement)});
}

StatementStream::StatementStream(Database& db, std::vector<engine::StatementPlan> plans, ExecOptions options,
                                 std::string_view text)
    : StatementStream(db, std::vector<PreparedStatement>{}, options, text) {
  enqueue_plans(std::move(plans));
}

StatementStream::StatementStream(const std::shared_ptr<Transaction>& tx, std::vector<engine::StatementPlan> plans,
                                 ExecOptions options, std::string_view text)
    : StatementStream(tx, std::vector<PreparedStatement>{}, options, text) {
  enqueue_plans(std::move(plans));
}

std::vector<StatementStream::Item> StatementStream::plan_items(engine::StatementPlan plan,
                                                               std::optional<std::uint64_t> explain_plan_id) {
  std::vector<Item> items;
  items.reserve(plan.ops.size() + 4);
  if (!explain_plan_id && !plan.explain && !explain_every_plan_) {
    items.emplace_back(BeginPlan{});
    for (auto& op : plan.ops) items.emplace_back(Step{std::move(op), std::nullopt});
    items.emplace_back(EndPlan{});
    return items;
  }
  const std::uint64_t plan_id = explain_plan_id ? *explain_plan_id : db_->take_savepoint_number();
  if (!explain_plan_id) items.emplace_back(BeginPlan{plan_id});
  items.emplace_back(explain::ExplainHeader{});
  items.emplace_back(explain::ExplainPlanRow{text_, plan_id});
  for (std::uint32_t index = 0; index < plan.ops.size(); ++index) {
    engine::Op& op = plan.ops[index];
    const std::uint64_t bound_rows = explain::bound_source_row_count(options_.params, op);
    auto record = explain::explain_step_record(plan_id, index, op, bound_rows);
    items.emplace_back(Step{std::move(op), std::move(record)});
  }
  items.emplace_back(EndPlan{});
  return items;
}

// An explained statement is planned inside its savepoint: planning a write
// makes sure of the dictionary ids it names, and those rows must go with
// the rollback too.
void StatementStream::plan_statement(const PreparedStatement& statement) {
  std::optional<std::uint64_t> explain_plan_id;
  if (explain_every_plan_ || std::holds_alternative<ql::ExplainStatement>(*statement)) {
    explain_plan_id = db_->take_savepoint_number();
    open_explain_savepoint(*explain_plan_id);
  }
  engine::StatementPlan plan;
  try {
    plan = plan_prepared(*db_, statement, explain_plan_id.has_value());
  } catch (...) {
    ignoring_failures([&] { close_explain_savepoint(); });
    throw;
  }
  std::vector<Item> items = plan_items(std::move(plan), explain_plan_id);
  queue_.insert(queue_.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

void StatementStream::enqueue_plans(std::vector<engine::StatementPlan> plans) {
  for (auto& plan : plans) {
    std::vector<Item> items = plan_items(std::move(plan), std::nullopt);
    queue_.insert(queue_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
}

StatementStream::~StatementStream() {
  if (in_tx_ && !connection()) return;  // the host's transaction is gone
  sqlite3* db = db_->connection();
  if (explain_savepoint_ || statement_savepoint_ || (!in_tx_ && tx_open_) || !bind_sources_.empty())
    db_->live_tables().settle();
  ignoring_failures([&] { close_explain_savepoint(); });
  undo_statement();
  if (!in_tx_ && tx_open_) {
    ignoring_failures([&] { sqlite::exec_batch(db, "ROLLBACK"); });
    ignoring_failures([&] { drop_tx_clock(db); });
    tx_open_ = false;
    db_->catalog().transaction_snapshot_restore();
    // The host may have bound sources while this stream was open.
    ignoring_failures([&] { db_->bound_sources().restore_tables(db, db_->bind_modules()); });
  }
  drop_bind_sources();
}

void StatementStream::drop_bind_sources() noexcept {
  if (sqlite3* db = connection()) bind::drop_stream_sources(db, db_->bind_modules(), bind_sources_);
}

sqlite3* StatementStream::connection() const {
  if (!in_tx_) return db_->connection();
  const auto tx = tx_.lock();
  return tx && tx->is_live() ? tx->connection() : nullptr;
}

void StatementStream::release_statement_savepoint() {
  if (!statement_savepoint_) return;
  const std::string name = *std::exchange(statement_savepoint_, std::nullopt);
  db_->catalog().savepoint_snapshot_pop_discard();
  exec(connection(), "RELEASE " + name);
}

void StatementStream::undo_statement() {
  if (!statement_savepoint_) return;
  const std::string name = *std::exchange(statement_savepoint_, std::nullopt);
  db_->catalog().savepoint_snapshot_pop_restore();
  sqlite3* db = connection();
  if (db != nullptr) ignoring_failures([&] { exec(db, fmt::format("ROLLBACK TO {}; RELEASE {};", name, name)); });
}

// The catalog caches are snapshotted like the statement's own savepoint (or,
// outside every transaction, like the transaction the savepoint begins), so
// the rollback also forgets dictionary ids the explained steps added.
void StatementStream::open_explain_savepoint(std::uint64_t plan_id) {
  std::string name = fmt::format("__zarn_explain_sp_{}", plan_id);
  exec(connection(), "SAVEPOINT " + name);
  explain_savepoint_ = std::move(name);
  if (in_tx_ || tx_open_) db_->catalog().savepoint_snapshot_push();
  else db_->catalog().transaction_snapshot_take();
}

void StatementStream::close_explain_savepoint() {
  if (!explain_savepoint_) return;
  const std::string name = *std::exchange(explain_savepoint_, std::nullopt);
  if (in_tx_ || tx_open_) db_->catalog().savepoint_snapshot_pop_restore();
  else db_->catalog().transaction_snapshot_restore();
  exec(db_->connection(), fmt::format("ROLLBACK TO {}; RELEASE {};", name, name));
}

// An explained step is described instead of run: its EXPLAIN items go to the
// head of the queue, and those that run its SQL run it inside the savepoint.
// Bound sources are bound for real, so the statements after them can read
// them.
void StatementStream::explain_step(Step& step) {
  const bool binds_source = std::holds_alternative<engine::op::BindRowsSource>(step.op) ||
                            std::holds_alternative<engine::op::BindRowsMaterializedSource>(step.op);
  if (binds_source) {
    run_step(step.op);
    if (step.explain_record) queue_.emplace_front(explain::ExplainStepRow{std::move(*step.explain_record)});
    return;
  }
  std::vector<explain::ExplainItem> items = explain::explain_collect_step(std::move(step.op), step.explain_record);
  for (auto item = items.rbegin(); item != items.rend(); ++item) queue_.emplace_front(std::move(*item));
}

std::unique_ptr<ResultTable> StatementStream::next_item_table(sqlite3* db, Item& item) {
  return std::visit(
      types::Overload{
          [&](PlanStatement& p) -> std::unique_ptr<ResultTable> {
            plan_statement(p.statement);
            return nullptr;
          },
          [&](BeginPlan& b) -> std::unique_ptr<ResultTable> {
            db_->live_tables().settle();
            if (b.explain_plan_id) {
              open_explain_savepoint(*b.explain_plan_id);
            } else if (in_tx_) {
              statement_savepoint_ = fmt::format("__zarn_statement_sp_{}", db_->take_savepoint_number());
              exec(db, "SAVEPOINT " + *statement_savepoint_);
              db_->catalog().savepoint_snapshot_push();
            }
            return nullptr;
          },
          [&](EndPlan&) -> std::unique_ptr<ResultTable> {
            close_explain_savepoint();
            release_statement_savepoint();
            return nullptr;
          },
          [&](Step& s) -> std::unique_ptr<ResultTable> {
            if (!explain_savepoint_) return run_step(s.op);
            explain_step(s);
            return nullptr;
          },
          [&](explain::ExplainItem& e) { return explain::explain_item_table(db, e, options_.row_limit); },
      },
      item);
}

std::unique_ptr<ResultTable> StatementStream::next_table() {
  sqlite3* db = connection();
  if (db == nullptr) throw message_error("the transaction of this stream has ended");
  while (!queue_.empty()) {
    Item item = std::move(queue_.front());
    queue_.pop_front();
    std::unique_ptr<ResultTable> table;
    try {
      table = next_item_table(db, item);
    } catch (...) {
      undo_statement();
      throw;
    }
    if (table) return table;
  }
  if (explain_savepoint_ || (!in_tx_ && tx_open_) || !bind_sources_.empty()) db_->live_tables().settle();
  close_explain_savepoint();
  if (!in_tx_ && tx_open_) {
    sqlite::exec_batch(db, "COMMIT");
    // Committed: a leftover clock table must not report the commit as failed.
    tx_open_ = false;
    db_->catalog().transaction_snapshot_discard();
    ignoring_failures([&] { drop_tx_clock(db); });
  }
  drop_bind_sources();
  return nullptr;
}

std::unique_ptr<ResultTable> StatementStream::run_step(engine::Op& op) {
  sqlite3* db = connection();
  if (std::holds_alternative<engine::op::MigrateDatabase>(op)) {
    migrate_step();
    return nullptr;
  }
  if (std::holds_alternative<engine::op::VacuumDatabase>(op) && in_tx_)
    throw message_error("VACUUM DATABASE cannot run inside an open transaction");
  if (auto* yield = std::get_if<engine::op::YieldSelect>(&op)) {
    auto table = std::make_unique<ResultTable>(db, db_->prepared_statements().acquire(yield->select_sql),
                                               std::move(yield->column_flags), options_.row_limit,
                                               std::move(yield->parameters));
    db_->live_tables().watch(*table);
    return table;
  }
  if (auto* bind = std::get_if<engine::op::BindRowsSource>(&op)) {
    bind::bind_rows_source_step(db, db_->bind_modules(), bind_sources_, *bind);
    return nullptr;
  }
  if (auto* bind = std::get_if<engine::op::BindRowsMaterializedSource>(&op)) {
    bind::bind_rows_materialized_step(db, bind_sources_, *bind);
    return nullptr;
  }
  apply_tracking_catalog(db, op);
  return nullptr;
}

// A transaction the stream opens itself snapshots the catalog caches like a
// host transaction: a rollback of it must leave only ids that survived.
void StatementStream::apply_tracking_catalog(sqlite3* db, engine::Op& op) {
  const bool was_open = tx_open_;
  auto& catalog = db_->catalog();
  try {
    apply_op_nonyield(db, op, tx_open_, in_tx_);
  } catch (...) {
    if (!in_tx_ && was_open && !tx_open_) catalog.transaction_snapshot_restore();
    throw;
  }
  if (in_tx_) return;
  if (!was_open && tx_open_) catalog.transaction_snapshot_take();
  if (was_open && !tx_open_) catalog.transaction_snapshot_discard();
}

void StatementStream::migrate_step() {
  if (in_tx_) throw message_error("MIGRATE DATABASE cannot run inside an open transaction");
  const MigrationReport report = db_->migrate();
  exec(db_->connection(), migration_report_sql(report));
}

std::unique_ptr<StatementStream> exec_start(Database& db, std::string_view cypher, ExecOptions options) {
  return std::make_unique<StatementStream>(db, prepare_statements(db, cypher, options.params).statements, options,
                                           cypher);
}

std::unique_ptr<StatementStream> tx_exec_start(const std::shared_ptr<Transaction>& tx,
                                               std::string_view cypher, ExecOptions options) {
  return std::make_unique<StatementStream>(tx, prepare_statements(tx->database(), cypher, options.params).statements,
                                           options, cypher);
}

void run_stream(StatementStream& stream) {
  while (auto table = stream.next_table()) for_each_table_row(*table, [](const auto&) {});
}

std::unique_ptr<ResultTable> exec_one_stream(StatementStream& stream) {
  std::unique_ptr<ResultTable> table = stream.next_table();
  if (!table) throw message_error("query produced no result tables");
  table->materialize();
  if (stream.next_table()) {
    throw message_error("query produced multiple tables; stream them with zarn_exec_start and zarn_stream_next_table");
  }
  return table;
}

void for_each_table_row(ResultTable& table,
                        const std::function<void(const std::vector<types::ResultValue>&)>& visit) {
  RowsCursor cursor(table);
  while (const auto* row = cursor.next()) visit(*row);
}

}  // namespace zarn
