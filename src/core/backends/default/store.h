#pragma once
// What the planners and the runtime see of an open database: its connection,
// its schema version, the catalog caches and the functions lowering knows.
// The database handle (core) owns them all and hands out a fresh view for
// each call; a view must not outlive the call it was made for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/backends/default/catalog/catalog_cache.h"
#include "core/engine/ir/function_registry.h"

struct sqlite3;

namespace zarn::backend {

namespace vector {
class EmbedderRegistry;
}

struct Store {
  sqlite3* connection;
  std::int32_t schema_version;
  catalog::CatalogCache& catalog;
  const engine::ir::FunctionRegistry& functions;
  // Where a file database keeps its index sidecars (none in memory), and
  // the host's vector embedders, which plans share.
  std::optional<std::string> fulltext_root{};
  std::optional<std::string> vector_root{};
  std::shared_ptr<vector::EmbedderRegistry> embedders{};
};

}  // namespace zarn::backend
