#pragma once
// Label groups: one row per distinct set of labels, named by its signature
// (the sorted, distinct label ids joined by ","; the empty set is group 1,
// created with the schema), with one member row per label in id order.
// Groups are append-only. SQLite failures pass through as EngineError (Sqlite).

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/catalog/catalog_cache.h"

struct sqlite3;

namespace zarn::backend::catalog {

std::vector<std::int64_t> sorted_unique_ids(std::vector<std::int64_t> ids);

// "3,7,12" for {12, 3, 7, 3}; "" for the empty set.
std::string label_group_signature(const std::vector<std::int64_t>& sorted_ids);

// The id of the group of exactly these labels, creating it and its member
// rows (inside SAVEPOINT label_group_ensure) when missing. Every id must have
// a label_type row; otherwise nothing is written. Does not touch the cache.
std::int64_t label_group_ensure(sqlite3* db, const std::vector<std::int64_t>& label_ids);

// Loads the groups above the cache's label-group mark; returns how many.
std::size_t label_group_cache_refresh(CatalogCache& cache, sqlite3* db);

// The ids of the groups holding the label, ascending; empty when none.
// Refreshes first.
std::vector<std::int64_t> label_group_id_lookup(CatalogCache& cache, sqlite3* db, std::int64_t label_id);

// The ids of the groups holding every given label, ascending; empty for no
// labels. Refreshes first.
std::vector<std::int64_t> label_groups_with_all_labels(CatalogCache& cache, sqlite3* db,
                                                       const std::vector<std::int64_t>& label_ids);

}  // namespace zarn::backend::catalog
