#pragma once
// The bind-source steps a statement stream runs: a plan's rows as a
// temporary virtual table or as a materialised temporary table. The stream
// keeps what the steps created and drops it when it ends.

#include <string>
#include <vector>

#include "core/bind/bind_vtab.h"
#include "core/engine/op.h"

struct sqlite3;

namespace zarn::bind {

struct StreamSource {
  std::string name;
  engine::SharedBoundRows rows;
  bool materialized;
};

// Throws EngineError: "BindRowsSource requires at least one column", SQLite's
// failures. A failed step leaves no table of the name.
void bind_rows_source_step(sqlite3* db, BindModules& modules, std::vector<StreamSource>& sources,
                           const engine::op::BindRowsSource& step);

// Copies the rows into CREATE TEMP TABLE temp.{name}, as many whole rows per
// INSERT as fit in 999 parameters (at least one). Throws EngineError:
// "BindRowsMaterializedSource requires at least one column", a cell's
// conversion failure, SQLite's failures; a failed step leaves no table.
void bind_rows_materialized_step(sqlite3* db, std::vector<StreamSource>& sources,
                                 const engine::op::BindRowsMaterializedSource& step);

// Drops the stream's tables, newest first, ignoring failures; a virtual table
// already replaced by a later source of the same name is left alone.
void drop_stream_sources(sqlite3* db, const BindModules& modules, std::vector<StreamSource>& sources) noexcept;

}  // namespace zarn::bind
