/*
 * Answers the SQL emitters' name-to-id questions from the store's catalog and connection. Label,
 * edge type and key lookups pass through one wrapper that turns an EngineError into no value,
 * while the label-group lookup calls the catalog directly and lets its errors through. The text
 * index name is instead read by a query on the store's connection at each call. The object holds
 * only a reference to the store, so the store must outlive it.
 */
#include "core/backends/default/runtime/store_read_catalog.h"

#include "base/engine_error.h"
#include <sqlite3.h>

#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/label_groups.h"

namespace zarn::runtime {
namespace {

namespace catalog = backend::catalog;

// A failed lookup reads as an unknown name: the emitters then match by name
// in SQL, which sees the same database.
template <class Lookup>
std::optional<std::int64_t> lookup_or_none(Lookup&& lookup) {
  try {
    return lookup();
  } catch (const EngineError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::int64_t> StoreReadCatalog::label_type_id(std::string_view label) const {
  return lookup_or_none([&] { return catalog::label_type_id_lookup(db_.connection, db_.catalog, label); });
}

std::optional<std::int64_t> StoreReadCatalog::edge_type_id(std::string_view type) const {
  return lookup_or_none([&] { return catalog::edge_type_id_lookup(db_.connection, db_.catalog, type); });
}

std::optional<std::int64_t> StoreReadCatalog::key_id(std::string_view key) const {
  return lookup_or_none([&] { return catalog::key_id_lookup(db_.connection, db_.catalog, key); });
}

std::vector<std::int64_t> StoreReadCatalog::label_groups_with_all_labels(
    std::span<const std::int64_t> label_ids) const {
  return catalog::label_groups_with_all_labels(db_.catalog, db_.connection, {label_ids.begin(), label_ids.end()});
}

std::optional<std::string> StoreReadCatalog::text_index_name(std::string_view kind, std::int64_t key_id) const {
  sqlite3* db = db_.connection;
  sqlite::StmtHandle stmt;
  try {
    stmt = sqlite::prepare(db, "SELECT index_name FROM zarn_index_meta WHERE kind = ?1 AND key_id = ?2");
  } catch (const EngineError&) {
    return std::nullopt;
  }
  // The length is passed because a string_view need not end in a NUL byte.
  if (sqlite3_bind_text(stmt.get(), 1, kind.data(), static_cast<int>(kind.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_int64(stmt.get(), 2, key_id) != SQLITE_OK || sqlite3_step(stmt.get()) != SQLITE_ROW) {
    return std::nullopt;  // no index, or a failed lookup: the emitters then name the generic one
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  if (text == nullptr) return std::nullopt;
  // SQLite owns the text and frees it with the statement, so it is copied before stmt goes out of
  // scope.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
}

}  // namespace zarn::runtime
