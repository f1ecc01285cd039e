/*
 * Divides the binding of a statement's parameters in two: everything but the list behind a leading
 * UNWIND is bound first, and that list is set aside as a RowParameter. The caller can later put
 * the rows back into the clause as an expression, or read them as a table, either by key lookup in
 * a list of maps or through a column mapping over a row batch. Both readings rely on the shape
 * check made before the RowParameter is created, and the shared parameters it holds keep its value
 * pointer valid.
 */
#include "core/params/row_parameter.h"

#include <algorithm>

#include "core/bind/bound_cells.h"

namespace zarn {
namespace {

// Null, a boolean, a number, a text, or a non-empty list of integers only or
// of floats only: values a row cell stores exactly as the ordinary route
// stores them (lists of texts or booleans are stored in another form there).
bool row_cell_plain(const ParamValue& value) {
  if (const auto* items = std::get_if<std::vector<ParamValue>>(&value.data)) {
    if (items->empty()) return false;
    // Comparing variant indexes demands one kind throughout: [1, 2] passes, while [1, 2.0] fails
    // because its second item has another index.
    const std::size_t kind = items->front().data.index();
    const bool numeric = std::holds_alternative<std::int64_t>(items->front().data) ||
                         std::holds_alternative<double>(items->front().data);
    return numeric && std::all_of(items->begin(), items->end(),
                                  [&](const ParamValue& item) { return item.data.index() == kind; });
  }
  // Relies on the order of the variant's alternatives: the scalar kinds must stay at indexes 0 to
  // 4.
  return value.data.index() <= 4;
}

// An empty list passes, as does an empty map inside it, because all_of holds over nothing; a null
// batch pointer does not. An absent batch cell is accepted since it reads as NULL.
bool rows_plain(const ParamValue& value) {
  if (const auto* items = std::get_if<std::vector<ParamValue>>(&value.data)) {
    return std::all_of(items->begin(), items->end(), [](const ParamValue& item) {
      const auto* map = std::get_if<ParamMap>(&item.data);
      return map != nullptr && std::all_of(map->begin(), map->end(), [](const ParamMember& member) {
               return row_cell_plain(member.second);
             });
    });
  }
  if (const auto* batch = std::get_if<std::shared_ptr<const RowBatch>>(&value.data)) {
    return *batch && std::all_of((*batch)->rows.begin(), (*batch)->rows.end(), [](const auto& row) {
             return std::all_of(row.begin(), row.end(), [](const std::optional<ParamValue>& cell) {
               return !cell || row_cell_plain(*cell);
             });
           });
  }
  return false;
}

ql::UnwindClause* leading_unwind(engine::EngineStatement& statement) {
  auto* query = std::get_if<ql::QueryStatement>(&statement);
  if (query == nullptr || query->clauses.empty()) return nullptr;
  return std::get_if<ql::UnwindClause>(&query->clauses.front());
}

// The binary search needs the map's members sorted by key.
const ParamValue* member_value(const ParamMap& map, const std::string& key) {
  const auto found = std::lower_bound(map.begin(), map.end(), key,
                                      [](const ParamMember& member, const std::string& k) { return member.first < k; });
  return found != map.end() && found->first == key ? &found->second : nullptr;
}

}  // namespace

std::shared_ptr<const RowParameter> bind_all_but_row_parameter(engine::EngineStatement& statement,
                                                               const SharedQueryParams& params) {
  static const QueryParams kNoParams;
  ql::UnwindClause* unwind = leading_unwind(statement);
  const auto* parameter = unwind != nullptr ? std::get_if<ql::ParameterE>(&unwind->expr.node) : nullptr;
  const ParamValue* value = parameter != nullptr && params ? query_params_get(*params, parameter->name) : nullptr;
  if (value == nullptr || !rows_plain(*value)) {
    check_statement_params(statement, params ? *params : kNoParams);
    return nullptr;
  }
  // The name is copied here because the expression that holds it is moved away next.
  auto rows = std::make_shared<RowParameter>(RowParameter{parameter->name, params, value});
  // An empty expression stands in for the parameter during the check, so the check does not meet
  // the parameter and the rows stay unbound.
  ql::Expression held = std::move(unwind->expr);
  unwind->expr = ql::Expression();
  check_statement_params(statement, *params);
  // Looked up again so that nothing depends on the clause keeping its address through the call.
  unwind = leading_unwind(statement);
  unwind->expr = std::move(held);
  return rows;
}

void bind_row_parameter(engine::EngineStatement& statement, const RowParameter& rows) {
  if (ql::UnwindClause* unwind = leading_unwind(statement)) unwind->expr = param_value_to_expr(*rows.value);
}

engine::SharedBoundRows row_parameter_rows(const RowParameter& rows, const std::vector<std::string>& columns) {
  if (const auto* batch = std::get_if<std::shared_ptr<const RowBatch>>(&rows.value->data)) {
    // Gives each requested column its position in the batch: with batch columns a, b and a request
    // for b, c the map is 1, nullopt.
    std::vector<std::optional<std::size_t>> column_map;
    for (const std::string& column : columns) {
      const auto& names = (*batch)->columns;
      const auto found = std::find(names.begin(), names.end(), column);
      column_map.push_back(found == names.end() ? std::nullopt
                                                : std::optional<std::size_t>(found - names.begin()));
    }
    return std::make_shared<bind::BatchRows>(columns, *batch, std::move(column_map));
  }
  // The cells refer to values inside the parameter's maps, so rows.params is handed over with them
  // to keep those maps alive.
  std::vector<bind::ParamRows::Row> cells;
  for (const ParamValue& item : std::get<std::vector<ParamValue>>(rows.value->data)) {
    const auto& map = std::get<ParamMap>(item.data);
    bind::ParamRows::Row row;
    row.reserve(columns.size());
    for (const std::string& column : columns) row.push_back(member_value(map, column));
    cells.push_back(std::move(row));
  }
  return std::make_shared<bind::ParamRows>(columns, rows.params, std::move(cells));
}

}  // namespace zarn
