/*
 * Runs the statements of one text from a queue and hands out one result table per next_table call.
 * A queued statement is planned when it reaches the head, and its plan is put in its place as a
 * begin marker, the steps and an end marker. Inside a host transaction a plan runs in a statement
 * savepoint; outside, its own begin and commit steps drive tx_open_. An explained plan runs in a
 * savepoint that is rolled back. Before an item that may start work, the stream asks the current
 * holder to let go, and it records its own hold before the host gets control back.
 */
#include "core/statement_stream.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <algorithm>

#include "base/engine_error.h"
#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "core/apply_op.h"
#include "core/backends/default/connection.h"
#include "core/backends/default/fulltext/fulltext_drain.h"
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

// SAVEPOINT, RELEASE or ROLLBACK TO on the statement savepoint of a depth:
// one text per verb and depth, kept prepared, as every statement inside a
// host transaction runs two of them.
void run_statement_savepoint_sql(sqlite3* db, std::string_view verb, std::size_t depth) {
  const sqlite::KeptStatement stmt(db, fmt::format("{} __zarn_statement_sp_{}", verb, depth));
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
}

constexpr const char* kWritingStreamOpen =
    "a statement is still writing in an open stream of this handle; read that stream to its end or close it first";
constexpr const char* kExplainStreamOpen =
    "an EXPLAIN is still running in an open stream of this handle; read that stream to its end or close it first";
constexpr const char* kHostTransactionOpen =
    "a transaction is open on this handle; run the statement inside it or end the transaction first";

constexpr const char* kNoResultTables = "query produced no result tables";

bool is_begin(const engine::Op& op) noexcept {
  return std::holds_alternative<engine::op::BeginDeferred>(op) || std::holds_alternative<engine::op::BeginImmediate>(op);
}

bool plan_yields(const engine::StatementPlan& plan) noexcept {
  return std::any_of(plan.ops.begin(), plan.ops.end(),
                     [](const engine::Op& op) { return std::holds_alternative<engine::op::YieldSelect>(op); });
}

bool plan_begins(const engine::StatementPlan& plan) noexcept {
  return std::any_of(plan.ops.begin(), plan.ops.end(), is_begin);
}

// The temp table is dropped and built anew, so a second migration on the same connection again
// leaves one row. An empty applied list gives a NULL detail; entries 2 and 3 would give the text
// '2,3'.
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

// tx_ is held weakly, so the stream does not keep the host's transaction alive. tx_open_ starts
// true here although the stream began nothing, which is why tests for a transaction of its own
// read `!in_tx_ && tx_open_`.
StatementStream::StatementStream(const std::shared_ptr<Transaction>& tx, std::vector<PreparedStatement> statements,
                                 ExecOptions options, std::string_view text)
    : db_(&tx->database()), tx_(tx), in_tx_(true), options_(options), text_(text), tx_open_(true) {
  for (auto& statement : statements) queue_.emplace_back(PlanStatement{std::move(statement)});
}

// Delegates with an empty statement list first, because plan_items reads db_, options_ and text_,
// which must be set before the plans are queued.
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

