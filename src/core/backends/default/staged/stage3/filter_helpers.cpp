/*
 * Supplies the SQL fragments and lookups that Stage 3 filters share. Names become ids from the
 * block's snapshot while planning, so the SQL carries literals. Where a query needs names back
 * from ids, the fragment reads a temporary copy of the dictionary instead. Such a fragment works
 * only if the copy is filled first, which is why the finished steps are searched for the copies'
 * names and the matching fill steps are returned to run ahead of them.
 */
#include "core/backends/default/staged/stage3/filter_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <variant>

#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/label_group_filter.h"

namespace zarn::staged {

namespace filter_helpers_detail {

std::int64_t snapshot_id(const std::map<std::string, std::int64_t>* ids, std::string_view name) {
  // A block without a snapshot and a name the snapshot lacks give the same missing id, so callers
  // need not tell them apart.
  if (ids == nullptr) return backend::catalog::kMissingId;
  const auto found = ids->find(std::string(name));
  return found == ids->end() ? backend::catalog::kMissingId : found->second;
}

// Creates (or empties) the name table and copies `source` ("id, name FROM
// ...") into it when the step runs.
void push_name_table_steps(std::vector<engine::Op>& steps, std::string_view name, std::string_view source) {
  const std::string table = sql::requote_ident(std::string(name));
  // The table can survive an earlier run on the same connection, so it is emptied as well as
  // created; old rows would otherwise clash with the new ones on the primary key.
  steps.push_back(engine::op::Exec{"\nCREATE TEMP TABLE IF NOT EXISTS " + table +
                                   "(\n  id INTEGER PRIMARY KEY,\n  name TEXT NOT NULL\n);\nDELETE FROM " + table +
                                   ";\n"});
  const std::string fill = fmt::format("INSERT INTO {}(id, name)\n                   SELECT {}", table, source);
  // The copy reads a dictionary table, which the guard refuses in Exec text, so it runs as a
  // callback. The text is captured by value because the step runs after this function has
  // returned.
  steps.push_back(engine::op::CallbackFn{[fill](sqlite3* db) { sqlite::exec_batch(db, fill.c_str()); }});
}

}  // namespace filter_helpers_detail

std::int64_t cached_key_id(const Stage3Context& context, std::string_view key) {
  return filter_helpers_detail::snapshot_id(context.block_ids ? &context.block_ids->key_ids : nullptr, key);
}

std::int64_t cached_label_id(const Stage3Context& context, std::string_view label) {
  return cached_label_id(context.block_ids, label);
}

std::int64_t cached_label_id(const BlockIds* block_ids, std::string_view label) {
  return filter_helpers_detail::snapshot_id(block_ids ? &block_ids->label_ids : nullptr, label);
}

std::int64_t cached_edge_type_id(const Stage3Context& context, std::string_view type) {
  return filter_helpers_detail::snapshot_id(context.block_ids ? &context.block_ids->edge_type_ids : nullptr, type);
}

std::string node_has_label_sql(std::string_view node_id, std::int64_t label_id) {
  // A negative id means the label is not known, so no node can carry it: the test is false without
  // touching the node table, yet still NULL for a NULL node.
  if (label_id < 0) return fmt::format("(CASE WHEN ({}) IS NULL THEN NULL ELSE X'00' END)", node_id);
  return fmt::format(
      "(CASE WHEN ({0}) IS NULL THEN NULL WHEN EXISTS (SELECT 1 FROM node n_lbl WHERE n_lbl.id = ({0}) AND "
      "n_lbl.label_group_id IN ({1})) THEN X'01' ELSE X'00' END)",
      node_id, label_group_filter_sql({label_id}));
}

std::string cached_key_id_sql(const Stage3Context& context, std::string_view key) {
  return std::to_string(cached_key_id(context, key));
}

ColumnSqlMap binds_row_columns(const BindsSchema& schema) {
  ColumnSqlMap columns;
  // Keys are the bare column names and values the quoted ones behind "b.", so the SQL using this
  // map must alias the binds row as b.
  for (const BindsColumn& column : schema.columns) columns.emplace(column.name, "b." + sql::requote_ident(column.name));
  return columns;
}

std::string rel_type_name_sql(std::string_view edge_id) {
  // An id without an edge row also gives NULL, since the scalar subquery then finds nothing.
  return fmt::format(
      "(CASE WHEN ({0}) IS NULL THEN NULL ELSE (SELECT tn.name FROM edge e_tn JOIN {1} tn ON tn.id = e_tn.type_id "
      "WHERE e_tn.id = ({0}) LIMIT 1) END)",
      edge_id, sql::requote_ident(std::string(kRelTypeNamesTable)));
}

// A plain substring search: a hit inside a literal counts too and costs no more than an unneeded
// table.
bool reads_rel_type_names(std::string_view sql) { return sql.find(kRelTypeNamesTable) != std::string_view::npos; }

void push_rel_type_names_steps(std::vector<engine::Op>& steps) {
  filter_helpers_detail::push_name_table_steps(steps, kRelTypeNamesTable, "id, type FROM edge_type");
}

std::string key_names_table_sql() { return sql::requote_ident(std::string(kKeyNamesTable)); }

std::string entity_key_names_sql(bool is_edge, std::string_view id) {
  // The inner query sorts by name so that the array is built in name order. An entity without
  // properties yields an empty array, whereas a NULL id yields NULL before the value is wrapped.
  return sql::json_value_blob_sql(fmt::format(
      "(CASE WHEN ({0}) IS NULL THEN NULL ELSE (SELECT COALESCE(json_group_array(k), json_array()) FROM "
      "(SELECT kn.name AS k FROM {1} p_kn JOIN {2} kn ON kn.id = p_kn.key_id WHERE p_kn.{3} = ({0}) "
      "ORDER BY kn.name)) END)",
      id, is_edge ? "edge_property" : "node_property", key_names_table_sql(),
      is_edge ? "edge_id" : "node_id"));
}

std::vector<engine::Op> name_table_steps_for(const std::vector<engine::Op>& steps) {
  const auto read_by_some = [&steps](std::string_view table) {
    return std::any_of(steps.begin(), steps.end(), [table](const engine::Op& op) {
      // Only the text of Exec steps is searched, so the list must be complete when this is called.
      const auto* exec = std::get_if<engine::op::Exec>(&op);
      return exec != nullptr && exec->sql.find(table) != std::string::npos;
    });
  };
  std::vector<engine::Op> out;
  if (read_by_some(kRelTypeNamesTable)) push_rel_type_names_steps(out);
  if (read_by_some(kKeyNamesTable)) {
    filter_helpers_detail::push_name_table_steps(out, kKeyNamesTable, "id, name FROM key_dict");
  }
  return out;
}

}  // namespace zarn::staged
