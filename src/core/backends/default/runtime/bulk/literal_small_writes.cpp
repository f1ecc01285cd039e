#include "core/backends/default/runtime/bulk/literal_small_writes.h"

#include <utility>

#include "base/engine_error.h"
#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bulk/literal_small_write_steps.h"
#include "core/backends/default/runtime/bulk/shortcut_patterns.h"

namespace zarn::runtime::bulk {

namespace literal_small_writes_detail {

namespace catalog = backend::catalog;

engine::StatementPlan callback_plan(engine::OpCallback step) {
  engine::StatementPlan plan;
  plan.ops.emplace_back(engine::op::BeginImmediate{});
  plan.ops.emplace_back(engine::op::CallbackFn{std::move(step)});
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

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

NodeMergeSpec lookup_spec(const catalog::NodeLookupIds& ids) {
  NodeMergeSpec spec;
  spec.label_id = ids.label_id;
  spec.key_id = ids.key_id;
  spec.value = ids.value;
  spec.label_group_ids = ids.label_group_ids;
  spec.text_index = ids.text_index;
  return spec;
}

catalog::NodeLookupSpec lookup_names(const LiteralNodeLookup& lookup) {
  return catalog::NodeLookupSpec{lookup.label, lookup.key.key, lookup.key.value};
}

// A node only looked for: nothing is added to the dictionaries.
NodeMergeSpec matched_lookup(const backend::Store& db, const LiteralNodeLookup& lookup) {
  return lookup_spec(catalog::resolve_node_lookup_cached(db, lookup_names(lookup)));
}

// A node merged on its key: its label and key are added when missing.
NodeMergeSpec merge_spec(const backend::Store& db, const LiteralNodeLookup& lookup,
                         const std::vector<LiteralProperty>& set_items) {
  NodeMergeSpec spec = lookup_spec(catalog::resolve_node_lookup(db, lookup_names(lookup)));
  if (!spec.label_id || !spec.key_id) throw internal_error("failed to resolve the merge key of '" + lookup.label + "'");
  spec.create_labels = {*spec.label_id};
  spec.writes = property_writes(catalog::ensure_key_dict_names(db, key_items(set_items)));
  return spec;
}

NodeCreateSpec create_spec(const backend::Store& db, const LiteralNodeCreate& node,
                           const std::vector<LiteralProperty>& set_items) {
  const catalog::ResolvedBulkNodeItems resolved = catalog::resolve_bulk_node_items(
      db, catalog::BulkNodeItems{node.labels, key_items(node.properties)}, key_items(set_items));
  return NodeCreateSpec{resolved.label_ids, property_writes(resolved.keys), property_writes(resolved.set_items)};
}

std::int64_t ensured_edge_type(const backend::Store& db, const std::string& type) {
  const catalog::NameIds ids = catalog::edge_type_ids_ensure(db.connection, db.catalog, {type});
  const auto found = ids.find(type);
  if (found == ids.end()) throw internal_error("failed to resolve edge type id for '" + type + "'");
  return found->second;
}

const ql::MergeClause* merge_without_actions(const ql::Clause& clause) {
  const auto* merge = std::get_if<ql::MergeClause>(&clause);
  return merge != nullptr && merge->on_create_set.empty() && merge->on_match_set.empty() ? merge : nullptr;
}

// The lookup of a MATCH without WHERE made of one path that is one lookup.
std::optional<LiteralNodeLookup> single_lookup_match(const ql::Clause& clause) {
  const ql::MatchClause* match = match_without_where(clause);
  if (match == nullptr || match->pattern.size() != 1) return std::nullopt;
  return literal_path_lookup(match->pattern.front());
}

std::optional<LiteralNodeLookup> merged_node(const ql::Clause& clause) {
  const ql::MergeClause* merge = merge_without_actions(clause);
  return merge != nullptr ? literal_path_lookup(merge->pattern) : std::nullopt;
}

// ---- the shapes, in the order they are tried ----

std::optional<engine::StatementPlan> matched_edge_write(const backend::Store& db,
                                                        const std::vector<ql::Clause>& clauses) {
  if (clauses.size() < 2) return std::nullopt;
  std::optional<LiteralRelationship> relationship;
  bool merge = false;
  if (const auto* create = std::get_if<ql::CreateClause>(&clauses.back()); create && create->patterns.size() == 1) {
    relationship = literal_relationship(create->patterns.front(), false);
  } else if (const ql::MergeClause* merged = merge_without_actions(clauses.back())) {
    relationship = literal_relationship(merged->pattern, true);
    merge = true;
  }
  if (!relationship || relationship->left == relationship->right) return std::nullopt;
  std::vector<LiteralNodeLookup> lookups;
  for (std::size_t i = 0; i + 1 < clauses.size(); ++i) {
    const ql::MatchClause* match = match_without_where(clauses[i]);
    if (match == nullptr) return std::nullopt;
    for (const ql::PathPattern& path : match->pattern) {
      std::optional<LiteralNodeLookup> lookup = literal_path_lookup(path);
      if (!lookup) return std::nullopt;
      lookups.push_back(std::move(*lookup));
    }
  }
  if (lookups.size() != 2 || lookups[0].variable == lookups[1].variable) return std::nullopt;
  const bool left_first = lookups[0].variable == relationship->left;
  const LiteralNodeLookup& source = left_first ? lookups[0] : lookups[1];
  const LiteralNodeLookup& target = left_first ? lookups[1] : lookups[0];
  if (source.variable != relationship->left || target.variable != relationship->right) return std::nullopt;
  EdgeWriteSpec spec;
  spec.source = matched_lookup(db, source);
  spec.target = matched_lookup(db, target);
  spec.type_id = ensured_edge_type(db, relationship->type);
  spec.reverse = relationship->reverse;
  spec.merge = merge;
  spec.properties = property_writes(catalog::ensure_key_dict_names(db, key_items(relationship->properties)));
  return callback_plan(matched_edge_write_step(std::move(spec)));
}

std::optional<engine::StatementPlan> node_merge_with_set(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses) {
  const std::optional<LiteralNodeLookup> merged = merged_node(clauses.front());
  if (!merged) return std::nullopt;
  const auto set_items = literal_set_items(clauses, 1, merged->variable);
  if (!set_items || set_items->empty()) return std::nullopt;
  return callback_plan(node_merge_step(merge_spec(db, *merged, *set_items)));
}

std::optional<engine::StatementPlan> matched_node_merge(const backend::Store& db,
                                                        const std::vector<ql::Clause>& clauses) {
  if (clauses.size() < 2) return std::nullopt;
  const std::optional<LiteralNodeLookup> matched = single_lookup_match(clauses[0]);
  const std::optional<LiteralNodeLookup> merged = merged_node(clauses[1]);
  if (!matched || !merged || matched->variable == merged->variable) return std::nullopt;
  const auto set_items = literal_set_items(clauses, 2, merged->variable);
  if (!set_items) return std::nullopt;
  return callback_plan(matched_node_merge_step(matched_lookup(db, *matched), merge_spec(db, *merged, *set_items)));
}

std::optional<engine::StatementPlan> node_create_with_set(const backend::Store& db,
                                                          const std::vector<ql::Clause>& clauses) {
  const auto* create = std::get_if<ql::CreateClause>(&clauses.front());
  if (create == nullptr) return std::nullopt;
  const std::optional<LiteralNodeCreate> node = literal_node_create(*create);
  if (!node || !node->variable) return std::nullopt;
  const auto set_items = literal_set_items(clauses, 1, *node->variable);
  if (!set_items || set_items->empty()) return std::nullopt;
  return callback_plan(node_create_step(create_spec(db, *node, *set_items)));
}

std::optional<engine::StatementPlan> matched_node_set(const backend::Store& db,
                                                      const std::vector<ql::Clause>& clauses) {
  const std::optional<LiteralNodeLookup> matched = single_lookup_match(clauses.front());
  if (!matched) return std::nullopt;
  const auto set_items = literal_set_items(clauses, 1, matched->variable);
  if (!set_items || set_items->empty()) return std::nullopt;
  const std::vector<PropertyWrite> writes = property_writes(catalog::ensure_key_dict_names(db, key_items(*set_items)));
  return callback_plan(matched_node_set_step(matched_lookup(db, *matched), writes));
}

std::optional<engine::StatementPlan> matched_node_create(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses) {
  if (clauses.size() != 2) return std::nullopt;
  const std::optional<LiteralNodeLookup> matched = single_lookup_match(clauses[0]);
  const auto* create = std::get_if<ql::CreateClause>(&clauses[1]);
  if (!matched || create == nullptr) return std::nullopt;
  const std::optional<LiteralNodeCreate> node = literal_node_create(*create);
  if (!node || node->variable == matched->variable) return std::nullopt;
  return callback_plan(matched_node_create_step(matched_lookup(db, *matched), create_spec(db, *node, {})));
}

}  // namespace literal_small_writes_detail

std::optional<engine::StatementPlan> try_literal_small_write(const backend::Store& db,
                                                             const std::vector<ql::Clause>& clauses) {
  using namespace literal_small_writes_detail;
  if (clauses.empty()) return std::nullopt;
  for (auto* shape : {matched_edge_write, node_merge_with_set, matched_node_merge, node_create_with_set,
                      matched_node_set, matched_node_create}) {
    if (std::optional<engine::StatementPlan> plan = shape(db, clauses)) return plan;
  }
  return std::nullopt;
}

}  // namespace zarn::runtime::bulk
