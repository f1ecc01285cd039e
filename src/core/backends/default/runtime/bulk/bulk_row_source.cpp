/*
 * Recognises the leading UNWIND of a statement and builds the plan frame that makes its rows
 * readable as a table. detect_bulk_row_source settles the source, the row variable with its
 * aliases, and how many clauses they used up; planners continue from that position. They then pass
 * the source with the columns they read to bulk_write_plan, which binds the rows inside the
 * transaction before the caller's steps run. source_table_sql and bulk_source_op must agree on the
 * table name, since the scripts refer to it as text.
 */
#include "core/backends/default/runtime/bulk/bulk_row_source.h"

#include <memory>
#include <set>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/engine/ir/bind_source_name.h"
#include "types/overload.h"

namespace zarn::runtime::bulk {
namespace {

// Literal rows as a bound table: each row's cell of each column, NULL where
// the row's map lacks the key.
class LiteralRowCells final : public engine::BoundRows {
 public:
  // Cells are laid out in the order of columns_, whatever order the maps were written in. With
  // columns {a, b}, the row {b: 2} becomes [NULL, 2]; keys that no column asks for are dropped.
  LiteralRowCells(std::vector<std::string> columns, const LiteralRows& literal) : columns_(std::move(columns)) {
    cells_.reserve(literal.rows.size());
    for (const auto& row : literal.rows) {
      std::vector<types::StoredCell> cells(columns_.size());
      for (std::size_t c = 0; c < columns_.size(); ++c)
        for (const auto& [key, cell] : row)
          if (key == columns_[c]) cells[c] = cell;
      cells_.push_back(std::move(cells));
    }
  }

