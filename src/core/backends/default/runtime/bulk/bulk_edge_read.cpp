/*
 * Turns a three-clause read of one relationship pattern per input row into a single SQL join. The
 * statement is first matched against the shape without touching the catalog, and a mismatch gives
 * no plan. Labels, keys and the type are then resolved to ids, where a name that cannot be
 * resolved leads to a plan with an empty result. The SQL built last depends on step order: the
 * rows are bound, the script fills the two endpoint tables from them, and the SELECT joins both
 * tables back to the same rows by rowid.
 */
#include "core/backends/default/runtime/bulk/bulk_edge_read.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <utility>

#include "core/backends/default/catalog/catalog_cache.h"
#include "core/backends/default/runtime/bulk/bulk_endpoint_sql.h"
#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"
#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"
#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/literal_projection.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::runtime::bulk {
// Named, not anonymous: the unity build joins this file with the other bulk routes.
namespace bulk_edge_read_detail {

constexpr const char* kSourceEndpoint = "__zarn_bulk_edge_read_source_endpoint";
constexpr const char* kTargetEndpoint = "__zarn_bulk_edge_read_target_endpoint";

// v.key = row.column, in either operand order.
struct RowEquality {
  std::string var;
  std::string key;
  std::string column;
};

std::optional<RowEquality> row_equality(const ql::Expression& e, const RowContext& rows) {
  const auto* eq = std::get_if<ql::ComparisonExpr>(&e.node);
  if (eq == nullptr || eq->op != ql::ComparisonOp::Equals || !eq->right) return std::nullopt;
  for (const auto& [property, value] : {std::pair{&*eq->left, &**eq->right}, std::pair{&**eq->right, &*eq->left}}) {
    auto access = property_access_ref(*property);
    // The row's own column cannot be the property side. For row.x = a.k the first pass stops here
    // and the second takes a.k as the property and row.x as the column; row.x = row.y fails both
    // ways.
    if (!access || access->first == rows.unwind_var) continue;
    if (auto column = row_column_of(*value, rows))
      return RowEquality{std::move(access->first), std::move(access->second), std::move(*column)};
  }
  return std::nullopt;
}

// The equalities of a WHERE: one key per endpoint, any number on the
// relationship.
struct RowEdgeWhere {
  std::optional<RowEquality> source;
  std::optional<RowEquality> target;
  std::vector<RowEquality> edge;
};

// Splits the WHERE into its AND-ed equalities and files each under the variable it constrains. One
// condition of another form, or on an unknown variable, rejects the whole shape, because dropping
// it would return too many rows.
std::optional<RowEdgeWhere> classify_row_edge_where(const ql::Expression& where, const EdgePatternShape& shape,
                                                    const RowContext& rows) {
  RowEdgeWhere out;
  std::vector<const ql::Expression*> pending{&where};  // no recursion: AND chains can be long
  while (!pending.empty()) {
    const ql::Expression* e = pending.back();
    pending.pop_back();
    if (const auto* conj = std::get_if<ql::BooleanExpr>(&e->node); conj != nullptr && conj->op == ql::BooleanOp::And) {
      if (!conj->right) return std::nullopt;
      // The right side goes on the stack first so that the left is popped first. Conditions are
      // thus met in written order, which is also the order of the relationship filters.
      pending.push_back(&**conj->right);
      pending.push_back(&*conj->left);
      continue;
    }
    std::optional<RowEquality> eq = row_equality(*e, rows);
    if (!eq) return std::nullopt;
    if (eq->var == shape.edge_var) {
      out.edge.push_back(std::move(*eq));
      continue;
    }
    std::optional<RowEquality>* slot = eq->var == shape.source_var   ? &out.source
                                       : eq->var == shape.target_var ? &out.target
                                                                     : nullptr;
    // An endpoint has room for one key: a.k = row.x AND a.m = row.y finds the slot taken on the
    // second equality and gives up.
    if (slot == nullptr || slot->has_value()) return std::nullopt;
    *slot = std::move(*eq);
  }
  // Both must be set, since try_bulk_edge_read dereferences them without a check.
  if (!out.source || !out.target) return std::nullopt;
  return out;
}

struct BulkEdgeReadShape {
  DetectedRowSource rows;
  EdgePatternShape pattern;
  RowEdgeWhere where;
  std::vector<ProjectionItem> items;
};

// Recognises the statement from its syntax alone. A result guarantees a relationship type, a key
// equality for both endpoints and at least one returned item, and the SQL building relies on
// these.
std::optional<BulkEdgeReadShape> bulk_edge_read_shape(const std::vector<ql::Clause>& clauses) {
  if (clauses.size() != 3) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[1]);
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses[2]);
  if (match == nullptr || ret == nullptr || !match->where_ || match->pattern.size() != 1) return std::nullopt;
  // These work on the result as a whole, and the SELECT built here has a fixed order and no place
  // for them.
  if (ret->distinct || !ret->order_by.empty() || ret->skip || ret->limit || ret->exprs.empty()) return std::nullopt;
  std::optional<DetectedRowSource> rows = detect_bulk_row_source(clauses, nullptr);
  // The row source must take up exactly the first clause, so that clauses[1] and clauses[2], read
  // above, are what follows it.
  if (!rows || rows->consumed != 1) return std::nullopt;
  const ql::PathPattern& path = match->pattern.front();
  if (path.var) return std::nullopt;
  std::optional<EdgePatternShape> pattern = edge_pattern_shape(path);
  if (!pattern || !pattern->type) return std::nullopt;
  const std::string& row_var = rows->context.unwind_var;
  // A pattern variable sharing the row variable's name would leave it open whether row.x is a
  // column or a property.
  if (row_var == pattern->source_var || row_var == pattern->target_var || row_var == pattern->edge_var)
    return std::nullopt;
  std::optional<RowEdgeWhere> where = classify_row_edge_where(match->where_->predicate, *pattern, rows->context);
  if (!where) return std::nullopt;
  std::vector<ProjectionItem> items;
  for (const ql::Expression& expr : ret->exprs) {
    std::optional<ProjectionItem> item = classify_edge_projection_item(expr, *pattern);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return BulkEdgeReadShape{std::move(*rows), std::move(*pattern), std::move(*where), std::move(items)};
}

