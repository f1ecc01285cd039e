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

// Seams, filled when bound row sources and EXPLAIN exist: the bind steps
// create temporary objects that the stream drops when it ends, and the steps
// of an EXPLAIN plan are collected into EXPLAIN tables inside the plan's
// savepoint instead of running.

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

StatementStream::StatementStream(Database& db, std::vector<PreparedStatement> statements, ExecOptions options)
    : db_(&db), in_tx_(false), options_(options), tx_open_(false) {
  for (auto& statement : statements) queue_.emplace_back(PlanStatement{std::move(statement)});
}

StatementStream::StatementStream(const std::shared_ptr<Transaction>& tx, std::vector<PreparedStatement> statements,
                                 ExecOptions options)
    : db_(&tx->database()), tx_(tx), in_tx_(true), options_(options), tx_open_(true) {
  for (auto& statement : statements) queue_.emplace_back(PlanStatement{std::move(statement)});
}

StatementStream::StatementStream(Database& db, std::vector<engine::StatementPlan> plans, ExecOptions options)
    : StatementStream(db, std::vector<PreparedStatement>{}, options) {
  enqueue_plans(std::move(plans));
}

StatementStream::StatementStream(const std::shared_ptr<Transaction>& tx, std::vector<engine::StatementPlan> plans,
                                 ExecOptions options)
    : StatementStream(tx, std::vector<PreparedStatement>{}, options) {
  enqueue_plans(std::move(plans));
}

std::vector<StatementStream::Item> StatementStream::plan_items(engine::StatementPlan plan) {
  std::vector<Item> items;
  items.reserve(plan.ops.size() + 2);
  BeginPlan begin;
  if (plan.explain) begin.explain_savepoint = fmt::format("__zarn_explain_sp_{}", db_->take_savepoint_number());
  items.emplace_back(std::move(begin));
  for (auto& op : plan.ops) items.emplace_back(Step{std::move(op)});
  items.emplace_back(EndPlan{});
  return items;
}

void StatementStream::enqueue_front(engine::StatementPlan plan) {
  std::vector<Item> items = plan_items(std::move(plan));
  queue_.insert(queue_.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

void StatementStream::enqueue_plans(std::vector<engine::StatementPlan> plans) {
  for (auto& plan : plans) {
    std::vector<Item> items = plan_items(std::move(plan));
    queue_.insert(queue_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
}

StatementStream::~StatementStream() {
  if (in_tx_ && !connection()) return;  // the host's transaction is gone
  sqlite3* db = db_->connection();
  ignoring_failures([&] { close_explain_savepoint(); });
  undo_statement();
  if (!in_tx_ && tx_open_) {
    ignoring_failures([&] { sqlite::exec_batch(db, "ROLLBACK"); });
    ignoring_failures([&] { drop_tx_clock(db); });
    tx_open_ = false;
    db_->catalog().transaction_snapshot_restore();
  }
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

void StatementStream::close_explain_savepoint() {
  if (!explain_savepoint_) return;
  const std::string name = *std::exchange(explain_savepoint_, std::nullopt);
  exec(db_->connection(), fmt::format("ROLLBACK TO {}; RELEASE {};", name, name));
}

std::unique_ptr<ResultTable> StatementStream::next_item_table(sqlite3* db, Item& item) {
  return std::visit(
      types::Overload{
          [&](PlanStatement& p) -> std::unique_ptr<ResultTable> {
            enqueue_front(plan_prepared(*db_, *p.statement));
            return nullptr;
          },
          [&](BeginPlan& b) -> std::unique_ptr<ResultTable> {
            materialize_handed_out();
            if (b.explain_savepoint) {
              exec(db, "SAVEPOINT " + *b.explain_savepoint);
              explain_savepoint_ = std::move(b.explain_savepoint);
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
            if (explain_savepoint_) throw message_error("EXPLAIN plans are not supported yet");
            return run_step(s.op);
          },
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
  close_explain_savepoint();
  if (!in_tx_ && tx_open_) {
    sqlite::exec_batch(db, "COMMIT");
    // Committed: a leftover clock table must not report the commit as failed.
    tx_open_ = false;
    db_->catalog().transaction_snapshot_discard();
    ignoring_failures([&] { drop_tx_clock(db); });
  }
  return nullptr;
}

// A later statement may drop or refill the temporary tables a yielded table
// reads (its cleanup runs first): the tables still alive are read now.
void StatementStream::materialize_handed_out() {
  for (const std::weak_ptr<ResultTable* const>& watched : handed_out_) {
    if (const auto table = watched.lock(); table && !(*table)->pass_in_progress()) (*table)->materialize();
  }
  handed_out_.clear();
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
    auto table = std::make_unique<ResultTable>(db, yield->select_sql, std::move(yield->column_flags),
                                               options_.row_limit);
    handed_out_.push_back(table->watch());
    return table;
  }
  if (auto* bind = std::get_if<engine::op::BindRowsSource>(&op)) refuse_bound_source(bind->name);
  if (auto* bind = std::get_if<engine::op::BindRowsMaterializedSource>(&op)) refuse_bound_source(bind->name);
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
  return std::make_unique<StatementStream>(db, prepare_statements(db, cypher, options.params).statements, options);
}

std::unique_ptr<StatementStream> tx_exec_start(const std::shared_ptr<Transaction>& tx,
                                               std::string_view cypher, ExecOptions options) {
  return std::make_unique<StatementStream>(tx, prepare_statements(tx->database(), cypher, options.params).statements,
                                           options);
}

void run_stream(StatementStream& stream) {
  while (auto table = stream.next_table()) for_each_table_row(*table, [](const auto&) {});
}

std::unique_ptr<ResultTable> exec_one_stream(StatementStream& stream) {
  std::unique_ptr<ResultTable> table = stream.next_table();
  if (!table) throw message_error("query produced no result tables");
  table->materialize();
  if (stream.next_table()) throw message_error("query produced multiple tables; use `exec()` to stream them");
  return table;
}

void for_each_table_row(ResultTable& table,
                        const std::function<void(const std::vector<types::ResultValue>&)>& visit) {
  RowsCursor cursor(table);
  while (const auto* row = cursor.next()) visit(*row);
}

}  // namespace zarn
