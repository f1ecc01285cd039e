/*
 * Rebuilds plans, steps and statements from a flat sequence of result tables, telling the tables
 * apart by column names alone. The builder walks forward once: a plan table sets the Cypher text
 * of its plan, and a step table takes in the statement and plan tables that follow it. Steps are
 * joined to plans by the plan_id text. Setup work is filtered out only after a step has been read
 * whole, so the walk resumes at the right table.
 */
#include "core/explain/explain_trace.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

#include "core/explain/explain_text_lines.h"
#include "core/explain/step_record.h"

namespace zarn::explain {
namespace {

// Must remain a prefix of the note that explain_query_plan_sql writes for such kinds;
// is_setup_statement matches on it.
constexpr std::string_view kNoPlanForKind = "no EXPLAIN QUERY PLAN output for statement kind";

// The cells of one table by column name: the first column of each name.
class TableColumns {
 public:
  // Keeps a pointer, so the table must outlive this view.
  explicit TableColumns(const ExplainTable& table) : table_(&table) {}

  std::optional<std::size_t> position(std::string_view name) const {
    const auto& columns = table_->columns;
    const auto at = std::find(columns.begin(), columns.end(), name);
    if (at == columns.end()) return std::nullopt;
    return static_cast<std::size_t>(at - columns.begin());
  }

  bool has(std::initializer_list<std::string_view> names) const {
    return std::all_of(names.begin(), names.end(), [&](std::string_view name) { return position(name).has_value(); });
  }

  // The row's cell of the column; none when the table lacks the column or
  // the row is shorter than its position.
  std::optional<std::string> cell(const std::vector<std::string>& row, std::string_view name) const {
    const auto at = position(name);
    if (!at || *at >= row.size()) return std::nullopt;
    return row[*at];
  }

 private:
  const ExplainTable* table_;
};

bool is_header(const ExplainTable& t) {
  return t.columns.size() == 2 && t.columns[0] == "section" && t.columns[1] == "note";
}
bool is_plan_table(const ExplainTable& t) { return TableColumns(t).has({"plan_id", "cypher"}); }
bool is_step_table(const ExplainTable& t) {
  return TableColumns(t).has({"plan_id", "group_id", "op_index", "phase", "title", "source"});
}
// The second form accepts tables without ids; their statements then get "?" as stmt_id.
bool is_statement_table(const ExplainTable& t) {
  const TableColumns columns(t);
  return columns.has({"plan_id", "group_id", "stmt_id", "kind", "sql"}) || columns.has({"kind", "sql", "note"});
}
bool is_sqlite_plan_table(const ExplainTable& t) { return TableColumns(t).has({"id", "parent", "notused", "detail"}); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lowercase(a) == ascii_lowercase(b);
}

// The Cypher text without the line that holds only the EXPLAIN keyword(s).
std::string plan_cypher(std::string_view cypher) {
  std::vector<std::string> kept;
  bool dropped = false;
  for (std::string& line : split_text_lines(cypher)) {
    const std::string_view trimmed = trim_blanks(line);
    // Drops just the first such line. "EXPLAIN\nMATCH (n) RETURN n" becomes "MATCH (n) RETURN n",
    // while a keyword sharing its line with the query stays.
    if (!dropped && (equals_ignoring_ascii_case(trimmed, "EXPLAIN") ||
                     equals_ignoring_ascii_case(trimmed, "EXPLAIN ANALYZE"))) {
      dropped = true;
      continue;
    }
    kept.push_back(std::move(line));
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += kept[i];
  }
  return std::string(trim_blanks(joined));
}

// Cells carry SQL null as the text "NULL", so that text counts as no note, as does a blank one.
std::optional<std::string> clean_note(std::optional<std::string> note) {
  if (!note || note == "NULL" || trim_blanks(*note).empty()) return std::nullopt;
  return note;
}

bool is_setup_statement(const ExplainStatement& statement) {
  if (statement.kind == "EXEC-DDL") return true;
  return statement.sqlite_plan.size() == 1 && statement.sqlite_plan.front().starts_with(kNoPlanForKind);
}

// Holds a reference to the tables and moves its trace out at the end, so one builder serves one
// build.
class TraceBuilder {
 public:
  explicit TraceBuilder(const std::vector<ExplainTable>& tables) : tables_(tables) {}

  ExplainTrace build() {
    std::size_t i = 0;
    while (i < tables_.size()) {
      const ExplainTable& table = tables_[i];
      if (is_header(table)) {
        ++i;
      } else if (is_plan_table(table)) {
        read_plan_table(table);
        ++i;
      } else if (is_step_table(table) && !table.rows.empty()) {
        i = read_step(i);
      } else {
        ++i;
      }
    }
    return std::move(trace_);
  }

