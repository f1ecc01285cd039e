/*
 * Plans a UNION as a sequence of steps that collects the rows of all branches in one temporary
 * table and then selects from it. plan_union_steps first checks column names and modes, then plans
 * each branch and splits its steps into a prelude and a result SELECT. The preludes and inserts
 * are emitted branch by branch, with a cleanup step between branches, inside a single transaction.
 * The branch and row numbers stored with each row let the final SELECT restore the order and, for
 * UNION, pick which duplicate stays.
 */
#include "core/backends/default/runtime/union_query.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "base/engine_error.h"
#include "core/backends/default/runtime/plan_wrappers.h"
#include "core/backends/default/runtime/query_planner.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/engine/ir/column_text.h"

namespace zarn::runtime {

namespace union_query_detail {

namespace op = engine::op;

// The steps share these names: the inserts fill the table and both order columns, the final SELECT
// reads them, and the cleanup between branches must spare the table.
constexpr std::string_view kUnionTable = "__union_rows";
constexpr std::string_view kBranchOrd = "__branch_ord";
constexpr std::string_view kRowOrd = "__row_ord";
constexpr std::string_view kDistinctRn = "__distinct_rn";

// What a branch contributes: the steps before its result SELECT (without
// transaction steps), the SELECT and its column flags.
struct BranchPlan {
  std::vector<engine::Op> prelude;
  std::string select_sql;
  std::vector<std::uint8_t> column_flags;
};

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + sql::quote_ident(name);
  return out;
}

// ["a", "b"]
std::string rendered_columns(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}\"{}\"", i > 0 ? ", " : "", names[i]);
  return out + "]";
}

bool is_writing_clause(const ql::Clause& clause) {
  switch (ql::clause_kind(clause)) {
    case ql::ClauseKind::Create:
    case ql::ClauseKind::Merge:
    case ql::ClauseKind::Set:
    case ql::ClauseKind::Delete:
    case ql::ClauseKind::DetachDelete: return true;
    default: return false;
  }
}

// What the refusal of a step after the result names: the step's kind, never
// its SQL (which may hold the values a query was given).
std::string step_text(const engine::Op& step) {
  if (std::holds_alternative<op::Exec>(step)) return "Exec";
  if (const auto* insert = std::get_if<op::InsertSelect>(&step)) return fmt::format("InsertSelect({})", insert->into.name);
  return fmt::format("step kind {}", step.index());
}

// Takes the steps by value because their SQL and flags are moved into the result. Exactly one
// YieldSelect must be present, and apart from transaction steps it must be the last step.
BranchPlan split_branch_steps(std::vector<engine::Op> steps) {
  BranchPlan branch;
  bool yielded = false;
  for (engine::Op& step : steps) {
    // The union opens and commits its own transaction, and SQLite does not allow a BEGIN inside
    // another one.
    if (std::holds_alternative<op::BeginDeferred>(step) || std::holds_alternative<op::BeginImmediate>(step) ||
        std::holds_alternative<op::Commit>(step))
      continue;
    if (auto* yield = std::get_if<op::YieldSelect>(&step)) {
      if (yielded) throw invalid_query("UNION branch produced multiple result streams");
      branch.select_sql = std::move(yield->select_sql);
      branch.column_flags = std::move(yield->column_flags);
      yielded = true;
      continue;
    }
    // The branch's SELECT is run as part of an insert after the prelude, so a BranchPlan has no
    // place for a step that follows it.
    if (yielded) throw invalid_query("UNION branch has non-transaction operation after RETURN: " + step_text(step));
    branch.prelude.push_back(std::move(step));
  }
  if (!yielded) throw invalid_query("UNION branch must produce a RETURN result");
  return branch;
}

// A flag survives only where every branch agrees; a missing one counts as plain.
std::vector<std::uint8_t> merged_column_flags(const std::vector<BranchPlan>& branches, std::size_t columns) {
  const auto flag = [](const BranchPlan& branch, std::size_t i) -> std::uint8_t {
    return i < branch.column_flags.size() ? branch.column_flags[i] : engine::kColumnPlain;
  };
  std::vector<std::uint8_t> merged(columns, engine::kColumnPlain);
  for (std::size_t i = 0; i < columns; ++i) {
    merged[i] = flag(branches.front(), i);
    // Once an entry is reset to plain it stays plain, since any later mismatch writes plain again.
    for (const BranchPlan& branch : branches)
      if (flag(branch, i) != merged[i]) merged[i] = engine::kColumnPlain;
  }
  return merged;
}

