#include "core/backends/default/staged/row_fields_after_writes.h"

#include <algorithm>
#include <variant>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/unwind_expr_sql.h"

namespace zarn::staged {

namespace row_fields_after_writes_detail {

bool has_column(const BindsSchema& schema, const std::string& name) {
  return std::any_of(schema.columns.begin(), schema.columns.end(),
                     [&name](const BindsColumn& column) { return column.name == name; });
}

std::string column_sql(std::string_view row, const std::string& name) {
  return std::string(row) + "." + sql::requote_ident(name);
}

}  // namespace row_fields_after_writes_detail

bool writes_row_entity_properties(const engine::ir::HybridPlan& plan) {
  using namespace engine::ir;
  return std::any_of(plan.writes.begin(), plan.writes.end(), [](const WriteOp& write) {
    if (const auto* merge = std::get_if<MergeWrite>(&write)) return !merge->on_create.empty() || !merge->on_match.empty();
    return std::holds_alternative<SetWrite>(write) || std::holds_alternative<RemoveWrite>(write);
  });
}

bool row_may_hold_entities(const std::unordered_map<std::string, std::string>& bind_sources,
                           const std::string& alias) {
  return !bind_sources.contains(alias);
}

std::string row_field_after_writes_sql(const BindsSchema& schema, std::string_view row, const std::string& alias,
                                       const std::string& field, const BlockIds* block_ids) {
  using namespace row_fields_after_writes_detail;
  const std::string value = alias + "__value";
  const std::string own = alias + "__" + field;
  if (!field_has_own_column(field) || !has_column(schema, value) || !has_column(schema, own)) return {};
  return row_value_field_sql(column_sql(row, value), field, block_ids);
}

}  // namespace zarn::staged
