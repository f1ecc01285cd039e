/*
 * Resolves names to dictionary ids and binds columns for the Stage 4 writers, and appends their
 * finished SQL as Exec steps. The id lookups share one snapshot, reached through the context, and
 * come in two forms: one throws for a name without an id, the other returns none, and both take a
 * negative id as absent. The column helpers rest on the naming scheme in which a variable n may
 * appear as n__id, n or n__value.
 */
#include "core/backends/default/staged/stage4/stage4_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::staged::stage4 {

namespace stage4_ops_detail {

std::int64_t dictionary_id(const std::map<std::string, std::int64_t>& ids, const std::string& name,
                           std::string_view what) {
  const auto found = ids.find(name);
  if (found == ids.end() || found->second < 0) throw internal_error(fmt::format("missing {} for '{}'", what, name));
  return found->second;
}

const BlockIds& block_ids_of(const Stage4Context& context) {
  if (context.block_ids == nullptr) throw internal_error("Stage4 context without block ids");
  return *context.block_ids;
}

std::optional<std::int64_t> stored_id(const std::map<std::string, std::int64_t>& ids, const std::string& name) {
  const auto found = ids.find(name);
  if (found == ids.end() || found->second < 0) return std::nullopt;
  return found->second;
}

}  // namespace stage4_ops_detail

using namespace stage4_ops_detail;

// Names stay distinct only while callers pass the same counter along. Starting at 0, the row
// entity SET gets __set_entity_winners_0 and __set_entity_win_1 and leaves the counter at 2.
std::string next_temp_name(std::string_view prefix, std::uint64_t& counter) {
  return fmt::format("{}_{}", prefix, counter++);
}

EngineError stage4_shape_error(std::string_view detail) {
  return invalid_query(fmt::format("unsupported Stage4 shape: {}", detail));
}

std::int64_t stage4_key_id_of(const Stage4Context& context, const std::string& key) {
  return dictionary_id(block_ids_of(context).key_ids, key, "key_id");
}

std::int64_t label_id_of(const Stage4Context& context, const std::string& label) {
  return dictionary_id(block_ids_of(context).label_ids, label, "label_id");
}

std::int64_t edge_type_id_of(const Stage4Context& context, const std::string& type) {
  return dictionary_id(block_ids_of(context).edge_type_ids, type, "edge_type_id");
}

std::optional<std::int64_t> stored_key_id(const Stage4Context& context, const std::string& key) {
  return stored_id(block_ids_of(context).key_ids, key);
}

std::optional<std::int64_t> stored_label_id(const Stage4Context& context, const std::string& label) {
  return stored_id(block_ids_of(context).label_ids, label);
}

bool schema_has_column(const BindsSchema& schema, std::string_view column) {
  return std::any_of(schema.columns.begin(), schema.columns.end(),
                     [column](const BindsColumn& c) { return c.name == column; });
}

void require_bind_column(const BindsSchema& schema, std::string_view column) {
  if (column == "__rn" || schema_has_column(schema, column)) return;
  throw internal_error(
      fmt::format("bind column '{}' missing from Stage3 schema (did Stage2 include it in bind_vars?)", column));
}

std::string id_column_of(std::string_view variable) { return fmt::format("{}__id", variable); }

std::string bound_node_id_sql(const BindsSchema& schema, const std::string& name, std::string_view alias) {
  const std::string id_column = id_column_of(name);
  std::optional<std::string> value_column;
  for (const std::string& column : {name, name + "__value"}) {
    // The first match is kept, so the bare name is preferred to the __value column.
    if (!value_column && schema_has_column(schema, column)) value_column = column;
  }
  const bool has_id = schema_has_column(schema, id_column);
  // This call is sure to throw, since the column was just found missing; past it, at least one of
  // the two sources exists.
  if (!has_id && !value_column) require_bind_column(schema, id_column);
  const std::string id_sql = fmt::format("{}.{}", alias, sql::quote_ident(id_column));
  if (!value_column) return id_sql;
  const std::string from_value = sql::entity_id_sql(fmt::format("{}.{}", alias, sql::quote_ident(*value_column)));
  if (!has_id) return from_value;
  // With both n__id and n in the schema, the id column is used where it is set, and a row where it
  // is NULL falls back to the entity held in n.
  return fmt::format("COALESCE({}, {})", id_sql, from_value);
}

std::optional<std::string> single_node_alias(const BindsSchema& schema) {
  std::optional<std::string> found;
  for (const auto& [name, kind] : schema.kinds) {
    if (kind != BindsKind::Node) continue;
    // A second node ends the search, so none means either no node or several.
    if (found) return std::nullopt;
    found = name;
  }
  return found;
}

void push_sql(Steps& steps, std::string sql) {
  // Empty text counts as blank too. The lambda takes unsigned char because isspace is undefined
  // for negative char values, which UTF-8 bytes can be.
  if (std::all_of(sql.begin(), sql.end(), [](unsigned char c) { return std::isspace(c) != 0; })) return;
  steps.emplace_back(engine::op::Exec{std::move(sql)});
}

}  // namespace zarn::staged::stage4
