/*
 * Replaces the names in recognised patterns with dictionary ids and packs them with their values
 * into the specs the steps take. Nodes only looked for go through matched_lookup, which passes
 * missing ids on; merged, created and set names go through the ensuring calls, and merge_spec and
 * ensured_edge_type throw if an id is still missing. Property lists become KeyItems on the way
 * into the catalog and PropertyWrites on the way out.
 */
#include "core/backends/default/runtime/bulk/resolved_literal_writes.h"

#include "base/engine_error.h"
#include "core/backends/default/catalog/dictionary_ensure.h"

namespace zarn::runtime::bulk {

namespace resolved_literal_writes_detail {

namespace catalog = backend::catalog;

// Copies one for one, keeping order and repeats, so SET n.p = 1, n.p = 2 hands both items on in
// that order.
std::vector<catalog::KeyItem> key_items(const std::vector<LiteralProperty>& properties) {
  std::vector<catalog::KeyItem> items;
  for (const LiteralProperty& property : properties) items.push_back(catalog::KeyItem{property.key, property.value});
  return items;
}

std::vector<PropertyWrite> property_writes(const std::vector<catalog::ResolvedKeyItem>& resolved) {
  std::vector<PropertyWrite> writes;
  for (const catalog::ResolvedKeyItem& item : resolved) writes.push_back(PropertyWrite{item.value, item.key_id});
  return writes;
}

// Missing ids are copied as they are. The fields for creating and writing stay at their defaults,
// which is right for a pure lookup; merge_spec fills them in afterwards.
NodeMergeSpec lookup_spec(const catalog::NodeLookupIds& ids) {
  NodeMergeSpec spec;
  spec.label_id = ids.label_id;
  spec.key_id = ids.key_id;
  spec.value = ids.value;
  spec.text_index = ids.text_index;
  return spec;
}

catalog::NodeLookupSpec lookup_names(const LiteralNodeLookup& lookup) {
  return catalog::NodeLookupSpec{lookup.label, lookup.key.key, lookup.key.value};
}

}  // namespace resolved_literal_writes_detail

NodeMergeSpec matched_lookup(const backend::Store& db, const LiteralNodeLookup& lookup) {
  using namespace resolved_literal_writes_detail;
  return lookup_spec(catalog::resolve_node_lookup_cached(db, lookup_names(lookup)));
}

NodeMergeSpec merge_spec(const backend::Store& db, const LiteralNodeLookup& lookup,
                         const std::vector<LiteralProperty>& set_items) {
  using namespace resolved_literal_writes_detail;
  NodeMergeSpec spec = lookup_spec(catalog::resolve_node_lookup(db, lookup_names(lookup)));
  // This has to precede the dereference of label_id below. A merge without both ids could neither
  // find its node nor create it under that key.
  if (!spec.label_id || !spec.key_id) throw internal_error("failed to resolve the merge key of '" + lookup.label + "'");
  // The label searched by is also the one label given to a new node: MERGE (n:L {k: 1}) creates
  // with the id of L alone.
  spec.create_labels = {*spec.label_id};
  spec.writes = ensured_property_writes(db, set_items);
  return spec;
}

NodeCreateSpec create_spec(const backend::Store& db, const LiteralNodeCreate& node,
                           const std::vector<LiteralProperty>& set_items) {
  using namespace resolved_literal_writes_detail;
  // Properties and SET items are resolved in one call but stay in separate lists. For CREATE (n:L
  // {p: 1}) SET n.p = 2, the value 1 belongs to the first writes and 2 to the second, so the SET
  // value comes later. The result is filled by position and depends on the field order of
  // NodeCreateSpec.
  const catalog::ResolvedBulkNodeItems resolved = catalog::resolve_bulk_node_items(
      db, catalog::BulkNodeItems{node.labels, key_items(node.properties)}, key_items(set_items));
  return NodeCreateSpec{resolved.label_ids, property_writes(resolved.keys), property_writes(resolved.set_items)};
}

std::vector<PropertyWrite> ensured_property_writes(const backend::Store& db,
                                                   const std::vector<LiteralProperty>& properties) {
  using namespace resolved_literal_writes_detail;
  return property_writes(catalog::ensure_key_dict_names(db, key_items(properties)));
}

std::int64_t ensured_edge_type(const backend::Store& db, const std::string& type) {
  const backend::catalog::NameIds ids = backend::catalog::edge_type_ids_ensure(db.connection, db.catalog, {type});
  const auto found = ids.find(type);
  // The id is read back by name. Its absence is an error, not a decline, because an edge cannot be
  // written without a type.
  if (found == ids.end()) throw internal_error("failed to resolve edge type id for '" + type + "'");
  return found->second;
}

}  // namespace zarn::runtime::bulk
