#pragma once
// Dictionary ids of a bulk write, found or made while planning. Names the
// write stores (labels of new nodes, written keys) are ensured; names that
// only select existing nodes are looked up, and when one is unknown no node
// can match. Plans embed the ids and label groups found here, so they are
// right only for the catalog as it is when the statement's turn comes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_shapes.h"
#include "core/backends/default/store.h"

namespace zarn::runtime::bulk {

// Throws EngineError Internal "failed to resolve property key id for '{}'"
// when a key still has no id, and SQLite's failures.
std::vector<std::int64_t> ensure_key_ids(const backend::Store& db, const std::vector<std::string>& keys);

// The ids of the labels, ensured, in the given order. Throws "failed to
// resolve label id for '{}'" and SQLite's failures.
std::vector<std::int64_t> ensure_label_ids(const backend::Store& db, const std::vector<std::string>& labels);

// The id of the relationship type, ensured. Throws "failed to resolve edge
// type id for '{}'" and SQLite's failures.
std::int64_t ensure_edge_type_id(const backend::Store& db, const std::string& type);

struct ResolvedSetItem {
  std::int64_t key_id = 0;
  BulkValue value;
};
std::vector<ResolvedSetItem> resolve_set_items(const backend::Store& db, const std::vector<BulkSetItem>& items);

struct ResolvedFilter {
  std::int64_t key_id = 0;
  types::StoredCell value;
};
struct ResolvedById {
  std::string column;
};
struct ResolvedByKey {
  std::vector<std::int64_t> group_ids;  // the groups holding every label; empty without labels: any node
  bool any_group = false;               // no labels: every node qualifies
  std::int64_t key_id = 0;
  std::string column;
  std::vector<ResolvedFilter> filters;
};
using ResolvedEndpoint = std::variant<ResolvedById, ResolvedByKey>;

// None when no node can match: a label or key without a dictionary entry,
// or no label group holding every label.
std::optional<ResolvedEndpoint> resolve_node_endpoint(const backend::Store& db, const BulkNodeEndpoint& endpoint);

}  // namespace zarn::runtime::bulk
