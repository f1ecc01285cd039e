/*
 * Recognises the clause shapes that name two nodes and one directed relationship per row, and
 * reduces them to a source, a target and property items. For a written relationship, the endpoint
 * matches and the edge pattern are read separately and then joined by variable name; a matched
 * relationship yields both from a single path. Anything outside the accepted shape gives none
 * instead of an error. Only the syntax tree is read, and direction is settled here, so results
 * speak of source and target rather than left and right.
 */
#include "core/backends/default/runtime/bulk/bulk_edge_shapes.h"

#include <set>

namespace zarn::runtime::bulk {
namespace {

// The variable of a node atom without labels or properties.
std::optional<std::string> bare_node_var(const ql::PatternAtom& atom) {
  const auto* node = std::get_if<ql::NodePattern>(&atom);
  // Labels or properties would say more than the name of a node that is already bound, so such an
  // atom is refused.
  if (node == nullptr || !node->var || !node->labels.empty() || !node->properties.empty()) return std::nullopt;
  return node->var;
}

// The endpoints of the MATCH clause at `at` (OPTIONAL MATCH is another kind).
std::optional<std::vector<BulkNodeEndpoint>> match_endpoints(const std::vector<ql::Clause>& clauses, std::size_t at,
                                                             const RowContext& rows) {
  // The index may lie past the end, since bulk_endpoint_matches asks for a second MATCH without
  // checking that one follows.
  if (at >= clauses.size()) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[at]);
  if (match == nullptr) return std::nullopt;
  return bulk_node_endpoints(*match, rows);
}

// WITH naming exactly the variables in scope after the first endpoint's
// MATCH (that node and the row variable, or the row's aliases), each once
// and bare: it hands every row on unchanged.
bool passes_scope_on(const ql::Clause& clause, const std::string& node_var, const RowContext& rows) {
  const auto* with = std::get_if<ql::WithClause>(&clause);
  // Each of these can drop, merge or reorder rows, so a WITH carrying one is not a plain
  // hand-over.
  if (with == nullptr || with->distinct || with->where_ || !with->order_by.empty() || with->skip || with->limit)
    return false;
  std::set<std::string> scope{node_var};
  // With aliases the row is known by them and not by the UNWIND variable. For a node a and the row
  // variable row, the scope is {a, row}, and both WITH a, row and WITH row, a pass.
  if (rows.aliases.empty()) scope.insert(rows.unwind_var);
  for (const auto& [alias, key] : rows.aliases) scope.insert(alias);
  std::set<std::string> passed;
  for (const ql::Expression& item : with->exprs) {
    const auto* var = std::get_if<ql::VarE>(&item.node);
    // Inserting fails for a name already passed, so WITH a, a, row is refused, as is any item that
    // is not a bare variable.
    if (var == nullptr || !passed.insert(var->name).second) return false;
  }
  // Equality is needed both ways: a missing name would be out of scope for later clauses, and an
  // extra one is not known to the row context.
  return passed == scope;
}

}  // namespace

std::optional<BulkEdgePattern> bulk_edge_pattern(const ql::PathPattern& path) {
  if (path.var || path.pattern.size() != 3) return std::nullopt;
  auto first = bare_node_var(path.pattern[0]);
  auto last = bare_node_var(path.pattern[2]);
  const auto* rel = std::get_if<ql::RelationPattern>(&path.pattern[1]);
  if (!first || !last || rel == nullptr || rel->range || rel->type_.size() != 1) return std::nullopt;
  // Without a single direction there is no telling which node is the source.
  if (rel->direction != ql::Direction::LeftD && rel->direction != ql::Direction::RightD) return std::nullopt;
  const bool right = rel->direction == ql::Direction::RightD;
  // (a)<-[:T]-(b) gives source b and target a. The property map is kept as a pointer into the
  // path, so the path must outlive the result.
  return BulkEdgePattern{rel->var, rel->type_.front(), right ? std::move(*first) : std::move(*last),
                         right ? std::move(*last) : std::move(*first), &rel->properties};
}

