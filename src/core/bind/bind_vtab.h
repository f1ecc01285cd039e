#pragma once
// The virtual-table modules zarn_bind_rows and zarn_bind_arrow: SQL reads a
// bound source in place, one cell at a time, through a temporary table named
// like the source.
//
// A table finds its rows through the connection's BindModules (the modules'
// client data), never through an address taken from SQL text: the USING
// arguments carry a token that only a source admitted by this connection
// answers, tables outside the temp schema are refused, and the modules are
// direct-only, so neither a stored schema nor a view or trigger can reach
// them. Each table instance holds a reference to its rows until SQLite
// disconnects it, so a statement still scanning a source whose owner has
// let go reads valid memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/bound_rows.h"

struct sqlite3;

namespace zarn::bind {

enum class BindModule : std::uint8_t { Rows, Arrow };

class BindModules {
 public:
  // Registers the module on the connection the first time. Throws
  // EngineError (Sqlite); the module then counts as unregistered.
  void ensure_registered(sqlite3* db, BindModule module);

  // Makes rows reachable for tables created from now on; the token is never
  // handed out for other rows. Rows whose every owner has let go are
  // forgotten.
  std::uint64_t admit(const engine::SharedBoundRows& rows);
  // The rows admitted under token while someone still owns them, or null.
  engine::SharedBoundRows find(std::uint64_t token) const;
  // The token rows were admitted under, or 0.
  std::uint64_t token_of(const engine::BoundRows* rows) const noexcept;

 private:
  struct Admitted {
    std::uint64_t token;
    const engine::BoundRows* address;
    std::weak_ptr<const engine::BoundRows> rows;
  };
  std::vector<Admitted> admitted_;  // ascending tokens
  std::uint64_t next_token_ = 1;
  bool rows_registered_ = false;
  bool arrow_registered_ = false;
};

// Clears the name (drop_temp_object) and creates the temporary table of the
// module over rows, with the given columns (the first of the rows' own).
// Throws EngineError; the name is then free.
void create_bound_table(sqlite3* db, BindModules& modules, BindModule module, std::string_view name,
                        const std::vector<std::string>& columns, const engine::SharedBoundRows& rows);

// Whether the temporary table `name` is the one created over rows (a source
// bound later under the same name has replaced it otherwise).
bool bound_table_reads(sqlite3* db, const BindModules& modules, std::string_view name,
                       const engine::BoundRows* rows);

}  // namespace zarn::bind