// Checks the columns and modes of all branches; true for UNION (distinct).
bool check_union_shape(const ql::UnionStatement& statement, std::vector<std::string>& columns) {
  if (statement.parts.empty()) throw invalid_query("UNION query must contain at least two branches");
  columns = union_branch_columns(statement.first);
  // The names become columns of one table, where each may occur only once. Checking the first
  // branch is enough, because the others must have the same list.
  std::set<std::string> seen;
  for (const std::string& name : columns) {
    if (!seen.insert(name).second) throw invalid_query(fmt::format("UNION result contains duplicate column '{}'", name));
  }
  for (const ql::UnionPart& part : statement.parts) {
    const std::vector<std::string> other = union_branch_columns(part.clauses);
    // The comparison includes order: a, b against b, a is refused, because the inserts match
    // columns by position.
    if (other != columns) {
      throw invalid_query(fmt::format("DifferentColumnsInUnion: expected columns {}, got {}",
                                      rendered_columns(columns), rendered_columns(other)));
    }
  }
  const auto all = [](const ql::UnionPart& part) { return part.all; };
  const bool any_all = std::any_of(statement.parts.begin(), statement.parts.end(), all);
  const bool every_all = std::all_of(statement.parts.begin(), statement.parts.end(), all);
  if (any_all && !every_all) throw invalid_query("mixed UNION and UNION ALL is not supported yet");
  // Here the parts are either all UNION ALL or all plain UNION, so the absence of ALL means
  // distinct.
  return !any_all;
}

BranchPlan plan_branch(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  // Checked before planning, so a writing branch gets this message and not an error from the query
  // planner.
  if (std::any_of(clauses.begin(), clauses.end(), is_writing_clause))
    throw invalid_query("UNION branches with writes are not supported yet");
  return split_branch_steps(plan_query_steps(db, clauses));
}

// Branches are planned before any of them runs, so they may number their
// temporary tables alike: each branch after the first starts without the
// tables of the one before (the union table stays).
engine::Op drop_branch_tables_step() {
  // The work sits in a callback because the tables to drop exist only once the previous branch has
  // run.
  return op::CallbackFn{[](sqlite3* connection) {
    std::vector<std::string_view> prefixes;
    for (std::string_view prefix : kTempObjectPrefixes)
      if (!kUnionTable.starts_with(prefix)) prefixes.push_back(prefix);
    drop_temp_objects_with_prefixes(connection, prefixes);
  }};
}

// For index 1 and column a, the statement inserts 1, a running row number and the branch's
// columns. `__branch.*` is matched to the column list by position, so the SELECT must yield
// exactly the listed columns. Its terminator is stripped because a semicolon inside the
// parentheses would be a syntax error.
std::string insert_branch_sql(std::size_t index, const std::string& columns, std::string_view select_sql) {
  return fmt::format(
      "\nINSERT INTO {0} ({1}, {2}, {3})\nSELECT\n  {4} AS {1},\n  ROW_NUMBER() OVER () AS {2},\n  __branch.*\n"
      "FROM (\n{5}\n) AS __branch;\n",
      sql::quote_ident(kUnionTable), sql::quote_ident(kBranchOrd), sql::quote_ident(kRowOrd), columns, index,
      strip_sql_terminator(select_sql));
}