  const std::vector<std::string>& columns() const noexcept override { return columns_; }
  std::uint64_t row_count() const noexcept override { return cells_.size(); }
  types::StoredCell cell(std::uint64_t row, std::size_t column) const override {
    // Both indexes are zero-based, unlike the one-based b.rowid that scripts see.
    if (row >= cells_.size() || column >= columns_.size()) throw internal_error("bulk literal row out of range");
    return cells_[row][column];
  }

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<types::StoredCell>> cells_;
};

// BIND('<name>') with a string literal; a malformed BIND is left to the
// ordinary route, which reports it.
std::optional<std::string> bulk_bind_name(const ql::Expression& e) {
  // Only the argument is checked here: exactly one, and a string literal. The function's name is
  // not looked at; the whole expression goes on to bind_source_name.
  const auto* call = std::get_if<ql::FunctionE>(&e.node);
  if (call == nullptr || call->args.size() != 1) return std::nullopt;
  const auto* literal = std::get_if<ql::PrimV>(&call->args.front().node);
  if (literal == nullptr || !std::holds_alternative<std::string>(*literal)) return std::nullopt;
  return engine::ir::bind_source_name(e);
}

// One element that is not a map, one value that is not constant or one repeated key rejects the
// whole list. An empty list is accepted and gives zero rows.
std::optional<LiteralRows> literal_rows_of(const ql::Expression& e) {
  const auto* list = std::get_if<ql::ListV>(&e.node);
  if (list == nullptr) return std::nullopt;
  LiteralRows literal;
  for (const ql::Expression& element : list->elements) {
    const auto* map = std::get_if<ql::MapE>(&element.node);
    if (map == nullptr) return std::nullopt;
    std::vector<std::pair<std::string, types::StoredCell>> row;
    std::set<std::string> keys;
    for (const ql::MapEntry& entry : map->entries) {
      auto cell = constant_cell(entry.value);
      // A repeated key is refused because LiteralRowCells matches cells by key and would let the
      // later one overwrite the earlier.
      if (!cell || !keys.insert(entry.key).second) return std::nullopt;
      row.emplace_back(entry.key, std::move(*cell));
    }
    literal.rows.push_back(std::move(row));
  }
  return literal;
}

std::optional<BulkRowSource> unwind_source(const ql::Expression& e, const ParameterRows* parameter_rows) {
  if (auto name = bulk_bind_name(e)) return BulkRowSource{BoundSourceRows{std::move(*name)}};
  if (const auto* parameter = std::get_if<ql::ParameterE>(&e.node)) {
    // Another parameter than the one offered cannot be read here, so the name must match and not
    // just the kind of expression.
    if (parameter_rows == nullptr || parameter_rows->parameter != parameter->name) return std::nullopt;
    return BulkRowSource{*parameter_rows};
  }
  if (auto literal = literal_rows_of(e)) return BulkRowSource{std::move(*literal)};
  return std::nullopt;
}

// WITH row.a AS x, row.b AS y: plain renames of row keys, nothing else.
bool read_row_aliases(const ql::WithClause& with, RowContext& context) {
  // Filtering, sorting, limiting or deduplicating would change which rows there are or their
  // order, and the scripts rely on the bound rows as they stand.
  if (with.distinct || with.where_ || !with.order_by.empty() || with.skip || with.limit || with.exprs.empty())
    return false;
  // The keys are resolved against a context without aliases. Using the one being filled would fail
  // from the second item on, because row_column_of refuses row.b once any alias exists. WITH row.a
  // AS x, row.b AS y thus yields {x: a, y: b}.
  const RowContext row_only{context.unwind_var, {}};
  for (const ql::Expression& item : with.exprs) {
    const auto* alias = std::get_if<ql::Alias>(&item.node);
    // An alias may not reuse the row variable's name, and a repeated alias is refused by the
    // emplace below. On false the context may be partly filled, so the caller must discard it.
    if (alias == nullptr || alias->name == context.unwind_var) return false;
    auto key = row_column_of(*alias->expr, row_only);
    if (!key || !context.aliases.emplace(alias->name, std::move(*key)).second) return false;
  }
  return true;
}

// A table needs at least one column, even when the script only counts or joins on rowid.
std::vector<std::string> columns_or_dummy(const std::vector<std::string>& columns) {
  return columns.empty() ? std::vector<std::string>{kDummyColumn} : columns;
}

}  // namespace

std::optional<DetectedRowSource> detect_bulk_row_source(const std::vector<ql::Clause>& clauses,
                                                        const ParameterRows* parameter_rows) {
  const auto* unwind = clauses.empty() ? nullptr : std::get_if<ql::UnwindClause>(&clauses.front());
  if (unwind == nullptr) return std::nullopt;
  auto source = unwind_source(unwind->expr, parameter_rows);
  if (!source) return std::nullopt;
  // consumed starts at 1 for the UNWIND and becomes 2 if a WITH of plain renames follows. A WITH
  // of another form rejects the statement, while a different second clause is left for the
  // planner.
  DetectedRowSource detected{std::move(*source), RowContext{unwind->as_var, {}}, 1};
  if (clauses.size() > 1) {
    if (const auto* with = std::get_if<ql::WithClause>(&clauses[1])) {
      if (!read_row_aliases(*with, detected.context)) return std::nullopt;
      detected.consumed = 2;
    }
  }
  return detected;
}

std::string source_table_sql(const BulkRowSource& source) {
  const auto* bound = std::get_if<BoundSourceRows>(&source);
  // Host rows keep their own table name, quoted because it comes from the statement; the other two
  // kinds share one fixed name.
  return "temp." + sql::quote_ident(bound != nullptr ? bound->name : std::string(kBulkRowsTable));
}

engine::Op bulk_source_op(const BulkRowSource& source, const std::vector<std::string>& columns) {
  // The same list names the table's columns and selects the cells, so positions agree. For host
  // rows it is not used, as their step carries only the name.
  const std::vector<std::string> bound_columns = columns_or_dummy(columns);
  return std::visit(
      types::Overload{
          [](const BoundSourceRows& bound) -> engine::Op { return engine::op::EnsureBindSource{bound.name}; },
          [&](const LiteralRows& literal) -> engine::Op {
            // Shared ownership lets the operation keep the cells after the source variant is gone.
            auto rows = std::make_shared<LiteralRowCells>(bound_columns, literal);
            return engine::op::BindRowsSource{kBulkRowsTable, bound_columns, std::move(rows)};
          },
          [&](const ParameterRows& parameter) -> engine::Op {
            return engine::op::BindRowsMaterializedSource{kBulkRowsTable, bound_columns,
                                                          parameter.with_columns(bound_columns)};
          },
      },
      source);
}

engine::StatementPlan bulk_write_plan(const BulkRowSource& source, const std::vector<std::string>& columns,
                                      std::vector<engine::Op> steps) {
  engine::StatementPlan plan;
  // BEGIN IMMEDIATE takes the write lock up front, so the plan does not read first and then fail
  // to upgrade its lock. The steps keep their given order between binding and commit.
  plan.ops.emplace_back(engine::op::BeginImmediate{});
  plan.ops.push_back(bulk_source_op(source, columns));
  for (engine::Op& step : steps) plan.ops.push_back(std::move(step));
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

}  // namespace zarn::runtime::bulk
