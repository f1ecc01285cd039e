/*
 * Plans a SET on relationships that each input row finds by its two endpoints. The syntax is
 * checked first, and a statement that does not fit gives no plan before the catalog is asked. The
 * rest is one script whose parts feed each other: endpoint tables per row, then the relationships
 * between them, then the SET items applied to those relationships.
 */
#include "core/backends/default/runtime/bulk/bulk_edge_set.h"

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog_cache.h"
#include "core/backends/default/runtime/bulk/bulk_edge_endpoints_sql.h"
#include "core/backends/default/runtime/bulk/bulk_edge_set_sql.h"
#include "core/backends/default/runtime/bulk/bulk_edge_shapes.h"

namespace zarn::runtime::bulk {
namespace {

constexpr const char* kMatchSetSource = "__zarn_bulk_edge_match_set_source_endpoint";
constexpr const char* kMatchSetTarget = "__zarn_bulk_edge_match_set_target_endpoint";
constexpr const char* kMatchSetEdgeRows = "__zarn_bulk_edge_match_set_edge_rows";
constexpr const char* kMatchSetEdgeMap = "__zarn_bulk_edge_match_set_edge_map";
constexpr const char* kMatchSetLatest = "__zarn_bulk_edge_match_set_latest";
constexpr const char* kMatchSetFinal = "__zarn_bulk_edge_match_set_final";

// IF EXISTS lets the same text serve before the work, when there may be nothing to drop, and after
// it.
std::string drop_match_set_tables_sql() {
  std::string out;
  for (const char* table : {kMatchSetSource, kMatchSetTarget, kMatchSetEdgeRows, kMatchSetEdgeMap})
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", table);
  return out;
}

// Every (row, relationship of the type from the row's source to its target).
std::string matched_edge_rows_sql(std::int64_t type_id) {
  // A row whose endpoints are not linked adds nothing, and one with two parallel relationships
  // adds two entries, so both receive the row's values. The label groups of both ends travel along
  // for the SET step.
  return edge_rows_table_sql(kMatchSetEdgeRows) +
         fmt::format(
             "INSERT INTO {0}(__bind_rowid, edge_id, source_label_group_id, target_label_group_id)\n"
             "SELECT source_endpoint.__bind_rowid, edge.id, source_endpoint.label_group_id,\n"
             "  target_endpoint.label_group_id\n"
             "FROM {1} AS source_endpoint\n"
             "JOIN {2} AS target_endpoint ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid\n"
             "JOIN edge AS edge INDEXED BY idx_edge_from_type_to_id\n"
             "  ON edge.from_node = source_endpoint.node_id AND edge.type_id = {3}\n"
             "  AND edge.to_node = target_endpoint.node_id;\n",
             kMatchSetEdgeRows, kMatchSetSource, kMatchSetTarget, type_id);
}

}  // namespace

std::optional<engine::StatementPlan> plan_bulk_edge_set(const backend::Store& db, const DetectedRowSource& rows,
                                                        const std::vector<ql::Clause>& clauses) {
  const std::size_t at = rows.consumed;
  // At least a MATCH and one more clause must follow the row source: with one clause consumed, two
  // in total are too few. This also keeps the access to clauses[at] in range.
  if (clauses.size() < at + 2) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[at]);
  if (match == nullptr) return std::nullopt;
  const auto edge = bulk_matched_edge(*match, rows.context);
  if (!edge) return std::nullopt;
  const auto items = bulk_set_items(clauses, at + 1, rows.context, edge->var, true);
  if (!items || items->empty()) return std::nullopt;
  // The list of protected keys is empty because a MATCH, unlike a MERGE, has no merge keys that a
  // SET could disturb.
  if (!set_items_separable(*items, {})) return std::nullopt;

  // A type or endpoint nobody has: no row finds a relationship.
  const auto type_id = backend::catalog::edge_type_id_lookup(db.connection, db.catalog, edge->type);
  const auto resolved = resolve_edge_endpoints(db, edge->endpoints);
  // The statement is still handled here, with the row source kept but no columns and no steps, so
  // nothing is written.
  if (!type_id || !resolved) return bulk_write_plan(rows.source, {}, {});
  const std::vector<std::string> columns = edge_row_columns(edge->endpoints, *items);
  const std::vector<ResolvedSetItem> set_items = resolve_set_items(db, *items);

  const std::string source_sql = source_table_sql(rows.source);
  // Clears what a run that stopped before its closing drop may have left on the connection; the
  // tables could not be created again otherwise.
  std::string script = drop_match_set_tables_sql();
  script += edge_endpoint_tables_sql(kMatchSetSource, kMatchSetTarget, source_sql, *resolved);
  script += matched_edge_rows_sql(*type_id);
  // Must come after the relationship rows are filled, as it reads them. It takes source_sql as
  // well, since the values to set come from the input rows.
  script += edge_set_items_sql(EdgeSetTables{kMatchSetEdgeRows, kMatchSetEdgeMap, kMatchSetLatest, kMatchSetFinal}, source_sql,
                               set_items, *type_id);
  script += drop_match_set_tables_sql();
  std::vector<engine::Op> steps;
  steps.emplace_back(engine::op::Exec{std::move(script)});
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
