/*
 * Plans a statement whose clauses after the row source are all MERGEs of single nodes or
 * relationships, where a node MERGE may be followed by one SET. The whole clause list is checked
 * and turned into items before the catalog is used. Each item then becomes one step, in written
 * order: a node step leaves its nodes in an endpoint table, and a relationship step joins the
 * tables of its two ends. A last step drops those tables.
 */
#include "core/backends/default/runtime/bulk/bulk_edge_import.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <variant>

#include "core/backends/default/runtime/bulk/bulk_edge_merge.h"
#include "core/backends/default/runtime/bulk/bulk_edge_merge_set_op.h"
#include "core/backends/default/runtime/bulk/bulk_edge_shapes.h"
#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"
#include "core/backends/default/runtime/bulk/bulk_node_merge.h"

namespace zarn::runtime::bulk {
namespace {

// Completed with the item's position: node, node, relationship gives tables ending in 0 and 1, and
// the relationship at position 2 has none.
constexpr const char* kImportEndpoint = "__zarn_bulk_import_endpoint_";

struct ImportNode {
  // Borrowed from the caller's clauses, which must outlive the item.
  const ql::NodePattern* node = nullptr;
  BulkSetItem key;
  std::vector<BulkSetItem> set_items;  // of the one SET clause after it
};

struct ImportEdge {
  BulkEdgePattern edge;
};

using ImportItem = std::variant<ImportNode, ImportEdge>;

// The items of the SET clause at `at` when there is one: on the merged
// node, keys distinct and none the merge key (those interact row by row).
// Empty without a SET clause, none when the SET has another form.
std::optional<std::vector<BulkSetItem>> node_item_set_items(const std::vector<ql::Clause>& clauses, std::size_t at,
                                                            const RowContext& rows, const std::string& var,
                                                            const std::string& merge_key) {
  const auto* set = at < clauses.size() ? std::get_if<ql::SetClause>(&clauses[at]) : nullptr;
  if (set == nullptr) return std::vector<BulkSetItem>{};
  auto items = set_clause_items(*set, rows, var, true);
  if (!items) return std::nullopt;
  // Starting from the merge key lets one distinctness check cover both rules: merging on id and
  // then setting id gives the list id, id, which fails.
  std::vector<std::string> keys{merge_key};
  for (const BulkSetItem& item : *items) keys.push_back(item.key);
  if (!keys_distinct(keys)) return std::nullopt;
  return items;
}

// The statement's items in order; none when a clause is not an item.
std::optional<std::vector<ImportItem>> import_items(const std::vector<ql::Clause>& clauses, std::size_t first,
                                                    const RowContext& rows) {
  // Holds every name already taken, starting with those of the row source, so a MERGE that reuses
  // a bound variable is declined. `merged` is narrower: only node variables that have an endpoint
  // table.
  std::set<std::string> names{rows.unwind_var};
  for (const auto& alias : rows.aliases) names.insert(alias.first);
  std::set<std::string> merged;
  std::vector<ImportItem> items;
  for (std::size_t i = first; i < clauses.size(); ++i) {
    const auto* merge = std::get_if<ql::MergeClause>(&clauses[i]);
    if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty() || merge->pattern.var)
      return std::nullopt;
    const ql::PathPattern& path = merge->pattern;
    if (path.pattern.size() == 1) {
      const auto* node = std::get_if<ql::NodePattern>(&path.pattern.front());
      if (node == nullptr || !node->var || node->labels.size() != 1 || !names.insert(*node->var).second)
        return std::nullopt;
      auto key = node_merge_key_item(*node, rows);
      if (!key) return std::nullopt;
      auto set_items = node_item_set_items(clauses, i + 1, rows, *node->var, key->key);
      if (!set_items) return std::nullopt;
      // Skips the SET clause just consumed. A SET anywhere else, such as after a relationship,
      // reaches the top of the loop, is no MERGE and declines the statement.
      if (!set_items->empty()) ++i;
      merged.insert(*node->var);
      items.emplace_back(ImportNode{node, std::move(*key), std::move(*set_items)});
      continue;
    }
    auto edge = bulk_edge_pattern(path);
    // Both ends must be nodes merged earlier in this statement and must differ. The planner relies
    // on this when it looks up their positions with at(), which would throw for an unknown
    // variable.
    if (!edge || !edge->properties->empty() || edge->source_var == edge->target_var ||
        merged.count(edge->source_var) == 0 || merged.count(edge->target_var) == 0)
      return std::nullopt;
    if (edge->var && !names.insert(*edge->var).second) return std::nullopt;
    items.emplace_back(ImportEdge{std::move(*edge)});
  }
  if (items.size() < 2) return std::nullopt;
  return items;
}

}  // namespace

