/*
 * Plans the clearing of one property on every node or every relationship as two DELETE statements
 * in one transaction. everything_variable finds the bound variable and its kind, clear_item_key
 * checks that the SET item clears a property of that same variable, and the kind then selects the
 * tables. The key is only looked up, never added.
 */
#include "core/backends/default/runtime/bulk/property_clear.h"

#include <string>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog_cache.h"
#include "core/backends/default/runtime/bulk/shortcut_patterns.h"

namespace zarn::runtime::bulk {

namespace property_clear_detail {

constexpr std::int32_t kClearSchemaVersion = 5;

// A label or property would narrow the match to some nodes. The variable is not checked, since the
// callers treat it differently for lone nodes and for ends.
bool plain_node(const ql::PatternAtom& atom) {
  const auto* node = std::get_if<ql::NodePattern>(&atom);
  return node != nullptr && node->labels.empty() && node->properties.empty();
}

// The variable every element of its kind binds to, and whether it is a
// relationship: (n), or (a)-[r]->(b) / (a)<-[r]-(b) with distinct ends
// (one variable at both ends would match only loops).
std::optional<std::pair<std::string, bool>> everything_variable(const ql::PathPattern& path) {
  if (path.var) return std::nullopt;
  if (path.pattern.size() == 1) {
    const ql::NodePattern* node = lone_node_atom(path);
    if (node == nullptr || !node->var || !plain_node(path.pattern.front())) return std::nullopt;
    return std::make_pair(*node->var, false);
  }
  // plain_node also proves that both ends are node patterns, which the std::get calls below rely
  // on; they would throw on another atom.
  if (path.pattern.size() != 3 || !plain_node(path.pattern[0]) || !plain_node(path.pattern[2])) return std::nullopt;
  const auto& left = std::get<ql::NodePattern>(path.pattern[0]).var;
  const auto& right = std::get<ql::NodePattern>(path.pattern[2]).var;
  if (left && right && *left == *right) return std::nullopt;
  const auto* relationship = std::get_if<ql::RelationPattern>(&path.pattern[1]);
  if (relationship == nullptr || !relationship->var || !relationship->type_.empty() || relationship->range ||
      !relationship->properties.empty())
    return std::nullopt;
  // Either arrow matches every relationship exactly once, so both directions name the same set and
  // the direction need not be returned.
  if (relationship->direction != ql::Direction::LeftD && relationship->direction != ql::Direction::RightD)
    return std::nullopt;
  return std::make_pair(*relationship->var, true);
}

}  // namespace property_clear_detail

std::optional<engine::StatementPlan> try_property_clear(const backend::Store& db,
                                                        const std::vector<ql::Clause>& clauses) {
  using namespace property_clear_detail;
  if (db.schema_version < kClearSchemaVersion || clauses.size() != 2) return std::nullopt;
  const ql::MatchClause* match = match_without_where(clauses[0]);
  const auto* set = std::get_if<ql::SetClause>(&clauses[1]);
  if (match == nullptr || set == nullptr || match->pattern.size() != 1 || set->items.size() != 1)
    return std::nullopt;
  const auto target = everything_variable(match->pattern.front());
  if (!target) return std::nullopt;
  const std::optional<std::string> key = clear_item_key(set->items.front(), target->first);
  if (!key) return std::nullopt;
  const auto key_id = backend::catalog::key_id_lookup(db.connection, db.catalog, *key);
  // A key without an id has no rows to delete. The empty plan means the statement is handled with
  // nothing to run, unlike none, which means it is not of this shape.
  if (!key_id) return engine::StatementPlan{};
  const char* owner = target->second ? "edge" : "node";
  engine::StatementPlan plan;
  plan.ops.emplace_back(engine::op::BeginImmediate{});
  // For a relationship and key id 7 the rows go from edge_property and the counters from
  // graph_shape_edge_property, both where key_id = 7. Both deletes share the transaction so that
  // counters and rows cannot drift apart. The key's name never enters the SQL text.
  plan.ops.emplace_back(engine::op::Exec{fmt::format(
      "DELETE FROM {0}_property\nWHERE key_id = {1};\n\nDELETE FROM graph_shape_{0}_property\nWHERE key_id = {1};",
      owner, *key_id)});
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

}  // namespace zarn::runtime::bulk