 private:
  // Finds the plan or appends an empty one, so a step may arrive before its plan table. The
  // reference lasts only until the next plan is appended, which may move the vector's elements.
  ExplainPlan& plan(const std::string& id) {
    const auto [at, inserted] = plan_positions_.try_emplace(id, trace_.plans.size());
    if (inserted) trace_.plans.push_back(ExplainPlan{id, "", {}});
    return trace_.plans[at->second];
  }

  void read_plan_table(const ExplainTable& table) {
    const TableColumns columns(table);
    for (const auto& row : table.rows) {
      const std::string id = columns.cell(row, "plan_id").value_or("?");
      // A repeated plan_id overwrites the Cypher text and keeps the steps already collected.
      plan(id).cypher = plan_cypher(columns.cell(row, "cypher").value_or(""));
    }
  }

  // The step table at `at` and the statement and plan tables after it;
  // returns the position of the first table that is not the step's.
  std::size_t read_step(std::size_t at) {
    const ExplainTable& table = tables_[at];
    const TableColumns columns(table);
    // Only the first row is read; build has already checked that there is one.
    const auto& row = table.rows.front();
    ExplainStep step;
    std::string plan_id;
    const std::pair<std::string_view, std::string*> fields[] = {
        {"plan_id", &plan_id}, {"group_id", &step.group_id}, {"op_index", &step.op_index},
        {"phase", &step.phase}, {"title", &step.title},       {"source", &step.source}};
    for (const auto& [name, field] : fields) {
      auto value = columns.cell(row, name);
      // The columns are known to exist, so this means a short row. The step is given up, and build
      // then passes over its statement tables as unknown ones.
      if (!value) return at + 1;
      *field = std::move(*value);
    }
    step.note = columns.cell(row, "note");
    // Read before any filtering: a dropped step must still consume its tables.
    const std::size_t next = read_statements(at + 1, step.statements);
    // Both titles are compared with the text describe_step produces, so a change of wording there
    // must be matched here.
    if (step.title == kCallbackStepTitle || step.title == "Ensure bind source") return next;
    std::erase_if(step.statements, is_setup_statement);
    if (step.statements.empty()) return next;
    // Counted per plan and only for kept steps: if op_index 0 is dropped, the step with op_index 1
    // becomes number 1.
    step.number = ++kept_steps_[plan_id];
    step.note = clean_note(std::move(step.note));
    for (ExplainStatement& statement : step.statements) statement.note = clean_note(std::move(statement.note));
    plan(plan_id).steps.push_back(std::move(step));
    return next;
  }

  std::size_t read_statements(std::size_t at, std::vector<ExplainStatement>& out) {
    while (at < tables_.size()) {
      const ExplainTable& table = tables_[at];
      // A header, plan or step table ends the step; other tables that are not statement tables are
      // passed over.
      if (is_header(table) || is_plan_table(table) || is_step_table(table)) break;
      if (!is_statement_table(table)) {
        ++at;
        continue;
      }
      const TableColumns columns(table);
      for (const auto& row : table.rows) {
        ExplainStatement statement{columns.cell(row, "stmt_id").value_or("?"), columns.cell(row, "kind").value_or(""),
                                   columns.cell(row, "sql").value_or(""), {}, columns.cell(row, "note")};
        // Each row claims the table right after the current position if it is a plan table. With
        // two rows, the second looks beyond the plan the first took; with no plan table there, the
        // statement's plan stays empty.
        if (at + 1 < tables_.size() && is_sqlite_plan_table(tables_[at + 1])) {
          ++at;
          statement.sqlite_plan = plan_details(tables_[at]);
        }
        out.push_back(std::move(statement));
      }
      ++at;
    }
    return at;
  }

  static std::vector<std::string> plan_details(const ExplainTable& table) {
    std::vector<std::string> details;
    const TableColumns columns(table);
    if (!columns.position("detail")) return details;
    for (const auto& row : table.rows) details.push_back(columns.cell(row, "detail").value_or(""));
    return details;
  }

  const std::vector<ExplainTable>& tables_;
  ExplainTrace trace_;
  // Positions in place of pointers, because appending a plan can relocate the others.
  std::map<std::string, std::size_t> plan_positions_;
  std::map<std::string, std::uint64_t> kept_steps_;
};

}  // namespace

ExplainTrace build_explain_trace(const std::vector<ExplainTable>& tables) { return TraceBuilder(tables).build(); }

}  // namespace zarn::explain
