/*
 * Keeps a list of bound rows in step with the temporary tables that read them. Ownership of a
 * table is settled through bound_table_reads and not by name alone, because another source may
 * have taken the name since.
 */
#include "core/bind/bound_sources.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::bind {

void BoundSources::bind(sqlite3* db, BindModules& modules, BindModule module, std::string name,
                        const std::vector<std::string>& columns, engine::SharedBoundRows rows) {
  try {
    create_bound_table(db, modules, module, name, columns, rows);
  } catch (...) {
    // Creation clears the old table first, so even a failed attempt can leave older entries
    // without one.
    forget_replaced(db, modules, name);
    throw;
  }
  forget_replaced(db, modules, name);
  entries_.push_back(Entry{std::move(name), module, columns, std::move(rows)});
}

void BoundSources::forget_replaced(sqlite3* db, const BindModules& modules, std::string_view name) {
  // Autocommit is 0 while a transaction is open.
  if (sqlite3_get_autocommit(db) == 0) return;
  std::erase_if(entries_, [&](const Entry& e) {
    if (e.name != name) return false;
    try {
      return !bound_table_reads(db, modules, e.name, e.rows.get());
    } catch (...) {
      return false;  // unknown: keeping the rows is always safe
    }
  });
}

void BoundSources::restore_tables(sqlite3* db, BindModules& modules) {
  std::vector<std::string> names;
  // Latest first: each name's latest source is the first one seen.
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
    if (std::find(names.begin(), names.end(), e->name) != names.end()) continue;
    names.push_back(e->name);
    if (!bound_table_reads(db, modules, e->name, e->rows.get()))
      create_bound_table(db, modules, e->module, e->name, e->columns, e->rows);
  }
  for (const std::string& name : names) forget_replaced(db, modules, name);
}

void BoundSources::drop_tables(sqlite3* db, const BindModules& modules) {
  // Emptying the list first forgets the entries even if a later step throws, while the local copy
  // keeps the rows alive during the drops.
  std::vector<Entry> entries = std::exchange(entries_, {});
  std::vector<std::string> owned;
  for (const auto& e : entries)
    if (bound_table_reads(db, modules, e.name, e.rows.get())) owned.push_back(e.name);
  std::sort(owned.begin(), owned.end());
  // The same rows bound twice under one name share a token, so both entries claim the one table.
  owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
  if (owned.empty()) return;
  std::string batch;
  for (const auto& name : owned) batch += "DROP TABLE IF EXISTS temp." + sql::quote_ident(name) + ";";
  sqlite::exec_batch(db, batch.c_str());
}

}  // namespace zarn::bind