// UNION keeps the first row of each group of rows DISTINCT takes as one: the
// rows are grouped by the key DISTINCT and grouping use (lists and maps equal
// element by element, whatever form carries them).
std::string result_sql(const std::vector<std::string>& names, bool distinct) {
  const std::string columns = quoted_list(names);
  const std::string table = sql::quote_ident(kUnionTable);
  const std::string branch = sql::quote_ident(kBranchOrd);
  const std::string row = sql::quote_ident(kRowOrd);
  if (!distinct) return fmt::format("SELECT {} FROM {} ORDER BY {}, {};", columns, table, branch, row);
  std::string keys;
  // Grouping on the raw columns would compare the stored forms of the values, so each name is
  // wrapped in its equality key first.
  for (const std::string& name : names) keys += (keys.empty() ? "" : ", ") + sql::equality_key_sql(sql::quote_ident(name));
  const std::string window = sql::quote_ident(kDistinctRn);
  // With rows 1, 2 in branch 0 and 2, 3 in branch 1, both 2s share a partition. The one from
  // branch 0 sorts first and gets number 1, the other gets 2 and is filtered out, which leaves 1,
  // 2, 3.
  return fmt::format(
      "\nWITH __dedup AS (\n  SELECT\n    *,\n    ROW_NUMBER() OVER (\n      PARTITION BY {5}\n      ORDER BY {1}, {2}\n"
      "    ) AS {3}\n  FROM {4}\n)\nSELECT {0}\nFROM __dedup\nWHERE {3} = 1\nORDER BY {1}, {2};\n",
      columns, branch, row, window, table, keys);
}

}  // namespace union_query_detail

// Returns a view into the caller's text, which must stay alive as long as the result is used.
// Space is trimmed again after each semicolon, so `SELECT 1; ;` ends as `SELECT 1`. Text of only
// white space and semicolons gives an empty view.
std::string_view strip_sql_terminator(std::string_view sql) noexcept {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto trim = [&](std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  };
  sql = trim(sql);
  while (sql.ends_with(';')) sql = trim(sql.substr(0, sql.size() - 1));
  return sql;
}

std::vector<std::string> union_branch_columns(const std::vector<ql::Clause>& clauses) {
  for (auto clause = clauses.rbegin(); clause != clauses.rend(); ++clause) {
    const auto* ret = std::get_if<ql::ReturnClause>(&*clause);
    if (ret == nullptr) continue;
    std::vector<std::string> names;
    for (const ql::Expression& item : ret->exprs) {
      if (const auto* alias = std::get_if<ql::Alias>(&item.node)) names.push_back(alias->name);
      else if (const auto* var = std::get_if<ql::VarE>(&item.node)) names.push_back(var->name);
      else names.push_back(engine::ir::item_column_text(item));
    }
    return names;
  }
  throw invalid_query("UNION branch must end with RETURN");
}

std::vector<engine::Op> plan_union_steps(const backend::Store& db, const ql::UnionStatement& statement) {
  using namespace union_query_detail;
  std::vector<std::string> columns;
  const bool distinct = check_union_shape(statement, columns);

  std::vector<BranchPlan> branches;
  // All branches are planned before a step is emitted, so an error in a later branch surfaces
  // before anything has run.
  branches.push_back(plan_branch(db, statement.first));
  for (const ql::UnionPart& part : statement.parts) branches.push_back(plan_branch(db, part.clauses));

  const std::string column_list = quoted_list(columns);
  std::string definitions = fmt::format("{} INTEGER, {} INTEGER", sql::quote_ident(kBranchOrd), sql::quote_ident(kRowOrd));
  // The columns get no declared type, so SQLite applies no conversion on insert: the integer 1 and
  // the text '1' stay different values.
  for (const std::string& column : columns) definitions += ", " + sql::quote_ident(column);

  std::vector<engine::Op> steps;
  steps.emplace_back(engine::op::BeginDeferred{});
  // The DELETE clears rows in case a table of that name is already there.
  steps.emplace_back(engine::op::Exec{fmt::format("CREATE TEMP TABLE IF NOT EXISTS {0} ({1});\nDELETE FROM {0};",
                                          sql::quote_ident(kUnionTable), definitions)});
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (i > 0) steps.push_back(drop_branch_tables_step());
    for (engine::Op& step : branches[i].prelude) steps.push_back(std::move(step));
    steps.emplace_back(engine::op::Exec{insert_branch_sql(i, column_list, branches[i].select_sql)});
  }
  // The result is yielded before the Commit, so its rows are read inside the same transaction that
  // filled the table.
  steps.emplace_back(engine::op::YieldSelect{result_sql(columns, distinct), merged_column_flags(branches, columns.size())});
  steps.emplace_back(engine::op::Commit{});
  return steps;
}

}  // namespace zarn::runtime
