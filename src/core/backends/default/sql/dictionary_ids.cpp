/*
 * Writes SQL text that stands for a dictionary id. The builders that take a lookup ask it first
 * and put the number into the statement; otherwise the name is quoted into a scalar subquery on
 * its table.
 */
#include "core/backends/default/sql/dictionary_ids.h"

#include <fmt/format.h>

#include "core/backends/default/sql/quote.h"

namespace zarn::sql {

std::string label_id_subquery_sql(std::string_view label) {
  return fmt::format("(SELECT id FROM label_type WHERE type = {})", sql_quote_string(label));
}

std::string edge_type_id_subquery_sql(std::string_view type) {
  return fmt::format("(SELECT id FROM edge_type WHERE type = {})", sql_quote_string(type));
}

std::string key_id_subquery_sql(std::string_view key) {
  return fmt::format("(SELECT id FROM key_dict WHERE name = {})", sql_quote_string(key));
}

// The name is an SQL expression here, so it is parenthesised instead of quoted and may differ from
// row to row.
std::string key_id_by_name_sql(std::string_view key_name_sql, std::string_view key_table) {
  return fmt::format("(SELECT id FROM {} WHERE name = ({}))", key_table, key_name_sql);
}

std::string label_type_id_sql(const DictionaryIdLookup& ids, std::string_view label) {
  // Tests whether an id is present, not its value, so an id of 0 would be written too.
  if (const auto id = ids.label_type_id(label)) return std::to_string(*id);
  return label_id_subquery_sql(label);
}

std::string edge_type_id_sql(const DictionaryIdLookup& ids, std::string_view type) {
  if (const auto id = ids.edge_type_id(type)) return std::to_string(*id);
  return edge_type_id_subquery_sql(type);
}

}  // namespace zarn::sql
