#pragma once
// EXPLAIN traces: the EXPLAIN result tables of a stream, read back into
// plans, their steps, the steps' SQL statements and SQLite's plan details.
// Steps that only run engine code or set things up (temporary tables,
// PRAGMAs, migrations) are left out, so what remains is the SQL that does
// the query's work.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::explain {

// One result table read into memory: cells as texts (NULL as "NULL",
// booleans "true"/"false", numbers in decimal).
struct ExplainTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

struct ExplainStatement {
  std::string stmt_id;
  std::string kind;
  std::string sql;
  std::vector<std::string> sqlite_plan;  // the detail of each plan row
  std::optional<std::string> note;
};

struct ExplainStep {
  std::string group_id;
  std::string op_index;
  std::string phase;
  std::string title;
  std::string source;
  std::vector<ExplainStatement> statements;
  std::optional<std::string> note;
  std::uint64_t number = 0;  // among the kept steps of its plan, from 1
};

struct ExplainPlan {
  std::string plan_id;
  std::string cypher;
  std::vector<ExplainStep> steps;
};

struct ExplainTrace {
  std::vector<ExplainPlan> plans;  // in order of first appearance
};

// Tables of unknown shape are skipped; never fails.
ExplainTrace build_explain_trace(const std::vector<ExplainTable>& tables);

}  // namespace zarn::explain
