#pragma once
// What the planners and the runtime see of an open database: its connection,
// its schema version and the catalog caches. The database handle (core) owns
// all three and hands out a fresh view for each call; a view must not outlive
// the call it was made for.

#include <cstdint>

#include "core/backends/default/catalog/catalog_cache.h"

struct sqlite3;

namespace zarn::backend {

struct Store {
  sqlite3* connection;
  std::int32_t schema_version;
  catalog::CatalogCache& catalog;
};

}  // namespace zarn::backend
