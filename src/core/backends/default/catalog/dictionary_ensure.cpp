/*
 * Adds the labels and property keys named by a write to their dictionaries and swaps the names for
 * ids, keeping each value beside its key. A node lookup takes one of two routes, one that adds
 * missing names and one that just looks them up; both end in finish_node_lookup, which may add the
 * key's text index. The database calls run inside sqlite_as_internal, so SQLite failures leave as
 * Internal errors. A bulk write throws when a name stays without id, whereas a node lookup hands
 * back an empty optional.
 */
#include "core/backends/default/catalog/dictionary_ensure.h"

#include <sqlite3.h>

#include "base/engine_error.h"
#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/catalog_cache.h"
#include "core/backends/default/catalog/dictionary_conversions.h"

namespace zarn::backend::catalog {
namespace {

template <class Fn>
auto sqlite_as_internal(Fn&& fn) {
  try {
    return fn();
  } catch (const EngineError& e) {
    // The bare throw passes on the same exception, so an error of another kind keeps its type and
    // text.
    if (e.kind() != ErrorKind::Sqlite) throw;
    throw internal_error_from_sqlite(e);
  }
}

// Gives one entry per item, so a key listed twice yields two entries with the same id and their
// own values.
std::vector<ResolvedKeyItem> resolve_keys(const std::vector<KeyItem>& items, const NameIds& ids) {
  std::vector<ResolvedKeyItem> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    const auto it = ids.find(item.key);
    if (it == ids.end()) throw internal_error("failed to resolve property key id for '" + item.key + "'");
    out.push_back(ResolvedKeyItem{it->second, item.value});
  }
  return out;
}

std::vector<std::string> keys_of(const std::vector<KeyItem>& items) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(item.key);
  return keys;
}

std::optional<std::int64_t> id_of(const NameIds& ids, const std::string& name) {
  const auto it = ids.find(name);
  return it == ids.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

NodeLookupIds finish_node_lookup(const Store& db, const NodeLookupSpec& spec, std::optional<std::int64_t> label_id,
                                 std::optional<std::int64_t> key_id) {
  NodeLookupIds out{label_id, key_id, spec.value, std::nullopt};
  // The index table is queried just for a text value whose key has an id; otherwise text_index
  // stays empty at no cost.
  if (key_id && std::holds_alternative<types::CellText>(spec.value))
    out.text_index = np_text_index_for_key(db.connection, *key_id);
  return out;
}

}  // namespace

std::vector<ResolvedKeyItem> ensure_key_dict_names(const Store& db, const std::vector<KeyItem>& items) {
  const NameIds ids = sqlite_as_internal([&] { return key_ids_ensure(db.connection, db.catalog, keys_of(items)); });
  return resolve_keys(items, ids);
}

ResolvedBulkNodeItems resolve_bulk_node_items(const Store& db, const BulkNodeItems& node,
                                              const std::vector<KeyItem>& set_items) {
  ResolvedBulkNodeItems out;
  const NameIds labels =
      sqlite_as_internal([&] { return label_ids_ensure(db.connection, db.catalog, node.labels); });
  out.label_ids = resolve_label_ids(node.labels, labels);
  out.keys = ensure_key_dict_names(db, node.keys);
  out.set_items = ensure_key_dict_names(db, set_items);
  return out;
}

NodeLookupIds resolve_node_lookup(const Store& db, const NodeLookupSpec& spec) {
  const NameIds labels = sqlite_as_internal([&] { return label_ids_ensure(db.connection, db.catalog, {spec.label}); });
  const NameIds keys = sqlite_as_internal([&] { return key_ids_ensure(db.connection, db.catalog, {spec.key}); });
  return finish_node_lookup(db, spec, id_of(labels, spec.label), id_of(keys, spec.key));
}

// Unlike resolve_node_lookup, an unknown name stays unknown and its id comes back empty. The text
// index is still read from zarn_index_meta by a query.
NodeLookupIds resolve_node_lookup_cached(const Store& db, const NodeLookupSpec& spec) {
  const auto label_id =
      sqlite_as_internal([&] { return label_type_id_lookup(db.connection, db.catalog, spec.label); });
  const auto key_id = sqlite_as_internal([&] { return key_id_lookup(db.connection, db.catalog, spec.key); });
  return finish_node_lookup(db, spec, label_id, key_id);
}

std::optional<std::string> np_text_index_for_key(sqlite3* db, std::int64_t key_id) {
  return sqlite_as_internal([&]() -> std::optional<std::string> {
    const sqlite::KeptStatement stmt(
        db, "SELECT index_name FROM zarn_index_meta WHERE kind = 'np_txt_full_eq' AND key_id = +?1");
    sqlite::check(db, sqlite3_bind_int64(stmt.get(), 1, key_id));
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    // A row whose index_name is NULL counts as no index.
    if (text == nullptr) return std::nullopt;
    // The byte count is asked for after the text, because fetching the text may convert the
    // column. The string is copied while the statement still holds the row.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
  });
}

}  // namespace zarn::backend::catalog
