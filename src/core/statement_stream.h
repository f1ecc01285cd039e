#pragma once
// Statement streams: the driver that plans a text's statements one at a
// time, when each one's turn comes, runs the plan step by step and hands out
// each yielded table while its SELECT is still live, so the host pulls the
// rows.
//
// Outside a host transaction the plans' own begin and commit steps open and
// close transactions; one still open when the steps run out is committed,
// and one still open when the stream is destroyed early is rolled back.
// Inside a host transaction begin, commit and standalone callbacks are
// skipped, MIGRATE and VACUUM are refused, and the host's transaction is
// never ended by the stream.
//
// A stream waiting for the host half-way through a statement holds the
// connection (core/statement_hold.h) and lets go when something else starts
// on the handle: a read ends its read transaction (its tables keep copies of
// their rows); inside a host transaction the statement savepoint is released,
// keeping the work done so far, and a new one covers the steps still to run,
// so closing the stream early undoes at most its own statement. A stream
// that wrote outside a host transaction, or one in the middle of an EXPLAIN,
// does not let go: what wanted to start fails, saying so.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/bind/bind_steps.h"
#include "core/engine/op.h"
#include "core/explain/explain_items.h"
#include "core/query_params.h"
#include "core/result_table.h"
#include "core/statement_hold.h"
#include "core/statement_preparation.h"

struct sqlite3;

namespace zarn {

class Database;
class Transaction;

struct ExecOptions {
  // Every table of the call carries it; each pass yields at most this many
  // rows, and 0 never runs the table's query.
  std::optional<std::uint64_t> row_limit;
  // The host's parameters, shared with its handle (copy-on-write there);
  // null when the call passed none. The stream holds them while it runs.
  SharedQueryParams params = nullptr;
};

class StatementStream final : public HeldStatement {
 public:
  // REQUIRES: db outlives the stream. text is the statement text of the
  // call, which the EXPLAIN tables show.
  StatementStream(Database& db, std::vector<PreparedStatement> statements, ExecOptions options,
                  std::string_view text = {});
  // Inside the host transaction tx. A stream outliving its transaction
  // refuses to run further steps.
  StatementStream(const std::shared_ptr<Transaction>& tx, std::vector<PreparedStatement> statements,
                  ExecOptions options, std::string_view text = {});
  // Runs plans built beforehand, in order.
  StatementStream(Database& db, std::vector<engine::StatementPlan> plans, ExecOptions options,
                  std::string_view text = {});
  StatementStream(const std::shared_ptr<Transaction>& tx, std::vector<engine::StatementPlan> plans,
                  ExecOptions options, std::string_view text = {});
  ~StatementStream();
  StatementStream(const StatementStream&) = delete;
  StatementStream& operator=(const StatementStream&) = delete;

  // Plans and runs steps up to the next yielded table; null at the end (and
  // at every call after it). A failure (planning included) ends the call with
  // the step consumed; the stream keeps its state and destroying it undoes
  // what it began. Throws with the text the host sees.
  std::unique_ptr<ResultTable> next_table();

  // Explains every plan, not only those of EXPLAIN statements: nothing the
  // stream plans runs for real afterwards.
  void explain_every_plan() noexcept { explain_every_plan_ = true; }

  // Outside a host transaction: the transaction the first statement begins
  // stays open to the end of the stream, and the statements after it run in
  // it too; commit_held() commits it. Until then destroying the stream rolls
  // all of it back. The last statement of a text that has yielded no table
  // is refused before it runs ("query produced no result tables") when it
  // yields none either and would run outside any transaction (a PRAGMA).
  // Set before the first next_table().
  void hold_commits() noexcept { hold_commits_ = true; }
  // Commits what hold_commits() kept open (nothing when nothing is open).
  // Throws EngineError (Sqlite) when COMMIT fails; the stream then still
  // holds it open.
  void commit_held();

  void let_go() override;
  void end_with_transaction(bool committing) noexcept override;

