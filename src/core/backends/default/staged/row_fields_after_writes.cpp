#include "core/backends/default/staged/row_fields_after_writes.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/sql/entity_json.h"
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

// The objects the graph has now for the held entities of the JSON array
// of keys `keys` (held_entity_keys), as a JSON object of their texts by
// key; one no longer in the graph has no entry.
std::string held_entities_now_sql(std::string_view keys) {
  const std::string id = "CAST(substr(k.value, 2) AS INTEGER)";
  return fmt::format(
      "(SELECT json_group_object(h.key, h.obj) FROM (\n"
      "  SELECT k.value AS key, (CASE WHEN substr(k.value, 1, 1) = 'n'\n"
      "    THEN (CASE WHEN EXISTS (SELECT 1 FROM node n WHERE n.id = {1}) THEN {2} END)\n"
      "    ELSE {3} END) AS obj\n"
      "  FROM json_each({0}) AS k) AS h WHERE h.obj IS NOT NULL)",
      keys, id, sql::node_json_by_id_sql(id), sql::edge_json_by_id_sql(id));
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

std::string row_value_after_writes_sql(std::string_view value, bool nested_paths) {
  using namespace row_fields_after_writes_detail;
  // One walk finds the held entities, one lookup each reads them, one walk
  // puts them in; a value holding none costs a scan of its bytes.
  const std::string flag = nested_paths ? "1" : "0";
  return fmt::format(
      "(SELECT zarn_held_entities_now(__zarn_held.v, {1}, {2}) FROM (SELECT ({0}) AS v) AS __zarn_held)", value, flag,
      held_entities_now_sql(fmt::format("zarn_held_entity_keys(__zarn_held.v, {})", flag)));
}

std::string projected_after_writes_sql(const engine::ir::HybridPlan& plan, std::string value) {
  if (!writes_row_entity_properties(plan)) return value;
  return row_value_after_writes_sql(value, plan.values_may_hold_paths);
}

}  // namespace zarn::staged
