/*
 * Renders a trace as plain text by appending to one string that is handed down from plan to step
 * to statement. Each level writes its own heading and closes its own block, so the blank lines
 * between blocks depend on which level adds them.
 */
#include "core/explain/explain_compact.h"

#include <fmt/format.h>

#include "core/explain/explain_text_lines.h"

namespace zarn::explain {
namespace {

void append_indented_lines(std::string& out, std::string_view text) {
  for (const std::string& line : split_text_lines(text)) fmt::format_to(std::back_inserter(out), "  {}\n", line);
}

void append_statement(std::string& out, const ExplainStep& step, std::size_t k) {
  const ExplainStatement& statement = step.statements[k];
  const std::size_t count = step.statements.size();
  // A lone statement needs no number; the second of several in step 4 is headed "SQL 4.2".
  if (count == 1) fmt::format_to(std::back_inserter(out), "SQL      [{}]\n", statement.kind);
  else fmt::format_to(std::back_inserter(out), "SQL {}.{}  [{}]\n", step.number, k + 1, statement.kind);
  append_indented_lines(out, statement.sql);
  if (is_informative_plan(statement.sqlite_plan)) {
    out += "SQLITE\n";
    for (const std::string& detail : statement.sqlite_plan) fmt::format_to(std::back_inserter(out), "  - {}\n", detail);
  }
  // Separates statements only; the blank line after the last one comes from append_step.
  if (k + 1 < count) out += '\n';
}

void append_step(std::string& out, const ExplainStep& step) {
  fmt::format_to(std::back_inserter(out), "== STEP {}: {} ==\n", step.number, step.title);
  // A note on a step that has statements is not printed.
  if (step.note && step.statements.empty()) fmt::format_to(std::back_inserter(out), "note: {}\n", *step.note);
  for (std::size_t k = 0; k < step.statements.size(); ++k) append_statement(out, step, k);
  out += '\n';
}

}  // namespace

bool is_informative_plan(const std::vector<std::string>& sqlite_plan) {
  // No rows give false and several give true, so only a single row has its text examined.
  if (sqlite_plan.size() != 1) return sqlite_plan.size() > 1;
  const std::string& only = sqlite_plan.front();
  return !only.starts_with("no EXPLAIN QUERY PLAN output for statement kind") && !only.starts_with("empty statement");
}

std::string render_explain_compact(const ExplainTrace& trace) {
  std::string out;
  if (trace.plans.empty()) return out;
  out += "\n== zarn EXPLAIN ==\n";
  out += "Cypher -> Zarn steps -> transpiled SQL -> SQLite optimizer\n\n";
  for (const ExplainPlan& plan : trace.plans) {
    // A plan with blank Cypher loses its heading, but its steps are still printed.
    if (!trim_blanks(plan.cypher).empty()) {
      fmt::format_to(std::back_inserter(out), "CYPHER  [plan {}]\n", plan.plan_id);
      append_indented_lines(out, plan.cypher);
      out += '\n';
    }
    for (const ExplainStep& step : plan.steps) append_step(out, step);
  }
  return out;
}

}  // namespace zarn::explain