 private:
  // Plans the statement and puts its steps at the head of the queue.
  struct PlanStatement {
    PreparedStatement statement;
  };
  struct BeginPlan {
    std::optional<std::uint64_t> explain_plan_id;  // opens the plan's EXPLAIN savepoint
  };
  struct EndPlan {};
  struct Step {
    engine::Op op;
    std::optional<explain::ExplainStepRecord> explain_record;  // steps of an explained plan
  };
  using Item = std::variant<PlanStatement, BeginPlan, EndPlan, Step, explain::ExplainItem>;

  // explain_plan_id: the plan's EXPLAIN savepoint is open already, under
  // that plan id.
  std::vector<Item> plan_items(engine::StatementPlan plan, std::optional<std::uint64_t> explain_plan_id);
  void plan_statement(const PreparedStatement& statement);
  // The stream's own read transaction, opened before a read is planned, and
  // its rollback when planning fails.
  void begin_own_read();
  void rollback_own_read();
  void enqueue_plans(std::vector<engine::StatementPlan> plans);
  sqlite3* connection() const;
  // Whether statements of the text are still to be planned.
  bool statements_follow() const noexcept;
  // Whether running the item needs the connection to itself: everything but
  // the ends of plans and transactions the stream itself opened.
  static bool needs_turn(const Item& item) noexcept;
  // Asks the statement holding the connection to let go; a step beginning
  // a transaction of the stream's own is refused while the host's is open.
  void take_turn(const Item& item);
  void sync_hold() noexcept;
  bool skipped_while_holding(const engine::Op& op) const noexcept;
  void commit_own_transaction();
  void open_statement_savepoint();
  std::unique_ptr<ResultTable> next_item_table(sqlite3* db, Item& item);
  std::unique_ptr<ResultTable> run_step(engine::Op& op);
  void apply_tracking_catalog(sqlite3* db, engine::Op& op);
  void migrate_step();
  void open_explain_savepoint(std::uint64_t plan_id);
  void close_explain_savepoint();
  void explain_step(Step& step);
  void release_statement_savepoint();
  void undo_statement();
  void drop_bind_sources() noexcept;

  Database* db_;
  std::weak_ptr<Transaction> tx_;  // empty outside a host transaction
  bool in_tx_;
  ExecOptions options_;
  std::deque<Item> queue_;
  std::optional<std::string> explain_savepoint_;
  std::string text_;
  bool explain_every_plan_ = false;
  // Inside a host transaction each statement runs under a savepoint of its
  // own, so a failing statement leaves none of its writes; its depth names it.
  std::optional<std::size_t> statement_savepoint_;
  bool plan_running_ = false;  // between a plan's begin and end items
  bool hold_commits_ = false;
  bool yielded_ = false;  // a table was handed out
  bool tx_open_;
  // The temporary tables the bind-source steps created, dropped at the end.
  std::vector<bind::StreamSource> bind_sources_;
};

// Prepares the text and builds its stream; nothing runs yet.
std::unique_ptr<StatementStream> exec_start(Database& db, std::string_view cypher, ExecOptions options);
std::unique_ptr<StatementStream> tx_exec_start(const std::shared_ptr<Transaction>& tx,
                                               std::string_view cypher, ExecOptions options);

// Reads every table of the stream to its end, discarding the rows, until the
// stream ends.
void run_stream(StatementStream& stream);

// The one table of the stream, read completely before the stream runs its
// remaining steps (the commit and temp-object drops), so a table over
// transaction-scoped objects still reads. Outside a host transaction the
// statements commit only once the table is known to be the only one: a
// failure writes nothing. Throws EngineError (Message) "query produced no
// result tables" or "query produced multiple tables; stream them with
// zarn_exec_start and zarn_stream_next_table".
std::unique_ptr<ResultTable> exec_one_stream(StatementStream& stream);

// Hands every row of one pass over the table to visit.
void for_each_table_row(ResultTable& table,
                        const std::function<void(const std::vector<types::ResultValue>&)>& visit);

}  // namespace zarn
