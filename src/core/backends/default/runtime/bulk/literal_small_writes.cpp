/*
 * Matches a parsed clause list against six fixed statement shapes and plans the first one that
 * fits as a single callback step. Each shape function works in two phases: it checks the clauses
 * with the pattern recognisers, which never see the store, and then resolves names through db,
 * which can add dictionary entries. A shape declines by returning none, so every check that can
 * decline has to come before the first resolving call. The resolved pieces go into a LiteralWrite,
 * whose shape tag selects the step, and literal_write_plan wraps it with the transaction steps.
 */
#include "core/backends/default/runtime/bulk/literal_small_writes.h"

#include <utility>

#include "core/backends/default/runtime/bulk/literal_write.h"
#include "core/backends/default/runtime/bulk/resolved_literal_writes.h"
#include "core/backends/default/runtime/bulk/shortcut_patterns.h"

namespace zarn::runtime::bulk {

namespace literal_small_writes_detail {

// A MERGE with ON CREATE SET or ON MATCH SET is declined because a LiteralWrite has no field for
// conditional writes. The result points into the clause and must not outlive it.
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

// None covers both a clause that is not a plain MERGE and a MERGE whose path is not a single node
// with one label and one constant key.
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
  // A CREATE of several patterns leaves relationship unset and is declined below, as is any other
  // kind of last clause.
  if (const auto* create = std::get_if<ql::CreateClause>(&clauses.back()); create && create->patterns.size() == 1) {
    relationship = literal_relationship(create->patterns.front(), false);
  } else if (const ql::MergeClause* merged = merge_without_actions(clauses.back())) {
    relationship = literal_relationship(merged->pattern, true);
    merge = true;
  }
  // A loop such as (a)-[:T]->(a) needs one node only, while this shape is built on two separate
  // lookups.
  if (!relationship || relationship->left == relationship->right) return std::nullopt;
  std::vector<LiteralNodeLookup> lookups;
  // The two nodes may come from one MATCH with two paths or from two MATCH clauses; both fill
  // lookups the same way. A single path that is not a lookup declines the whole statement.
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
  // The MATCH order need not follow the relationship. For MATCH (b:L {k: 1}), (a:L {k: 2}) CREATE
  // (a)-[:T]->(b), lookups[0] is b and the left end is a, so left_first is false and source
  // becomes lookups[1]. The check after the swap rejects an end that no lookup binds.
  const bool left_first = lookups[0].variable == relationship->left;
  const LiteralNodeLookup& source = left_first ? lookups[0] : lookups[1];
  const LiteralNodeLookup& target = left_first ? lookups[1] : lookups[0];
  if (source.variable != relationship->left || target.variable != relationship->right) return std::nullopt;
  EdgeWriteSpec spec;
  spec.source = matched_lookup(db, source);
  spec.target = matched_lookup(db, target);
  spec.type_id = ensured_edge_type(db, relationship->type);
  // Source and target keep the written left and right ends, so the arrow's direction travels only
  // in this flag: (a)<-[:T]-(b) has source a, target b and reverse true.
  spec.reverse = relationship->reverse;
  spec.merge = merge;
  spec.properties = ensured_property_writes(db, relationship->properties);
  LiteralWrite write;
  write.shape = LiteralWrite::Shape::MatchedEdge;
  write.edge = std::move(spec);
  return literal_write_plan(std::move(write));
}

std::optional<engine::StatementPlan> node_merge_with_set(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses) {
  const std::optional<LiteralNodeLookup> merged = merged_node(clauses.front());
  if (!merged) return std::nullopt;
  const auto set_items = literal_set_items(clauses, 1, merged->variable);
  // At least one SET item is required, so a MERGE standing alone is not taken by this shape.
  if (!set_items || set_items->empty()) return std::nullopt;
  LiteralWrite write;
  write.shape = LiteralWrite::Shape::NodeMerge;
  write.merge = merge_spec(db, *merged, *set_items);
  return literal_write_plan(std::move(write));
}

std::optional<engine::StatementPlan> matched_node_merge(const backend::Store& db,
                                                        const std::vector<ql::Clause>& clauses) {
  if (clauses.size() < 2) return std::nullopt;
  const std::optional<LiteralNodeLookup> matched = single_lookup_match(clauses[0]);
  const std::optional<LiteralNodeLookup> merged = merged_node(clauses[1]);
  // With one variable for both, the MERGE would name the node already matched instead of a second
  // one.
  if (!matched || !merged || matched->variable == merged->variable) return std::nullopt;
  // SET is optional here: with exactly two clauses the scan starts past the end and gives an empty
  // list, which is accepted, while none still declines.
  const auto set_items = literal_set_items(clauses, 2, merged->variable);
  if (!set_items) return std::nullopt;
  LiteralWrite write;
  write.shape = LiteralWrite::Shape::MatchedNodeMerge;
  write.lookup = matched_lookup(db, *matched);
  write.merge = merge_spec(db, *merged, *set_items);
  return literal_write_plan(std::move(write));
}

std::optional<engine::StatementPlan> node_create_with_set(const backend::Store& db,
                                                          const std::vector<ql::Clause>& clauses) {
  const auto* create = std::get_if<ql::CreateClause>(&clauses.front());
  if (create == nullptr) return std::nullopt;
  const std::optional<LiteralNodeCreate> node = literal_node_create(*create);
  if (!node) return std::nullopt;
  LiteralWrite write;
  write.shape = LiteralWrite::Shape::NodeCreate;
  // A lone node CREATE: one row written per call, not a staged script.
  if (clauses.size() == 1) {
    // No variable is needed on this path, so CREATE (:L {p: 1}) is taken. The empty list means no
    // writes follow the creation.
    write.create = create_spec(db, *node, {});
    return literal_write_plan(std::move(write));
  }
  // A following SET can only reach the new node by its variable, so an unnamed node declines once
  // there are more clauses.
  if (!node->variable) return std::nullopt;
  const auto set_items = literal_set_items(clauses, 1, *node->variable);
  if (!set_items || set_items->empty()) return std::nullopt;
  write.create = create_spec(db, *node, *set_items);
  return literal_write_plan(std::move(write));
}

std::optional<engine::StatementPlan> matched_node_set(const backend::Store& db,
                                                      const std::vector<ql::Clause>& clauses) {
  const std::optional<LiteralNodeLookup> matched = single_lookup_match(clauses.front());
  if (!matched) return std::nullopt;
  const auto set_items = literal_set_items(clauses, 1, matched->variable);
  // A MATCH with nothing after it yields an empty item list and has to be declined, or a statement
  // that changes nothing would be planned as a write.
  if (!set_items || set_items->empty()) return std::nullopt;
  LiteralWrite write;
  write.shape = LiteralWrite::Shape::MatchedNodeSet;
  write.writes = ensured_property_writes(db, *set_items);
  write.lookup = matched_lookup(db, *matched);
  return literal_write_plan(std::move(write));
}

std::optional<engine::StatementPlan> matched_node_create(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses) {
  if (clauses.size() != 2) return std::nullopt;
  const std::optional<LiteralNodeLookup> matched = single_lookup_match(clauses[0]);
  const auto* create = std::get_if<ql::CreateClause>(&clauses[1]);
  if (!matched || create == nullptr) return std::nullopt;
  const std::optional<LiteralNodeCreate> node = literal_node_create(*create);
  // The variable is optional, and an unset one is unequal to every name, so (:M {p: 1}) passes.
  // Reusing the matched variable, as in MATCH (a:L {k: 1}) CREATE (a:M), declines.
  if (!node || node->variable == matched->variable) return std::nullopt;
  LiteralWrite write;
  write.shape = LiteralWrite::Shape::MatchedNodeCreate;
  write.lookup = matched_lookup(db, *matched);
  write.create = create_spec(db, *node, {});
  return literal_write_plan(std::move(write));
}

}  // namespace literal_small_writes_detail

std::optional<engine::StatementPlan> try_literal_small_write(const backend::Store& db,
                                                             const std::vector<ql::Clause>& clauses) {
  using namespace literal_small_writes_detail;
  // Shapes read the first clause without checking that there is one, so an empty list has to stop
  // here.
  if (clauses.empty()) return std::nullopt;
  for (auto* shape : {matched_edge_write, node_merge_with_set, matched_node_merge, node_create_with_set,
                      matched_node_set, matched_node_create}) {
    // Only a returned none moves on to the next shape. An exception from resolving names leaves
    // the loop and reaches the caller.
    if (std::optional<engine::StatementPlan> plan = shape(db, clauses)) return plan;
  }
  return std::nullopt;
}

}  // namespace zarn::runtime::bulk
