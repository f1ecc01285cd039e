/*
 * Turns the names in a bulk write into catalog ids at planning time. Names to be stored go through
 * the ensure calls, and one still without an id afterwards is an internal error. Names that only
 * select nodes are looked up without being added, and the first unknown one ends the resolution
 * with none, since no node can match.
 */
#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"

#include <fmt/format.h>

#include "base/engine_error.h"
#include "core/backends/default/catalog/label_groups.h"

namespace zarn::runtime::bulk {
namespace {

namespace catalog = backend::catalog;

// The result follows the names by position, which callers depend on: with a = 1 and b = 2, the
// names b, a give 2, 1. A repeated name repeats its id.
std::vector<std::int64_t> bulk_ids_in_order(const catalog::NameIds& ids, const std::vector<std::string>& names,
                                            const char* what) {
  std::vector<std::int64_t> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    const auto found = ids.find(name);
    if (found == ids.end()) throw internal_error(fmt::format("failed to resolve {} id for '{}'", what, name));
    out.push_back(found->second);
  }
  return out;
}

}  // namespace

std::vector<std::int64_t> ensure_key_ids(const backend::Store& db, const std::vector<std::string>& keys) {
  return bulk_ids_in_order(catalog::key_ids_ensure(db.connection, db.catalog, keys), keys, "property key");
}

std::vector<std::int64_t> ensure_label_ids(const backend::Store& db, const std::vector<std::string>& labels) {
  return bulk_ids_in_order(catalog::label_ids_ensure(db.connection, db.catalog, labels), labels, "label");
}

std::int64_t ensure_edge_type_id(const backend::Store& db, const std::string& type) {
  // One name in means exactly one id out or an exception, so front() always has an element.
  return bulk_ids_in_order(catalog::edge_type_ids_ensure(db.connection, db.catalog, {type}), {type}, "edge type")
      .front();
}

std::vector<ResolvedSetItem> resolve_set_items(const backend::Store& db, const std::vector<BulkSetItem>& items) {
  std::vector<std::string> keys;
  for (const BulkSetItem& item : items) keys.push_back(item.key);
  const std::vector<std::int64_t> ids = ensure_key_ids(db, keys);
  std::vector<ResolvedSetItem> out;
  // Pairs by position, relying on ensure_key_ids returning one id per item in the same order.
  for (std::size_t i = 0; i < items.size(); ++i) out.push_back(ResolvedSetItem{ids[i], items[i].value});
  return out;
}

std::optional<ResolvedEndpoint> resolve_node_endpoint(const backend::Store& db, const BulkNodeEndpoint& endpoint) {
  // An id needs no dictionary entry, so this kind always resolves; whether the node exists is only
  // seen when the script runs.
  if (const auto* by_id = std::get_if<BulkNodeById>(&endpoint.find)) return ResolvedEndpoint{ResolvedById{by_id->column}};
  const auto& by_key = std::get<BulkNodeByKey>(endpoint.find);
  ResolvedByKey resolved;
  resolved.column = by_key.column;
  std::vector<std::int64_t> label_ids;
  for (const std::string& label : by_key.labels) {
    const auto id = catalog::label_type_id_lookup(db.connection, db.catalog, label);
    // A node must hold every label, so a single unknown one rules out all nodes.
    if (!id) return std::nullopt;
    label_ids.push_back(*id);
  }
  // Tells the two empty lists apart: without labels every node qualifies, while labels that no
  // group holds together end in none below.
  resolved.any_group = label_ids.empty();
  if (!resolved.any_group) {
    resolved.group_ids = catalog::label_groups_with_all_labels(db.catalog, db.connection, label_ids);
    if (resolved.group_ids.empty()) return std::nullopt;
  }
  const auto key_id = catalog::key_id_lookup(db.connection, db.catalog, by_key.key);
  if (!key_id) return std::nullopt;
  resolved.key_id = *key_id;
  for (const BulkNodeFilter& filter : by_key.filters) {
    const auto filter_key = catalog::key_id_lookup(db.connection, db.catalog, filter.key);
    // Filters are all required as well, so an unknown filter key cannot simply be skipped; that
    // would widen the match.
    if (!filter_key) return std::nullopt;
    resolved.filters.push_back(ResolvedFilter{*filter_key, filter.value});
  }
  return ResolvedEndpoint{std::move(resolved)};
}

}  // namespace zarn::runtime::bulk
