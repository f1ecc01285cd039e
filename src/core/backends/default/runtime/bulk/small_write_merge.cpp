/*
 * Turns a statement made of MERGE clauses and constant SETs into one callback step. The clauses
 * are first checked as a whole and kept as shapes holding plain names; a second pass resolves
 * those names against the store and builds the items to run. When the step runs, node items leave
 * their ids in a map keyed by variable, and relationship items read their ends from it. Items must
 * therefore stay in clause order, nodes before the relationships that use them.
 */
#include "core/backends/default/runtime/bulk/small_write_merge.h"

#include <map>
#include <set>
#include <utility>

#include "core/backends/default/runtime/bulk/literal_small_write_steps.h"
#include "core/backends/default/runtime/bulk/resolved_literal_writes.h"
#include "core/backends/default/runtime/bulk/shortcut_patterns.h"
#include "core/backends/default/runtime/shape_counted_writes.h"

namespace zarn::runtime::bulk {

namespace small_write_merge_detail {

constexpr std::int32_t kSmallWriteSchemaVersion = 5;

// The SET clauses right after index `first`: their items and the index past
// them; none when an item is not `variable.key = constant`.
std::optional<std::pair<std::vector<LiteralProperty>, std::size_t>> following_sets(
    const std::vector<ql::Clause>& clauses, std::size_t first, const std::string& variable) {
  // For MERGE, SET, SET, MERGE with `first` = 1, `end` stops at 3: both SETs are taken and the
  // caller goes on at the second MERGE.
  std::size_t end = first;
  while (end < clauses.size() && std::holds_alternative<ql::SetClause>(clauses[end])) ++end;
  // literal_set_items reads to the end of the vector it is given, so it gets a copy holding the
  // SETs alone; a MERGE after them would make it answer none.
  const std::vector<ql::Clause> sets(clauses.begin() + static_cast<std::ptrdiff_t>(first),
                                     clauses.begin() + static_cast<std::ptrdiff_t>(end));
  auto items = literal_set_items(sets, 0, variable);
  if (!items) return std::nullopt;
  return std::make_pair(std::move(*items), end);
}

// What the clauses ask for, names not yet resolved; none when they do not
// fit. Nothing is written while the shape is checked.
struct NodeShape {
  LiteralNodeLookup node;
  std::vector<LiteralProperty> sets;
};
using ItemShape = std::variant<NodeShape, LiteralRelationship>;

std::optional<std::vector<ItemShape>> item_shapes(const std::vector<ql::Clause>& clauses) {
  std::vector<ItemShape> shapes;
  std::set<std::string> merged;
  std::size_t at = 0;
  while (at < clauses.size()) {
    const auto* merge = std::get_if<ql::MergeClause>(&clauses[at]);
    // The SETs of a node item apply to found and created nodes alike, so a MERGE that tells the
    // two apart cannot be expressed.
    if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty()) return std::nullopt;
    ++at;
    if (std::optional<LiteralNodeLookup> node = literal_path_lookup(merge->pattern)) {
      // The step keeps one id list per variable; a second node item of the same name would replace
      // the first.
      if (!merged.insert(node->variable).second) return std::nullopt;
      auto sets = following_sets(clauses, at, node->variable);
      if (!sets) return std::nullopt;
      at = sets->second;
      shapes.emplace_back(NodeShape{std::move(*node), std::move(sets->first)});
      continue;
    }
    std::optional<LiteralRelationship> relationship = literal_relationship(merge->pattern, true);
    // LiteralRelationship has no field for a relationship variable, so the atom between the two
    // nodes is looked at directly to turn one down.
    const auto* atom = merge->pattern.pattern.size() == 3 ? std::get_if<ql::RelationPattern>(&merge->pattern.pattern[1])
                                                          : nullptr;
    // A loop (a)-[:T]->(a) pairs each node with itself only.
    if (!relationship || atom == nullptr || atom->var || relationship->left == relationship->right)
      return std::nullopt;
    // The step would silently skip a relationship with an unbound end, so such a statement is
    // declined here.
    if (merged.count(relationship->left) == 0 || merged.count(relationship->right) == 0) return std::nullopt;
    shapes.emplace_back(std::move(*relationship));
  }
  if (shapes.empty()) return std::nullopt;
  return shapes;
}

}  // namespace small_write_merge_detail

engine::OpCallback small_write_merge_op(std::vector<SmallWriteItem> items) {
  return [items = std::move(items)](sqlite3* db) {
    // Local to one run of the callback, so ids never carry over to a later run.
    std::map<std::string, std::vector<std::int64_t>> bound;
    for (const SmallWriteItem& item : items) {
      if (const auto* node = std::get_if<MergeNodeItem>(&item)) {
        bound[node->variable] = merge_node_by_property(db, node->merge);
        continue;
      }
      const auto& edge = std::get<MergeEdgeItem>(item);
      const auto sources = bound.find(edge.source);
      const auto targets = bound.find(edge.target);
      if (sources == bound.end() || targets == bound.end()) continue;
      // Two sources and three targets make six merge_edge calls.
      for (std::int64_t source : sources->second) {
        for (std::int64_t target : targets->second) merge_edge(db, source, target, edge.type_id);
      }
    }
  };
}

std::optional<engine::StatementPlan> try_small_write_merge(const backend::Store& db,
                                                           const std::vector<ql::Clause>& clauses) {
  using namespace small_write_merge_detail;
  if (db.schema_version < kSmallWriteSchemaVersion) return std::nullopt;
  // The full check comes before the loop below because resolving names there can write to the
  // dictionaries; a statement declined here has added nothing.
  const std::optional<std::vector<ItemShape>> shapes = item_shapes(clauses);
  if (!shapes) return std::nullopt;
  std::vector<SmallWriteItem> items;
  for (const ItemShape& shape : *shapes) {
    if (const auto* node = std::get_if<NodeShape>(&shape)) {
      items.emplace_back(MergeNodeItem{node->node.variable, NodeLookup(merge_spec(db, node->node, node->sets))});
      continue;
    }
    const auto& relationship = std::get<LiteralRelationship>(shape);
    // For (a)<-[:T]-(b), left is a, right is b and `reverse` is set, so the source is b and the
    // target a.
    const std::string& source = relationship.reverse ? relationship.right : relationship.left;
    const std::string& target = relationship.reverse ? relationship.left : relationship.right;
    items.emplace_back(MergeEdgeItem{source, target, ensured_edge_type(db, relationship.type)});
  }
  return callback_write_plan(small_write_merge_op(std::move(items)));
}

}  // namespace zarn::runtime::bulk
