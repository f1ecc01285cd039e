#pragma once
// The registries of bound sources: one per database handle (sources bound
// outside a transaction) and one per host transaction. An entry keeps its
// rows alive; the temporary table reads them through the connection's
// BindModules.

#include <string>
#include <string_view>
#include <vector>

#include "core/bind/bind_vtab.h"
#include "core/engine/bound_rows.h"

struct sqlite3;

namespace zarn::bind {

class BoundSources {
 public:
  // Creates the source's table (clearing the name first) and records it.
  // Entries of the same name whose table is gone are forgotten, whether the
  // creation succeeded or not, unless a transaction is open: its rollback
  // brings their tables back. Throws EngineError.
  void bind(sqlite3* db, BindModules& modules, BindModule module, std::string name,
            const std::vector<std::string>& columns, engine::SharedBoundRows rows);

  // Drops the tables that still read this registry's rows (a source bound
  // later under the same name elsewhere is left alone) and forgets every
  // entry. Throws EngineError (Sqlite) at the first failing drop; the entries
  // are forgotten all the same.
  void drop_tables(sqlite3* db, const BindModules& modules);

  // After a rollback: the latest source of each name whose table the
  // rollback took away (it was bound inside the transaction) gets its table
  // again, and the sources it replaced are forgotten. Throws EngineError.
  void restore_tables(sqlite3* db, BindModules& modules);

  std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    BindModule module;
    std::vector<std::string> columns;
    engine::SharedBoundRows rows;
  };
  void forget_replaced(sqlite3* db, const BindModules& modules, std::string_view name);

  std::vector<Entry> entries_;
};

}  // namespace zarn::bind