std::optional<BulkMatchedEdge> bulk_matched_edge(const ql::MatchClause& match, const RowContext& rows) {
  // Runs first because the lines below index the first path and its middle atom without checking
  // that they exist.
  auto nodes = bulk_path_node_endpoints(match, rows);
  if (!nodes) return std::nullopt;
  const auto* rel = std::get_if<ql::RelationPattern>(&match.pattern.front().pattern[1]);
  if (rel == nullptr || !rel->var || rel->range || rel->type_.size() != 1 || !rel->properties.empty())
    return std::nullopt;
  // The relationship variable must be a new name; one already used by the row or by either node
  // would not introduce a separate relationship.
  if (*rel->var == rows.unwind_var || rows.aliases.count(*rel->var) != 0 || *rel->var == (*nodes)[0].var ||
      *rel->var == (*nodes)[1].var)
    return std::nullopt;
  if (rel->direction != ql::Direction::LeftD && rel->direction != ql::Direction::RightD) return std::nullopt;
  const bool right = rel->direction == ql::Direction::RightD;
  auto& first = (*nodes)[0];
  auto& last = (*nodes)[1];
  BulkEdgeEndpoints endpoints{right ? std::move(first) : std::move(last), right ? std::move(last) : std::move(first),
                              right};
  return BulkMatchedEdge{*rel->var, rel->type_.front(), std::move(endpoints)};
}

std::optional<BulkMatchedNodes> bulk_endpoint_matches(const std::vector<ql::Clause>& clauses, std::size_t at,
                                                      const RowContext& rows) {
  auto endpoints = match_endpoints(clauses, at, rows);
  if (!endpoints) return std::nullopt;
  std::size_t next = at + 1;
  if (endpoints->size() == 1) {
    // Example with at = 1: MATCH at 1, a passing WITH at 2 and the second MATCH at 3 leave next at
    // 4. Without the WITH, the second MATCH is at 2 and next ends at 3.
    if (next < clauses.size() && passes_scope_on(clauses[next], endpoints->front().var, rows)) ++next;
    auto second = match_endpoints(clauses, next, rows);
    if (!second || second->size() != 1) return std::nullopt;
    endpoints->push_back(std::move(second->front()));
    ++next;
  }
  // One variable in both places would name a single node, not two endpoints. The size test also
  // refuses a first MATCH of more than two nodes.
  if (endpoints->size() != 2 || (*endpoints)[0].var == (*endpoints)[1].var) return std::nullopt;
  return BulkMatchedNodes{std::move((*endpoints)[0]), std::move((*endpoints)[1]), next};
}

std::optional<BulkEdgeEndpoints> oriented_endpoints(const BulkMatchedNodes& nodes, const BulkEdgePattern& edge) {
  // The matched variables are distinct, so a relationship from a node to itself fits neither case
  // and gives none.
  if (edge.source_var == nodes.first.var && edge.target_var == nodes.second.var)
    return BulkEdgeEndpoints{nodes.first, nodes.second, true};
  if (edge.source_var == nodes.second.var && edge.target_var == nodes.first.var)
    return BulkEdgeEndpoints{nodes.second, nodes.first, false};
  return std::nullopt;
}

std::optional<std::vector<BulkSetItem>> edge_property_items(const BulkEdgePattern& edge, const RowContext& rows) {
  std::vector<BulkSetItem> items;
  std::vector<std::string> keys;
  for (const ql::MapEntry& entry : *edge.properties) {
    auto value = bulk_value_of(entry.value, rows);
    if (!value) return std::nullopt;
    items.push_back(BulkSetItem{entry.key, std::move(*value)});
    keys.push_back(entry.key);
  }
  // An empty property map passes and gives an empty list; none is kept for a value or key set that
  // cannot be used.
  if (!keys_distinct(keys)) return std::nullopt;
  return items;
}

std::vector<std::string> edge_row_columns(const BulkEdgeEndpoints& endpoints, const std::vector<BulkSetItem>& items) {
  std::vector<std::string> columns;
  add_endpoint_columns(endpoints.source, columns);
  add_endpoint_columns(endpoints.target, columns);
  for (const BulkSetItem& item : items) add_value_columns(item.value, columns);
  return columns;
}

}  // namespace zarn::runtime::bulk