// Turns a plan into queue items. A plan of 3 steps gives 5 items when it just runs (begin, steps,
// end) and 7 when explained, with the header and plan row added. It gives 6 when explain_plan_id
// is passed: the caller has then opened the savepoint already, so no BeginPlan may open it again.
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
    // The record has to be made before the next line moves the op away.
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
  // A read whose plan may be kept opens its read transaction before it is
  // planned: checking the kept plan against other connections' commits then
  // starts the snapshot the read runs on, instead of one of its own.
  const bool own_read =
      !explain_plan_id && statement.bound_call() && !statement.bound_call()->write && !in_tx_ && !tx_open_;
  // Sets tx_open_, so run_step later skips the plan's own begin op instead of beginning twice.
  if (own_read) begin_own_read();
  engine::StatementPlan plan;
  try {
    plan = plan_prepared(*db_, statement, explain_plan_id.has_value(), own_read);
  } catch (...) {
    // Cleanup failures are swallowed so that the planning error is the one reported. own_read is
    // false whenever an EXPLAIN savepoint was opened above, so the two cleanups do not overlap.
    ignoring_failures([&] { close_explain_savepoint(); });
    if (own_read) ignoring_failures([&] { rollback_own_read(); });
    throw;
  }
  // next_table has already popped this statement, so statements_follow() sees only those behind
  // it. A plan with a begin op of its own is let through: its commit is skipped while commits are
  // held, and destroying the stream rolls the transaction back.
  if (hold_commits_ && !tx_open_ && !explain_plan_id && !yielded_ && !statements_follow() && !plan_yields(plan) &&
      !plan_begins(plan)) {
    // The text yields no table, so the call fails, and no transaction would
    // take back what this plan writes: it does not run.
    throw message_error(kNoResultTables);
  }
  std::vector<Item> items = plan_items(std::move(plan), explain_plan_id);
  // The items go to the head, ahead of the statements still waiting, so those are planned only
  // after this plan has run.
  queue_.insert(queue_.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// The check is needed here as well as in take_turn, which looks for begin steps and lets an
// unplanned statement pass. Going through apply_tracking_catalog sets tx_open_ and takes the
// catalog snapshot together.
void StatementStream::begin_own_read() {
  if (backend::in_transaction(db_->connection())) throw message_error(kHostTransactionOpen);
  engine::Op begin = engine::op::BeginDeferred{};
  apply_tracking_catalog(db_->connection(), begin);
}

// The flag and the snapshot are settled before the ROLLBACK runs, so the destructor does not
// restore the same snapshot again if that throws.
void StatementStream::rollback_own_read() {
  if (!tx_open_) return;
  tx_open_ = false;
  db_->catalog().transaction_snapshot_restore();
  sqlite::exec_batch(db_->connection(), "ROLLBACK");
}

// Appends at the tail, as these plans arrive complete and run in the order given; plan_statement
// inserts at the head instead.
void StatementStream::enqueue_plans(std::vector<engine::StatementPlan> plans) {
  for (auto& plan : plans) {
    std::vector<Item> items = plan_items(std::move(plan), std::nullopt);
    queue_.insert(queue_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
}

StatementStream::~StatementStream() {
  // The hold keeps a plain pointer to this stream, so it must be cleared on every path, including
  // the early return below.
  db_->statement_hold().drop(*this);
  if (in_tx_ && !connection()) return;  // the host's transaction is gone
  sqlite3* db = db_->connection();
  if (explain_savepoint_ || statement_savepoint_ || (!in_tx_ && tx_open_) || !bind_sources_.empty())
    db_->live_tables().settle();
  // Innermost first: the savepoints are undone before the transaction around them. Live tables
  // were settled above, because the rollback takes away the state they read.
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

// Null means the host's transaction has ended, whether its object is gone or merely no longer
// live. Callers must test for it before running SQL. A stream outside a host transaction gets the
// handle's connection.
sqlite3* StatementStream::connection() const {
  if (!in_tx_) return db_->connection();
  const auto tx = tx_.lock();
  return tx && tx->is_live() ? tx->connection() : nullptr;
}

bool StatementStream::statements_follow() const noexcept {
  return std::any_of(queue_.begin(), queue_.end(),
                     [](const Item& item) { return std::holds_alternative<PlanStatement>(item); });
}

// EndPlan and a Commit step close what a plan opened and start nothing. A stream that has already
// let go can therefore reach its EndPlan without disturbing the statement that took over.
bool StatementStream::needs_turn(const Item& item) noexcept {
  if (std::holds_alternative<EndPlan>(item)) return false;
  const auto* step = std::get_if<Step>(&item);
  return step == nullptr || !std::holds_alternative<engine::op::Commit>(step->op);
}

void StatementStream::take_turn(const Item& item) {
  // Must come before the check below: a waiting read stream's transaction would otherwise still be
  // open and be taken for the host's.
  db_->statement_hold().make_way(this);
  const auto* step = std::get_if<Step>(&item);
  if (in_tx_ || tx_open_ || explain_savepoint_ || step == nullptr || !is_begin(step->op)) return;
  if (backend::in_transaction(db_->connection())) throw message_error(kHostTransactionOpen);
}

// Derives the hold from the stream's state, so it has to run after savepoints or the transaction
// change and before control returns to the host. tx_open_ counts only outside a host transaction,
// since it starts true inside one.
void StatementStream::sync_hold() noexcept {
  if (explain_savepoint_ || statement_savepoint_ || (!in_tx_ && tx_open_)) db_->statement_hold().take(*this);
  else db_->statement_hold().drop(*this);
}

// Reads hand over their tables' rows and end their read transaction; a
// statement savepoint is released, its work staying in the host's
// transaction. Uncommitted writes and an EXPLAIN in progress stay put.
void StatementStream::let_go() {
  // Both refusals come before anything is changed, so a throw leaves the hold and all open work as
  // they were.
  if (explain_savepoint_) throw message_error(kExplainStreamOpen);
  // BEGIN IMMEDIATE counts as writing even before its first change. A deferred transaction that
  // has only read does not, and can be committed without publishing unfinished work.
  if (!in_tx_ && tx_open_ && sqlite3_txn_state(db_->connection(), "main") == SQLITE_TXN_WRITE)
    throw message_error(kWritingStreamOpen);
  // Open tables must take their rows before the savepoint or transaction they read from is closed.
  db_->live_tables().settle();
  release_statement_savepoint();
  if (!in_tx_ && tx_open_) commit_own_transaction();
}

// StatementHold has already forgotten this stream when it calls, so no sync_hold is needed. An
// EXPLAIN is rolled back even when the host commits; statement work is kept or undone as the host
// decides.
void StatementStream::end_with_transaction(bool committing) noexcept {
  if (!in_tx_) return;
  db_->live_tables().settle();
  ignoring_failures([&] { close_explain_savepoint(); });
  if (committing) ignoring_failures([&] { release_statement_savepoint(); });
  else undo_statement();
}

void StatementStream::commit_own_transaction() {
  sqlite3* db = db_->connection();
  // If COMMIT throws, for instance because the database is busy, tx_open_ and the catalog snapshot
  // are untouched, so the destructor can still roll back and restore.
  db_->prepared_statements().run("COMMIT");
  // Committed: a leftover clock table must not report the commit as failed.
  tx_open_ = false;
  db_->catalog().transaction_snapshot_discard();
  ignoring_failures([&] { drop_tx_clock(db); });
}

void StatementStream::commit_held() {
  if (in_tx_ || !tx_open_) return;
  db_->live_tables().settle();
  // Must be read before the commit, after which the connection no longer reports a write
  // transaction.
  const bool wrote = sqlite3_txn_state(db_->connection(), "main") == SQLITE_TXN_WRITE;
  commit_own_transaction();
  sync_hold();
  // The writing statements' own drains skipped the full-text queue while
  // their transaction stayed open.
  const auto& root = db_->fulltext_root();
  if (wrote && root) backend::fulltext::drain_fulltext_after_commit(db_->connection(), *root);
}

// Steps the stream skips while hold_commits() keeps its transaction open.
bool StatementStream::skipped_while_holding(const engine::Op& op) const noexcept {
  // Joins the plans of a text into one transaction: begin, a, commit, begin, b, commit runs as
  // begin, a, b, and commit_held ends it. The first begin still runs, because tx_open_ is false
  // then.
  if (!hold_commits_ || in_tx_) return false;
  return std::holds_alternative<engine::op::Commit>(op) || (tx_open_ && is_begin(op));
}

// The depth comes from the handle, so savepoints nested across its streams get different names. It
// is given back if SAVEPOINT fails; the member and the catalog snapshot are set only after
// success, so an undo never meets a half-opened savepoint.
void StatementStream::open_statement_savepoint() {
  const std::size_t depth = db_->enter_statement_savepoint();
  try {
    run_statement_savepoint_sql(connection(), "SAVEPOINT", depth);
  } catch (...) {
    db_->leave_statement_savepoint(depth);
    throw;
  }
  statement_savepoint_ = depth;
  db_->catalog().savepoint_snapshot_push();
}

// Emptying the member first makes a repeated call return at once. The depth and catalog snapshot
// are given up along with it, one for each savepoint opened.
void StatementStream::release_statement_savepoint() {
  if (!statement_savepoint_) return;
  const std::size_t depth = *std::exchange(statement_savepoint_, std::nullopt);
  db_->leave_statement_savepoint(depth);
  db_->catalog().savepoint_snapshot_pop_discard();
  run_statement_savepoint_sql(connection(), "RELEASE", depth);
}

// Depth and catalog are put back even when the connection is gone, as they belong to the handle
// and would otherwise stay out of step.
void StatementStream::undo_statement() {
  if (!statement_savepoint_) return;
  const std::size_t depth = *std::exchange(statement_savepoint_, std::nullopt);
  db_->leave_statement_savepoint(depth);
  db_->catalog().savepoint_snapshot_pop_restore();
  sqlite3* db = connection();
  if (db == nullptr) return;
  ignoring_failures([&] {
    run_statement_savepoint_sql(db, "ROLLBACK TO", depth);
    // ROLLBACK TO leaves the savepoint itself on SQLite's stack, so it still has to be released.
    run_statement_savepoint_sql(db, "RELEASE", depth);
  });
}

// The catalog caches are snapshotted like the statement's own savepoint (or,
// outside every transaction, like the transaction the savepoint begins), so
// the rollback also forgets dictionary ids the explained steps added.
void StatementStream::open_explain_savepoint(std::uint64_t plan_id) {
  std::string name = fmt::format("__zarn_explain_sp_{}", plan_id);
  exec(connection(), "SAVEPOINT " + name);
  explain_savepoint_ = std::move(name);
  // close_explain_savepoint repeats this test and must get the same answer, or it would restore
  // the wrong kind of snapshot. That holds because begin and commit steps are described, not run,
  // while the savepoint is open.
  if (in_tx_ || tx_open_) db_->catalog().savepoint_snapshot_push();
  else db_->catalog().transaction_snapshot_take();
}

void StatementStream::close_explain_savepoint() {
  if (!explain_savepoint_) return;
  const std::string name = *std::exchange(explain_savepoint_, std::nullopt);
  if (in_tx_ || tx_open_) db_->catalog().savepoint_snapshot_pop_restore();
  else db_->catalog().transaction_snapshot_restore();
  // Outside a transaction, releasing the outermost savepoint commits, so the rollback has to come
  // first to leave nothing to commit.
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
  // Walks backwards because each item goes in front of the last: for a, b, c it pushes c, then b,
  // then a, and the queue reads a, b, c.
  for (auto item = items.rbegin(); item != items.rend(); ++item) queue_.emplace_front(std::move(*item));
}

// A null result means the item yielded no table and next_table goes on with the queue.
std::unique_ptr<ResultTable> StatementStream::next_item_table(sqlite3* db, Item& item) {
  return std::visit(
      types::Overload{
          [&](PlanStatement& p) -> std::unique_ptr<ResultTable> {
            plan_statement(p.statement);
            return nullptr;
          },
          [&](BeginPlan& b) -> std::unique_ptr<ResultTable> {
            // Tables handed out earlier are settled before this plan can change what they read.
            db_->live_tables().settle();
            plan_running_ = true;
            if (b.explain_plan_id) open_explain_savepoint(*b.explain_plan_id);
            else if (in_tx_) open_statement_savepoint();
            return nullptr;
          },
          [&](EndPlan&) -> std::unique_ptr<ResultTable> {
            plan_running_ = false;
            // A plan has at most one of the two savepoints open, and each call returns at once
            // when its own is not.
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
    std::unique_ptr<ResultTable> table;
    try {
      if (needs_turn(queue_.front())) {
        // The item is still queued if this throws. The host can close the stream that refused to
        // let go and call next_table again to retry the same item.
        take_turn(queue_.front());
        // Letting go released the statement savepoint: the steps still to
        // run get a new one.
        const bool step = std::holds_alternative<Step>(queue_.front());
        if (step && in_tx_ && plan_running_ && !statement_savepoint_ && !explain_savepoint_)
          open_statement_savepoint();
      }
      // Taken off before it runs, because planning and explaining put new items at the head. An
      // item that fails while running is therefore not run again.
      Item item = std::move(queue_.front());
      queue_.pop_front();
      table = next_item_table(db, item);
    } catch (...) {
      // Undoes just the statement savepoint. A transaction of the stream's own or an EXPLAIN
      // savepoint stays open until the stream is destroyed, and sync_hold keeps it on record.
      undo_statement();
      sync_hold();
      throw;
    }
    if (table) {
      yielded_ = true;
      // The host gets control next, so whatever it starts must be able to find this stream as the
      // holder.
      sync_hold();
      return table;
    }
  }
  // Unread tables may depend on the savepoint, transaction or bound sources ended below, so they
  // are settled first.
  if (explain_savepoint_ || (!in_tx_ && tx_open_) || !bind_sources_.empty()) db_->live_tables().settle();
  close_explain_savepoint();
  // With held commits the transaction stays open past the last item, and the stream keeps its hold
  // until commit_held or destruction.
  if (!in_tx_ && tx_open_ && !hold_commits_) commit_own_transaction();
  drop_bind_sources();
  sync_hold();
  return nullptr;
}

std::unique_ptr<ResultTable> StatementStream::run_step(engine::Op& op) {
  if (skipped_while_holding(op)) return nullptr;
  // The read opened its own transaction before it was planned.
  if (!in_tx_ && tx_open_ && is_begin(op)) return nullptr;
  // A table not read yet still reads the state the transaction read.
  if (!in_tx_ && tx_open_ && std::holds_alternative<engine::op::Commit>(op)) db_->live_tables().settle_unread();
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
    // Registers the table so that later settle calls can reach it before its state changes.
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
  // The flag before and after the op tells what it did: false to true began a transaction and
  // takes a snapshot, true to false ended it and discards the snapshot. A step between them
  // changes neither.
  const bool was_open = tx_open_;
  auto& catalog = db_->catalog();
  try {
    apply_op_nonyield(db, op, tx_open_, in_tx_, &db_->prepared_statements());
  } catch (...) {
    // The op failed and the transaction is over, so the cached ids added in it are taken back.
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

// Every statement is checked and bound before the stream exists, so a bad later statement throws
// before the first one has run.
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

// Succeeds only for exactly one table. Outside a host transaction nothing is committed until that
// is known: with none or two, the throw leaves the transaction open and destroying the stream
// rolls it back.
std::unique_ptr<ResultTable> exec_one_stream(StatementStream& stream) {
  stream.hold_commits();
  std::unique_ptr<ResultTable> table = stream.next_table();
  if (!table) throw message_error(kNoResultTables);
  // Copies the rows now, because the next call runs the rest of the text and closes what the table
  // reads from.
  table->materialize();
  if (stream.next_table()) {
    throw message_error("query produced multiple tables; stream them with zarn_exec_start and zarn_stream_next_table");
  }
  stream.commit_held();
  return table;
}

void for_each_table_row(ResultTable& table,
                        const std::function<void(const std::vector<types::ResultValue>&)>& visit) {
  RowsCursor cursor(table);
  while (const auto* row = cursor.next()) visit(*row);
}

}  // namespace zarn
