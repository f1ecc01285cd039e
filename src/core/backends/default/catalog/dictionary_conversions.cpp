/*
 * Converts resolved names into the forms that SQL building needs: id lists, id-keyed property
 * pairs, quoted literals and the text of an index metadata upsert. Nothing here touches the
 * database, so the ids must have been looked up or ensured before.
 */
#include "core/backends/default/catalog/dictionary_conversions.h"

#include <fmt/format.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::backend::catalog {

// The result matches names position by position, repeats included. A name without an id throws, so
// a shorter, shifted list is never returned.
std::vector<std::int64_t> resolve_label_ids(const std::vector<std::string>& names, const NameIds& ids) {
  std::vector<std::int64_t> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    const auto it = ids.find(name);
    if (it == ids.end()) throw internal_error("failed to resolve label id for '" + name + "'");
    out.push_back(it->second);
  }
  return out;
}

// Pairs keep their order, and each value is copied beside its id.
std::vector<std::pair<std::int64_t, types::StoredCell>> resolve_property_key_ids(
    const std::vector<std::pair<std::string, types::StoredCell>>& pairs, const NameIds& ids) {
  std::vector<std::pair<std::int64_t, types::StoredCell>> out;
  out.reserve(pairs.size());
  for (const auto& [key, value] : pairs) {
    const auto it = ids.find(key);
    if (it == ids.end()) throw internal_error("failed to resolve property key id for '" + key + "'");
    out.emplace_back(it->second, value);
  }
  return out;
}

std::vector<std::string> sql_string_literals(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(sql::sql_quote_string(name));
  return out;
}

// Only builds the text; running it is up to the caller. OR REPLACE removes a row that conflicts on
// a unique key before inserting the new one.
std::string index_meta_upsert_sql(std::string_view kind, std::int64_t key_id, std::string_view index_name) {
  return fmt::format("INSERT OR REPLACE INTO zarn_index_meta(kind, key_id, index_name) VALUES ({}, {}, {});",
                     sql::sql_quote_string(kind), key_id, sql::sql_quote_string(index_name));
}

}  // namespace zarn::backend::catalog
