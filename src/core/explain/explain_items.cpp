/*
 * Turns one engine step into an ordered list of items, and later opens or runs those items one by
 * one on a connection. Collecting only builds SQL text and copies; the database is touched when
 * explain_item_table reaches an item. Items must be consumed in the order given, because a query
 * plan is compiled against whatever the run items before it left behind. Table items yield a
 * ResultTable, while run items do their work and yield null.
 */
#include "core/explain/explain_items.h"

#include <utility>

#include "core/apply_op.h"
#include "core/engine/sql_batch.h"
#include "types/overload.h"

namespace zarn::explain {
namespace {

namespace op = engine::op;

// Whether a statement is followed by an item that runs it; the result query takes No, so it is
// planned but not run as an item.
enum class RunStatements : bool { No, Yes };

// Gathers the items of one step. The step row goes in on construction, so it precedes every
// statement row, which is the order the trace builder relies on to attach statements to their
// step.
class StepItems {
 public:
  // The row gets a copy of the record; the member stays intact because each later statement row
  // takes its plan and group ids from it.
  explicit StepItems(ExplainStepRecord record) : record_(std::move(record)) {
    items_.emplace_back(ExplainStepRow{record_});
  }

  void add_statement(std::string sql, RunStatements run) {
    std::string kind = statement_kind(sql);  // before the move: argument order is unspecified
    add_statement(std::move(kind), std::move(sql), run);
  }

  // Adds two or three items per statement. The text is copied into the first two and moved only
  // into the last, so the move must stay at the end.
  void add_statement(std::string kind, std::string sql, RunStatements run) {
    ExplainStatementPayload statement{std::move(kind), sql, std::nullopt, record_.plan_id, record_.group_id,
                                      ++statements_};
    items_.emplace_back(ExplainStatementRow{std::move(statement)});
    // The plan comes before the run, so the statement is planned against the state it will itself
    // meet.
    items_.emplace_back(ExplainQueryPlan{sql});
    if (run == RunStatements::Yes) items_.emplace_back(ExplainRunSql{std::move(sql)});
  }

  // Splitting lets a later statement be planned after an earlier one ran: for a CREATE followed by
  // an INSERT into the new table, the INSERT compiles only once the CREATE is done. Those two
  // statements give six items. A missing batch adds nothing.
  void add_batch(const std::optional<std::string>& batch) {
    if (!batch) return;
    for (std::string& sql : engine::split_sql_batch(*batch)) add_statement(std::move(sql), RunStatements::Yes);
  }

  void add(ExplainItem item) { items_.push_back(std::move(item)); }

  std::vector<ExplainItem> take() { return std::move(items_); }

 private:
  ExplainStepRecord record_;
  std::vector<ExplainItem> items_;
  std::uint32_t statements_ = 0;
};

}  // namespace

std::vector<ExplainItem> explain_collect_step(engine::Op step, const std::optional<ExplainStepRecord>& record) {
  // SQLite refuses BEGIN inside an open savepoint, and COMMIT would end the savepoint that the
  // rollback depends on, so these steps vanish entirely, without even a step row.
  if (std::holds_alternative<op::BeginDeferred>(step) || std::holds_alternative<op::BeginImmediate>(step) ||
      std::holds_alternative<op::Commit>(step))
    return {};
  // From here on every step gives at least its step row; types caught by the generic handler below
  // give nothing more.
  StepItems items(record ? *record : explain_step_record(0, 0, step));
  std::visit(types::Overload{
                 [&](const op::CreateOrTruncateBind& s) { items.add_batch(engine::bind_table_create_sql(s.table)); },
                 [&](const op::InsertSelect& s) {
                   if (auto sql = engine::insert_select_sql(s.into, s.select_sql))
                     items.add_statement(std::move(*sql), RunStatements::Yes);
                 },
                 [&](const op::Exec& s) { items.add_batch(s.sql); },
                 [&](const op::WholeGraphClear& s) { items.add_batch(s.sql); },
                 [&](const op::StandaloneGraphRewrite& s) { items.add_batch(s.sql); },
                 // The result query is a SELECT even when it opens with
                 // common table expressions.
                 [&](const op::YieldSelect& s) { items.add_statement("SELECT", s.select_sql, RunStatements::No); },
                 [&](const op::CallbackFn&) { items.add(ExplainRunStep{step}); },
                 [&](const op::EnsureBindSource&) { items.add(ExplainRunStep{step}); },
                 [](const auto&) {},
             },
             step);
  return items.take();
}

// Derives the SQL from the step with the same helpers as explain_collect_step. That function wraps
// just callbacks and bound-source checks in run-step items, since it expands other SQL steps into
// single statements.
void explain_run_step(sqlite3* db, const engine::Op& step) {
  std::visit(types::Overload{
                 [&](const op::CreateOrTruncateBind& s) {
                   if (auto sql = engine::bind_table_create_sql(s.table)) engine::run_sql_batch(db, *sql);
                 },
                 [&](const op::InsertSelect& s) {
                   if (auto sql = engine::insert_select_sql(s.into, s.select_sql)) engine::run_sql_batch(db, *sql);
                 },
                 [&](const op::Exec& s) { engine::run_sql_batch(db, s.sql); },
                 [&](const op::WholeGraphClear& s) { engine::run_sql_batch(db, s.sql); },
                 [&](const op::StandaloneGraphRewrite& s) { engine::run_sql_batch(db, s.sql); },
                 [&](const op::CallbackFn& s) { s.f(db); },
                 [&](const op::EnsureBindSource&) {
                   // Inside the savepoint the check runs as inside a host
                   // transaction: nothing to begin or roll back.
                   bool open = true;
                   apply_op_nonyield(db, step, open, /*in_tx=*/true);
                 },
                 [](const auto&) {},
             },
             step);
}

std::unique_ptr<ResultTable> explain_item_table(sqlite3* db, ExplainItem& item,
                                                std::optional<std::uint64_t> row_limit) {
  const auto table = [&](const std::string& sql) {
    return std::make_unique<ResultTable>(db, sql, std::vector<std::uint8_t>{}, row_limit);
  };
  // The plan query is chosen here, when its item is reached, and not at collection time, so it
  // sees tables created by earlier run items.
  return std::visit(types::Overload{
                        [&](const ExplainHeader&) { return table(explain_header_sql()); },
                        [&](const ExplainPlanRow& p) { return table(explain_plan_row_sql(p.plan_id, p.cypher)); },
                        [&](const ExplainStepRow& s) { return table(explain_step_row_sql(s.record)); },
                        [&](const ExplainStatementRow& s) { return table(explain_statement_row_sql(s.statement)); },
                        [&](const ExplainQueryPlan& q) { return table(explain_query_plan_sql(db, q.sql)); },
                        [&](const ExplainRunSql& r) -> std::unique_ptr<ResultTable> {
                          engine::run_sql_batch(db, r.sql);
                          return nullptr;
                        },
                        [&](const ExplainRunStep& r) -> std::unique_ptr<ResultTable> {
                          explain_run_step(db, r.op);
                          return nullptr;
                        },
                    },
                    item);
}

}  // namespace zarn::explain
