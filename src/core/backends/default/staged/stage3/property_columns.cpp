/*
 * Turns a binds column named after a variable and a property key into a subquery that reads the
 * property through the variable's id. The name is split against the schema's variables and the id
 * comes from the caller's `row_column`; an empty result at either point tells the caller that this
 * is not such a column.
 */
#include "core/backends/default/staged/stage3/property_columns.h"

#include <fmt/format.h>

#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace property_columns_detail {

std::vector<std::string> names_of_kind(const BindsSchema& schema, BindsKind kind) {
  std::vector<std::string> names;
  for (const auto& [name, of] : schema.kinds) {
    if (of == kind) names.push_back(name);
  }
  return names;
}

std::int64_t key_id_of(const BlockIds* block_ids, const std::string& key) {
  if (block_ids != nullptr) {
    if (const auto found = block_ids->key_ids.find(key); found != block_ids->key_ids.end()) return found->second;
  }
  throw internal_error(fmt::format("missing key_id for key '{}'", key));
}

}  // namespace property_columns_detail

std::string property_column_sql(const std::string& column, const BindsSchema& schema, const RowColumnSql& row_column,
                                 const BlockIds* block_ids) {
  using namespace property_columns_detail;
  const PropertyColumn split = split_property_column(column, names_of_kind(schema, BindsKind::Node),
                                                     names_of_kind(schema, BindsKind::Relationship));
  if (split.kind == PropertyColumnKind::None) return {};
  // For "n__age" with a node variable n this asks the row for "n__id". The id is checked before
  // the key, so a row without the variable gives an empty string instead of the error for an
  // unknown key.
  const std::string id = row_column(split.alias + "__id");
  if (id.empty()) return {};
  const std::string key_id = std::to_string(key_id_of(block_ids, split.field));
  return split.kind == PropertyColumnKind::NodeProperty ? sql::node_property_value_sql(id, key_id)
                                                        : sql::edge_property_value_sql(id, key_id);
}

}  // namespace zarn::staged
