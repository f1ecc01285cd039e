#pragma once
// Dictionary ids for the fast write paths, which bypass the staged planner's
// block dictionary: the names a statement writes are added to their
// dictionaries (the same protocol as dictcache_ensure_names) and translated
// to ids through the handle's catalog caches.
//
// Database failures are EngineError Internal "database error: {}".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/store.h"
#include "types/stored_cell.h"

struct sqlite3;

namespace zarn::backend::catalog {

struct KeyItem {
  std::string key;
  types::StoredCell value;
};
struct ResolvedKeyItem {
  std::int64_t key_id;
  types::StoredCell value;
};

struct BulkNodeItems {
  std::vector<std::string> labels;
  std::vector<KeyItem> keys;
};
struct ResolvedBulkNodeItems {
  std::vector<std::int64_t> label_ids;  // in the order of the labels
  std::vector<ResolvedKeyItem> keys;
  std::vector<ResolvedKeyItem> set_items;
};

struct NodeLookupSpec {
  std::string label;
  std::string key;
  types::StoredCell value;
};
struct NodeLookupIds {
  std::optional<std::int64_t> label_id;  // none: the label has no row
  std::optional<std::int64_t> key_id;    // none: the key has no row
  types::StoredCell value;
  // The registered text index of the key, for a text value only.
  std::optional<std::string> text_index;
};

// The items with their key ids, in order, after adding missing keys. A key
// still without id: Internal "failed to resolve property key id for '{}'".
std::vector<ResolvedKeyItem> ensure_key_dict_names(const Store& db, const std::vector<KeyItem>& items);

// Labels (Internal "failed to resolve label id for '{}'" when one stays
// without id), then the node's keys, then the SET items' keys.
ResolvedBulkNodeItems resolve_bulk_node_items(const Store& db, const BulkNodeItems& node,
                                              const std::vector<KeyItem>& set_items);

// Adds the label and the key when missing, then resolves as the cached form.
NodeLookupIds resolve_node_lookup(const Store& db, const NodeLookupSpec& spec);
// From the caches only; nothing is written.
NodeLookupIds resolve_node_lookup_cached(const Store& db, const NodeLookupSpec& spec);

// The node-property text index registered for the key, if any.
std::optional<std::string> np_text_index_for_key(sqlite3* db, std::int64_t key_id);

}  // namespace zarn::backend::catalog