std::vector<std::string> item_aliases(const std::vector<ProjectionItem>& items) {
  std::vector<std::string> aliases;
  for (const ProjectionItem& item : items) aliases.push_back(item.alias);
  return aliases;
}

// No node or relationship can match: the rows are still bound (a missing
// host source fails as on the ordinary route), the result has no row.
engine::StatementPlan empty_bulk_read_plan(const BulkRowSource& source, const std::vector<std::string>& aliases) {
  // One NULL per alias keeps the column names and their number as a matching read would have them,
  // while WHERE 0 holds back the row.
  std::vector<std::string> nulls;
  for (const std::string& alias : aliases) nulls.push_back("NULL AS " + sql::quote_ident(alias));
  std::vector<engine::Op> body;
  body.push_back(bulk_source_op(source, {}));
  body.emplace_back(engine::op::YieldSelect{fmt::format("SELECT {} WHERE 0", fmt::join(nulls, ", ")),
                                            std::vector<std::uint8_t>(aliases.size(), engine::kColumnPlain)});
  return deferred_read_plan(std::move(body));
}

// Describes the endpoint by its key and, if the pattern names one, its label. No result means that
// no node can match; otherwise the caller reads the result as ResolvedByKey.
std::optional<ResolvedEndpoint> resolve_key_endpoint(const backend::Store& db, const std::optional<std::string>& label,
                                                     const RowEquality& eq) {
  BulkNodeByKey by_key;
  if (label) by_key.labels.push_back(*label);
  by_key.key = eq.key;
  by_key.column = eq.column;
  return resolve_node_endpoint(db, BulkNodeEndpoint{eq.var, std::move(by_key)});
}

// The index name is the table name plus _bind_rowid, and endpoint_join_sql derives the same name
// again, so the two must change together.
std::string endpoint_table_sql_indexed(const std::string& table, const std::string& source_sql,
                                       const ResolvedEndpoint& endpoint) {
  return endpoint_table_sql(table, source_sql, endpoint, true) +
         fmt::format("CREATE INDEX {0}_bind_rowid ON {0}(__bind_rowid);\n", table);
}

// INDEXED BY is a demand, not a hint: SQLite refuses to prepare the statement if that index is
// missing. The alias b is the row source in the FROM of the final SELECT.
std::string endpoint_join_sql(const char* table, std::string_view alias) {
  return fmt::format("JOIN {} AS {} INDEXED BY {}\n  ON {}.__bind_rowid = b.rowid\n", sql::quote_ident(table), alias,
                     sql::quote_ident(std::string(table) + "_bind_rowid"), alias);
}

// Each filter becomes an inner join, so a relationship lacking the property, or holding another
// value, drops out. key_ids runs parallel to filters: entry i is the id of filters[i].key, joined
// as ep_filter_i.
std::string edge_filter_joins_sql(const std::vector<std::int64_t>& key_ids, const std::vector<RowEquality>& filters) {
  std::string joins;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const std::string alias = fmt::format("ep_filter_{}", i);
    // SQLite itself gives this index its name, from the first PRIMARY KEY or UNIQUE constraint of
    // edge_property that needs one. Changing the table's constraints can therefore make this
    // statement fail to prepare.
    joins += fmt::format(
        "JOIN edge_property AS {0} INDEXED BY sqlite_autoindex_edge_property_1\n  ON {0}.edge_id = matched_edge.id\n"
        " AND {0}.key_id = {1}\n AND {2}\n",
        alias, key_ids[i], joined_value_eq_sql(row_column_sql(filters[i].column), alias));
  }
  return joins;
}

}  // namespace bulk_edge_read_detail

