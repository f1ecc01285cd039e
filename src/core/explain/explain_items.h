#pragma once
// The items an explained plan becomes in the statement stream: each either
// opens one EXPLAIN result table or runs a step's SQL (or effect) inside the
// plan's savepoint, so later statements are planned against what earlier
// ones made.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/op.h"
#include "core/explain/explain_sql.h"
#include "core/explain/step_record.h"
#include "core/result_table.h"

struct sqlite3;

namespace zarn::explain {

struct ExplainHeader {};
struct ExplainPlanRow {
  std::string cypher;  // the whole text of the call
  std::uint64_t plan_id = 0;
};
struct ExplainStepRow {
  ExplainStepRecord record;
};
struct ExplainStatementRow {
  ExplainStatementPayload statement;
};
struct ExplainQueryPlan {
  std::string sql;
};
struct ExplainRunSql {
  std::string sql;
};
struct ExplainRunStep {
  engine::Op op;
};

using ExplainItem = std::variant<ExplainHeader, ExplainPlanRow, ExplainStepRow, ExplainStatementRow,
                                 ExplainQueryPlan, ExplainRunSql, ExplainRunStep>;

// The items that describe one step, in order: its step row, then per SQL
// statement its statement row, its query plan and (for every step but the
// final SELECT) the statement's run. Transaction steps give none. Without a
// record the step is described as step 0 of plan 0.
std::vector<ExplainItem> explain_collect_step(engine::Op op, const std::optional<ExplainStepRecord>& record);

// Opens the table of a table item, or runs a run item and returns null.
// Throws EngineError: the batch runner's message, a callback's failure, or
// the database's message when a table does not prepare.
std::unique_ptr<ResultTable> explain_item_table(sqlite3* db, ExplainItem& item,
                                                std::optional<std::uint64_t> row_limit);

// Runs the effect of a step on the connection: its SQL, its callback or its
// bound-source check; steps without either do nothing.
void explain_run_step(sqlite3* db, const engine::Op& op);

}  // namespace zarn::explain
