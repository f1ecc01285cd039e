#pragma once
// Sources a host binds by name: row-major cells, whole Arrow arrays (one per
// column) and chunked Arrow columns. Each replaces an earlier source of the
// name and is recorded in the given registry (the handle's or a
// transaction's).

#include <string>
#include <vector>

#include "core/bind/bound_cells.h"
#include "core/bind/bound_sources.h"
#include "types/arrow/arrow_array.h"

struct sqlite3;

namespace zarn::bind {

// Where a bind lands: the connection, its modules and a registry.
struct BindTarget {
  sqlite3* db;
  BindModules& modules;
  BoundSources& sources;
  bool in_tx;  // names the transaction variant in messages
};

// Throws EngineError (Message) "bind_cells_vtab_owned: no columns" (or
// bind_cells_tx_vtab_owned), SQLite's failures.
void bind_cells(const BindTarget& target, std::string name, std::vector<std::string> columns,
                std::vector<std::vector<BoundCell>> rows);

// Throws EngineError (Message) "bind_arrow_tx_vtab_owned: ..." for no columns,
// a count or length mismatch; SQLite's failures.
void bind_arrow_arrays(const BindTarget& target, std::string name, std::vector<std::string> columns,
                       std::vector<types::arrow::SharedArrowArray> arrays);

// Throws EngineError (Message) "bind_arrow_chunks: ..." for no columns, a
// count mismatch, a column without chunks or of another total length.
void bind_arrow_chunks(const BindTarget& target, std::string name, std::vector<std::string> columns,
                       std::vector<std::vector<types::arrow::SharedArrowArray>> chunks);

}  // namespace zarn::bind
