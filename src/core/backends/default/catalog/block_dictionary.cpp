/*
 * Turns the names collected from a block into ids by way of the shared CatalogCache. Missing names
 * are inserted first, then the seen names are resolved from the cache, and only then are label
 * groups looked up, since those are found by label id. The text index map is read straight from
 * zarn_index_meta on each build and is not cached here.
 */
#include "core/backends/default/catalog/block_dictionary.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/label_groups.h"

namespace zarn::backend::catalog {
namespace {

constexpr const char* kNodeTextIndexesSql =
    "\n        SELECT key_id, index_name\n        FROM zarn_index_meta\n"
    "        WHERE kind = 'np_txt_full_eq'\n        ORDER BY key_id\n        ";

std::vector<std::string> as_list(const std::set<std::string>& names) { return {names.begin(), names.end()}; }

std::map<std::int64_t, std::string> load_node_text_indexes(sqlite3* db) {
  std::map<std::int64_t, std::string> out;
  // The message is built when the lambda is called, so it carries the connection's error text at
  // the point of failure.
  const auto fail = [&] { return internal_error("failed to load zarn_index_meta: " + std::string(sqlite3_errmsg(db))); };
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, kNodeTextIndexesSql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    throw fail();
  }
  // From here the handle owns the statement, so the throws in the loop below need no finalize of
  // their own.
  const sqlite::StmtHandle stmt(raw);
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw fail();
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    if (sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER || name == nullptr)
      throw internal_error("failed to load zarn_index_meta: invalid row");
    // The text is copied because SQLite's pointer is valid only until the next step. If a key id
    // occurs twice, the later row wins.
    out.insert_or_assign(sqlite3_column_int64(stmt.get(), 0),
                         std::string(name, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 1))));
  }
  return out;
}

}  // namespace

std::map<std::string, std::int64_t> dictcache_name_id_map(const std::set<std::string>& names, const NameIds& ids) {
  std::map<std::string, std::int64_t> out;
  for (const auto& name : names) {
    const auto it = ids.find(name);
    out.emplace(name, it == ids.end() ? kMissingId : it->second);
  }
  return out;
}

// Names noted for writing keep their first-seen order and come first; the sorted rest follows, and
// repeats are dropped. With ensure list b, a, seen keys a, b, c and entity variable n, a writing
// block joins b, a with a, b, c, n and returns b, a, c, n.
std::vector<std::string> block_key_names_to_ensure(const BlockNames& names) {
  std::vector<std::string> keys = names.keys.ensure_list();
  if (names.writes) {
    std::vector<std::string> extra = names.entity_variables;
    extra.insert(extra.end(), names.keys.seen().begin(), names.keys.seen().end());
    std::sort(extra.begin(), extra.end());
    keys.insert(keys.end(), extra.begin(), extra.end());
  }
  std::vector<std::string> unique;
  // The views point into keys, which must not change while this set is in use.
  std::unordered_set<std::string_view> seen;
  for (const auto& key : keys)
    if (seen.insert(key).second) unique.push_back(key);
  return unique;
}

// The key map holds only seen keys: an entity variable may gain a dictionary row here and still be
// absent from key_ids.
BlockDictionary build_block_dictionary(sqlite3* db, CatalogCache& cache, const BlockNames& names) {
  const std::vector<std::string> keys_to_ensure = block_key_names_to_ensure(names);
  if (!keys_to_ensure.empty()) key_ids_ensure(db, cache, keys_to_ensure);
  if (!names.labels.ensure_list().empty()) label_ids_ensure(db, cache, names.labels.ensure_list());
  if (!names.edge_types.ensure_list().empty()) edge_type_ids_ensure(db, cache, names.edge_types.ensure_list());

  BlockDictionary out;
  const auto ids_of = [&](Dictionary dictionary, const NameSet& set) {
    // The returned map is not needed; the call is made for its effect of refreshing the cache when
    // a name is not yet held. Names still unknown afterwards become kMissingId in the next line.
    dictcache_lookup_names(db, cache, dictionary, as_list(set.seen()));
    return dictcache_name_id_map(set.seen(), cache.ids(dictionary));
  };
  out.key_ids = ids_of(Dictionary::Key, names.keys);
  out.label_ids = ids_of(Dictionary::Label, names.labels);
  out.edge_type_ids = ids_of(Dictionary::EdgeType, names.edge_types);

  label_group_cache_refresh(cache, db);
  // Labels without a row all share the one entry under kMissingId, whose group list is empty.
  for (const auto& [label, id] : out.label_ids)
    out.label_groups[id] = id == kMissingId ? std::vector<std::int64_t>() : label_group_id_lookup(cache, db, id);
  out.np_text_indexes = load_node_text_indexes(db);
  return out;
}

}  // namespace zarn::backend::catalog