std::optional<engine::StatementPlan> try_bulk_edge_import(const backend::Store& db, const DetectedRowSource& rows,
                                                          const std::vector<ql::Clause>& clauses) {
  const auto items = import_items(clauses, rows.consumed, rows.context);
  if (!items) return std::nullopt;
  const std::string source_sql = source_table_sql(rows.source);
  std::vector<std::string> columns;
  std::map<std::string, std::size_t> endpoint_of;  // node variable -> its item's position
  // Type ids merged by earlier items. If the statement merges type T twice and no T exists yet,
  // the first item can skip looking for existing relationships, but the second must look, since
  // the first may have made some by then.
  std::set<std::int64_t> merged_types;
  std::vector<engine::Op> steps;
  std::string drops;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (const auto* node = std::get_if<ImportNode>(&(*items)[i])) {
      const std::string table = fmt::format("{}{}", kImportEndpoint, i);
      // Only node items contribute row columns, because relationships with properties were
      // declined.
      add_value_columns(node->key.value, columns);
      for (const BulkSetItem& item : node->set_items) add_value_columns(item.value, columns);
      endpoint_of.emplace(*node->node->var, i);
      const BulkNodeMerge merge = resolve_node_merge(db, source_sql, *node->node, node->key, node->set_items);
      steps.emplace_back(engine::op::Exec{node_merge_into_sql(merge, table)});
      // Dropping waits until the end, since any later relationship may still use this table.
      drops += fmt::format("DROP TABLE IF EXISTS temp.{};\n", table);
      continue;
    }
    const BulkEdgePattern& edge = std::get<ImportEdge>((*items)[i]).edge;
    // Positions stand for merge order. After MERGE (a) and MERGE (b), the relationship
    // (b)-[:T]->(a) has source 1 and target 0, so its pairs are ordered by row, to_node,
    // from_node.
    const std::size_t source = endpoint_of.at(edge.source_var);
    const std::size_t target = endpoint_of.at(edge.target_var);
    const std::string target_table = fmt::format("{}{}", kImportEndpoint, target);
    // The ordinary route meets a row's pairs in the order their nodes were merged.
    const std::string order = source < target ? "__bind_rowid, from_node, to_node" : "__bind_rowid, to_node, from_node";
    const std::int64_t type_id = ensure_edge_type_id(db, edge.type);
    // Relationships of the type exist when the plan runs if they do now or an
    // earlier item merges some.
    const bool probe_existing = !merged_types.insert(type_id).second || edge_type_in_use(db.connection, type_id);
    // One node can be the target of several relationship items, so the index may already exist. A
    // node that is never a target gets none from here.
    steps.emplace_back(engine::op::Exec{
        fmt::format("CREATE INDEX IF NOT EXISTS {0}_bind_rowid ON {0}(__bind_rowid);\n", target_table) +
        edge_merge_between_sql(source_sql, fmt::format("{}{}", kImportEndpoint, source), target_table, type_id, order,
                               probe_existing)});
  }
  steps.emplace_back(engine::op::Exec{drops});
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
