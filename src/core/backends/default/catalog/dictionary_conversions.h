#pragma once
// Small conversions around dictionary ids and names.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/catalog/catalog_cache.h"
#include "types/stored_cell.h"

namespace zarn::backend::catalog {

// The ids of the names, in order. A name missing from ids: EngineError
// Internal "failed to resolve label id for '{}'".
std::vector<std::int64_t> resolve_label_ids(const std::vector<std::string>& names, const NameIds& ids);

// (key id, value) per (key, value), in order, values copied. A key missing
// from ids: Internal "failed to resolve property key id for '{}'".
std::vector<std::pair<std::int64_t, types::StoredCell>> resolve_property_key_ids(
    const std::vector<std::pair<std::string, types::StoredCell>>& pairs, const NameIds& ids);

// Each name as an SQL string literal.
std::vector<std::string> sql_string_literals(const std::vector<std::string>& names);

// "INSERT OR REPLACE INTO zarn_index_meta(kind, key_id, index_name) VALUES
// (...);" with the texts as literals.
std::string index_meta_upsert_sql(std::string_view kind, std::int64_t key_id, std::string_view index_name);

}  // namespace zarn::backend::catalog
