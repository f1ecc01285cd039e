#pragma once
// The SQL of each EXPLAIN result table. Every table is one SELECT of
// literals, except the query plan of a statement, which is SQLite's own
// EXPLAIN QUERY PLAN or one note row in its shape.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/explain/step_record.h"

struct sqlite3;

namespace zarn::explain {

// One SQL statement of a step, numbered within the step from 1.
struct ExplainStatementPayload {
  std::string kind;
  std::string sql;
  std::optional<std::string> note;
  std::uint64_t plan_id = 0;
  std::uint32_t group_id = 0;
  std::uint32_t stmt_id = 0;
};

// Columns section, note.
std::string explain_header_sql();
// Columns plan_id, section, cypher.
std::string explain_plan_row_sql(std::uint64_t plan_id, std::string_view cypher);
// Columns plan_id, group_id, op_index, phase, title, source, note.
std::string explain_step_row_sql(const ExplainStepRecord& record);
// Columns plan_id, group_id, stmt_id, kind, sql, note.
std::string explain_statement_row_sql(const ExplainStatementPayload& statement);

// Columns id, parent, notused, detail: "EXPLAIN QUERY PLAN <sql>" when
// SQLite can plan the statement on this connection now, else one row whose
// detail says why there is no plan (empty statement, a statement kind
// without plans, a statement reading changes(), a failed prepare). Never
// fails.
std::string explain_query_plan_sql(sqlite3* db, std::string_view sql);

// True when the statement calls changes(): asking SQLite for its plan first
// would reset the value the statement reads.
bool reads_changes(std::string_view sql);

}  // namespace zarn::explain
