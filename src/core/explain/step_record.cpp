/*
 * Describes engine steps in words and classifies SQL statements by their first keyword, without
 * running anything. A step's title, source and note come from its type, table name or SQL text,
 * and the record adds its place in the plan. The trace builder later filters on some of these
 * titles and kinds, so their wording is part of the behaviour and not just display.
 */
#include "core/explain/step_record.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/engine/sql_batch.h"
#include "types/overload.h"

namespace zarn::explain {
namespace {

namespace op = engine::op;

constexpr std::string_view kStandaloneOnly = "Standalone execution only";

struct TitleAndNote {
  std::string title;
  std::string source;
  std::optional<std::string> note;
};

// Counts with the same splitter that explain_collect_step uses, so for a batch step the number
// equals its statement rows.
std::string batch_note(std::string_view sql) {
  return fmt::format("{} statement(s) in batch", engine::split_sql_batch(sql).size());
}

std::string rewrite_note(std::string_view sql) {
  return batch_note(sql) + "; standalone execution disables FK checks temporarily";
}

// Selects the wording by name alone: a table starting with "__binds_" is titled as a bind table,
// any other as a temp table.
bool is_binds_table(std::string_view name) { return name.starts_with("__binds_"); }

// There is no catch-all handler, so a new alternative of Op does not compile until it is described
// here. The row count matters just to the two steps that bind a row source.
TitleAndNote describe_step(const engine::Op& step, std::uint64_t bound_rows) {
  return std::visit(
      types::Overload{
          [](const op::BeginDeferred&) -> TitleAndNote {
            return {"Begin read transaction", "Op::BeginDeferred", std::string(kStandaloneOnly)};
          },
          [](const op::BeginImmediate&) -> TitleAndNote {
            return {"Begin transaction", "Op::BeginImmediate", std::string(kStandaloneOnly)};
          },
          [](const op::Commit&) -> TitleAndNote {
            return {"Commit transaction", "Op::Commit", std::string(kStandaloneOnly)};
          },
          [](const op::CreateOrTruncateBind& s) -> TitleAndNote {
            return {is_binds_table(s.table.name) ? "Prepare bind table" : "Prepare temp table",
                    "Op::CreateOrTruncateBind", "Create/truncate " + s.table.name};
          },
          [](const op::InsertSelect& s) -> TitleAndNote {
            return {is_binds_table(s.into.name) ? "Populate bind rows" : "Insert SELECT results", "Op::InsertSelect",
                    "Insert rows into " + s.into.name};
          },
          [](const op::Exec& s) -> TitleAndNote {
            return {std::string(exec_step_title(s.sql)), "Op::Exec", batch_note(s.sql)};
          },
          [](const op::WholeGraphClear& s) -> TitleAndNote {
            return {"Whole graph clear", "Op::WholeGraphClear", rewrite_note(s.sql)};
          },
          [](const op::StandaloneGraphRewrite& s) -> TitleAndNote {
            return {"Standalone graph rewrite", "Op::StandaloneGraphRewrite", rewrite_note(s.sql)};
          },
          [](const op::MigrateDatabase&) -> TitleAndNote {
            return {"Migrate database", "Op::MigrateDatabase", "Explicit schema migration"};
          },
          [](const op::VacuumDatabase&) -> TitleAndNote {
            return {"Vacuum database", "Op::VacuumDatabase",
                    "Explicit SQLite file compaction; runs outside transactions"};
          },
          [](const op::YieldSelect&) -> TitleAndNote {
            return {"Return result", "Op::YieldSelect", "Final projected SELECT"};
          },
          [](const op::CallbackFn&) -> TitleAndNote {
            return {std::string(kCallbackStepTitle), "Op::CallbackFn",
                    "Runtime callback executed inside explain savepoint"};
          },
          [](const op::CallbackFnStandaloneTx&) -> TitleAndNote {
            // The added word makes this title differ from the plain callback title, so the trace
            // builder's comparison does not match it; such a step drops out there for having no
            // statements.
            return {fmt::format("Standalone {}", kCallbackStepTitle), "Op::CallbackFnStandaloneTx",
                    "Runtime callback executed only for standalone write transactions"};
          },
          [&](const op::BindRowsSource& s) -> TitleAndNote {
            return {"Bind row source", "Op::BindRowsSource",
                    fmt::format("Bind temp row source {} ({} cols, {} rows)", s.name, s.columns.size(), bound_rows)};
          },
          [&](const op::BindRowsMaterializedSource& s) -> TitleAndNote {
            return {"Bind materialized row source", "Op::BindRowsMaterializedSource",
                    fmt::format("Bind materialized temp row source {} ({} cols, {} rows)", s.name, s.columns.size(),
                                bound_rows)};
          },
          [](const op::EnsureBindSource& s) -> TitleAndNote {
            return {"Ensure bind source", "Op::EnsureBindSource", fmt::format("Ensure BIND('{}') exists", s.name)};
          },
      },
      step);
}

bool batch_contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Changes only A to Z, independent of locale, and keeps the length, so an offset found in the
// result is valid in the input too.
std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

ExplainStepRecord explain_step_record(std::uint64_t plan_id, std::uint32_t step_index, const engine::Op& op,
                                      std::uint64_t bound_rows) {
  TitleAndNote described = describe_step(op, bound_rows);
  // The step index is stored twice, first counted from 1 and then from 0: index 0 gives 1 and 0.
  // The values are positional, so their order must follow the fields of the record.
  return ExplainStepRecord{"runtime",        std::move(described.title), std::move(described.source),
                           std::move(described.note), plan_id,           step_index + 1,
                           step_index};
}

// Gives the number shown in a bind step's note, and 0 whenever no count can be found.
std::uint64_t bound_source_row_count(const SharedQueryParams& params, const engine::Op& op) {
  // Both pointers refer into the step, which avoids copying the rows; they stay null for a step
  // that binds no row source.
  const std::string* name = nullptr;
  const engine::SharedBoundRows* rows = nullptr;
  if (const auto* bind = std::get_if<op::BindRowsSource>(&op)) name = &bind->name, rows = &bind->rows;
  if (const auto* bind = std::get_if<op::BindRowsMaterializedSource>(&op)) name = &bind->name, rows = &bind->rows;
  // A step with its backing counts the rows it binds; otherwise they come
  // from the parameter the source names.
  if (rows != nullptr && *rows != nullptr) return (*rows)->row_count();
  // Ends the search for steps of other types and for calls without parameters.
  if (name == nullptr || params == nullptr) return 0;
  const ParamValue* value = query_params_get(*params, *name);
  if (value == nullptr) return 0;
  // A batch counts its rows and a list its elements, so a list of three values gives 3. A null
  // batch pointer gives 0, as does a parameter of any other type.
  if (const auto* batch = std::get_if<std::shared_ptr<const RowBatch>>(&value->data))
    return *batch ? (*batch)->rows.size() : 0;
  if (const auto* list = std::get_if<std::vector<ParamValue>>(&value->data)) return list->size();
  return 0;
}

// Titles a whole batch by the first rule whose text occurs anywhere in it. Longer needles must
// stand before the shorter ones they contain: "CREATE TEMP TABLE __new_rel_1" also contains the
// needles for node ids and for plain temp tables, and is titled "Allocate relationship ids" only
// because that rule is tried first.
std::string_view exec_step_title(std::string_view batch) {
  struct Rule {
    std::string_view needle;
    std::string_view also;  // a second needle that must occur too, when set
    std::string_view title;
  };
  // First match wins: a batch that creates node rows also resolves label
  // groups, and is titled by the rows it creates. Row inserts match on the
  // table alone, whichever columns the writer names.
  static constexpr std::array<Rule, 11> kRules{{
      {"insert into node(", {}, "Create node rows"},
      {"insert into edge(", {}, "Create relationship rows"},
      {"insert or ignore into label_group", {}, "Resolve node label groups"},
      {"insert or replace into node_property", {}, "Write node properties"},
      {"insert or replace into edge_property", {}, "Write relationship properties"},
      {"update __binds_", "__id", "Backfill created ids into binds"},
      {"create temp table __new_rel_", {}, "Allocate relationship ids"},
      {"create temp table __new_", {}, "Allocate node ids"},
      {"drop table if exists", {}, "Drop temp table"},
      {"create temp table", {}, "Create temp table"},
      {"", {}, "Execute SQL batch"},
  }};
  // The needles are in lower case, so the batch must be too. Spacing is compared exactly.
  const std::string lower = ascii_lowercase(batch);
  for (const Rule& rule : kRules) {
    // An empty needle is found in every text, so the last rule matches whatever the earlier ones
    // leave, an empty batch included.
    const bool matches = batch_contains(lower, rule.needle) && (rule.also.empty() || batch_contains(lower, rule.also));
    if (matches) return rule.title;
  }
  return kRules.back().title;
}

// Produces the kind shown in a statement row. An INSERT gives "EXEC-INSERT", and text without a
// leading keyword gives "EXEC-SQL".
std::string statement_kind(std::string_view sql) {
  const std::string keyword = engine::leading_sql_keyword(sql);
  // Only a leading SELECT stays bare; a query opening with WITH would become "EXEC-WITH", which is
  // why the result query is given its kind explicitly.
  if (keyword == "SELECT") return keyword;
  if (keyword.empty()) return "EXEC-SQL";
  // The trace builder drops statements of this kind as setup, so a keyword added here also
  // disappears from traces.
  if (keyword == "CREATE" || keyword == "DROP" || keyword == "ALTER") return "EXEC-DDL";
  // INSERT, UPDATE, DELETE, WITH, PRAGMA and any other word alike.
  return "EXEC-" + keyword;
}

}  // namespace zarn::explain