std::optional<engine::StatementPlan> try_bulk_edge_read(const backend::Store& db,
                                                        const std::vector<ql::Clause>& clauses) {
  using namespace bulk_edge_read_detail;
  if (!small_write_fast_path_enabled()) return std::nullopt;
  std::optional<BulkEdgeReadShape> shape = bulk_edge_read_shape(clauses);
  if (!shape) return std::nullopt;
  const BulkRowSource& source = shape->rows.source;
  const std::vector<std::string> aliases = item_aliases(shape->items);

  const std::optional<ResolvedEndpoint> source_end =
      resolve_key_endpoint(db, shape->pattern.source_label, *shape->where.source);
  if (!source_end) return empty_bulk_read_plan(source, aliases);
  const std::optional<ResolvedEndpoint> target_end =
      resolve_key_endpoint(db, shape->pattern.target_label, *shape->where.target);
  if (!target_end) return empty_bulk_read_plan(source, aliases);
  const std::optional<std::int64_t> type_id =
      backend::catalog::edge_type_id_lookup(db.connection, db.catalog, *shape->pattern.type);
  if (!type_id) return empty_bulk_read_plan(source, aliases);
  std::vector<std::int64_t> filter_key_ids;
  for (const RowEquality& filter : shape->where.edge) {
    const std::optional<std::int64_t> key_id = backend::catalog::key_id_lookup(db.connection, db.catalog, filter.key);
    // A key without an id is held by no relationship, so this one condition empties the whole
    // result.
    if (!key_id) return empty_bulk_read_plan(source, aliases);
    filter_key_ids.push_back(*key_id);
  }
  std::vector<ResolvedItem> resolved;
  // There is no early exit here as there is for filter keys: a returned property does not decide
  // which rows match.
  for (const ProjectionItem& item : shape->items) resolved.push_back(resolve_item_key_id(db, item));

  // Collects the row columns the SQL reads, for the step that binds the rows. Returned items add
  // none, as they are classified against the pattern alone.
  std::vector<std::string> columns;
  add_value_columns(BulkColumn{shape->where.source->column}, columns);
  add_value_columns(BulkColumn{shape->where.target->column}, columns);
  for (const RowEquality& filter : shape->where.edge) add_value_columns(BulkColumn{filter.column}, columns);

  // The endpoint tables and the final SELECT must read the same source text, because __bind_rowid
  // = b.rowid matches rows by their position in it.
  const std::string source_sql = source_table_sql(source);
  // The tables are dropped at the start and not at the end, since the SELECT that runs after this
  // script still needs them.
  const std::string script =
      fmt::format("\nDROP TABLE IF EXISTS temp.{};\nDROP TABLE IF EXISTS temp.{};\n\n{}\n{}\n", kSourceEndpoint,
                  kTargetEndpoint, endpoint_table_sql_indexed(kSourceEndpoint, source_sql, *source_end),
                  endpoint_table_sql_indexed(kTargetEndpoint, source_sql, *target_end));

  // These strings are SQL references and must agree with the aliases in the SELECT below.
  ColumnContext context;
  context.source_id = "source_endpoint.node_id";
  context.target_id = "target_endpoint.node_id";
  context.edge_id = "matched_edge.id";
  // Pairs the key each endpoint was matched on with the value column of its endpoint table, where
  // the projection can find that property. std::get throws if the endpoint was resolved in another
  // way than by key.
  context.source_known = KnownValue{std::get<ResolvedByKey>(*source_end).key_id, "source_endpoint.value"};
  context.target_known = KnownValue{std::get<ResolvedByKey>(*target_end).key_id, "target_endpoint.value"};
  context.edge_joins = projection_joins(resolved, ItemRole::EdgeProperty, "ep_proj");
  // The joins are inner, so a row without a match yields nothing. A row matching relationships 7
  // and 9 yields two results in that order, ahead of those of the next row.
  const std::string select = fmt::format(
      "\nSELECT\n  {}\nFROM {} AS b\n{}{}JOIN edge AS matched_edge INDEXED BY idx_edge_from_type_to_id\n"
      "  ON matched_edge.from_node = source_endpoint.node_id\n AND matched_edge.type_id = {}\n"
      " AND matched_edge.to_node = target_endpoint.node_id\n{}{}ORDER BY b.rowid, matched_edge.id",
      projection_columns_sql(resolved, context), source_sql, endpoint_join_sql(kSourceEndpoint, "source_endpoint"),
      endpoint_join_sql(kTargetEndpoint, "target_endpoint"), *type_id,
      edge_filter_joins_sql(filter_key_ids, shape->where.edge), edge_property_joins_sql(context.edge_joins));

  std::vector<engine::Op> body;
  // The order is fixed: the script reads the bound rows, and the SELECT reads the tables the
  // script makes.
  body.push_back(bulk_source_op(source, columns));
  body.emplace_back(engine::op::Exec{script});
  body.emplace_back(engine::op::YieldSelect{select, std::vector<std::uint8_t>(resolved.size(), engine::kColumnPlain)});
  return deferred_read_plan(std::move(body));
}

}  // namespace zarn::runtime::bulk
