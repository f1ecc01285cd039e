/*
 * Compiles a MATCH of one directed relationship, filtered by a text value list on each endpoint,
 * into a script that fills temporary tables and one SELECT that reads them. try_literal_edge_read
 * checks the shape on the syntax tree, turns names into catalog ids, then picks the SELECT form by
 * connective, count, type and list sizes. The script and the SELECT must agree on one point: when
 * both endpoint specs are equal, a single endpoint table serves both sides. The script has to run
 * before the SELECT is prepared, since the SELECT names its tables.
 */
#include "core/backends/default/runtime/literal_edge_read.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/catalog/catalog_cache.h"
#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/literal_projection.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/runtime/store_read_catalog.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::runtime {

namespace literal_edge_read_detail {

constexpr std::string_view kSourceValues = "__zarn_literal_edge_read_source_values";
constexpr std::string_view kTargetValues = "__zarn_literal_edge_read_target_values";
constexpr std::string_view kSourceEndpoint = "__zarn_literal_edge_read_source_endpoint";
constexpr std::string_view kTargetEndpoint = "__zarn_literal_edge_read_target_endpoint";

std::string values_table_sql(std::string_view table, const std::vector<std::string>& values) {
  std::string rows;
  if (values.empty()) {
    // VALUES needs at least one tuple, so an empty list becomes a SELECT that yields no row; the
    // value table, and the endpoint table built from it, are then empty.
    rows = "SELECT CAST(NULL AS TEXT) AS " + sql::quote_ident("value") + " WHERE 0";
  } else {
    std::vector<std::string> tuples;
    for (const std::string& value : values) tuples.push_back("(" + sql::sql_quote_string(value) + ")");
    rows = fmt::format("VALUES {}", fmt::join(tuples, ", "));
  }
  return fmt::format("\nCREATE TEMP TABLE {0}(\n  value TEXT NOT NULL\n);\n\nINSERT INTO {0}(value)\n{1};\n", table,
                     rows);
}

// Goes from each listed value to the properties that hold it. CROSS JOIN keeps SQLite to that
// order, and INDEXED BY makes preparation fail if the named index is missing or unusable. As
// node_id is the primary key, a node found twice would fail the INSERT, so the values must come
// without repeats, as endpoint_value_list_predicate leaves them.
std::string endpoint_table_sql(std::string_view table, std::string_view values_table, const LiteralEndpointSpec& spec) {
  const std::string hint = spec.text_index ? "INDEXED BY " + sql::quote_ident(*spec.text_index)
                                           : std::string("INDEXED BY idx_np_key_txt12");
  // The 12-character prefix only narrows the search: 'abcdefghijklX' and 'abcdefghijklY' share
  // 'abcdefghijkl', so the full comparison still has to decide. With a text-equality index the
  // full comparison is enough.
  const std::string match = spec.text_index
                                ? std::string("np.value = v.value")
                                : std::string("substr(np.value, 1, 12) = substr(v.value, 1, 12)\n  AND np.value = v.value");
  const LabelFilter labels{spec.group_ids, spec.any_label};
  // The typeof test keeps other storage classes out, so a stored number 5 does not match the
  // listed text '5'.
  return fmt::format(
      "\nCREATE TEMP TABLE {0}(\n  node_id INTEGER PRIMARY KEY,\n  label_group_id INTEGER NOT NULL,\n"
      "  value TEXT NOT NULL\n);\n\nINSERT INTO {0}(node_id, label_group_id, value)\n"
      "SELECT np.node_id, n.label_group_id, np.value\nFROM {1} AS v\nCROSS JOIN node_property AS np {2}\n"
      "JOIN node AS n\n  ON n.id = np.node_id\n{3}\nWHERE np.key_id = {4}\n  AND typeof(np.value) = 'text'\n"
      "  AND {5};\n",
      table, sql::quote_ident(values_table), hint, label_condition_sql(labels, "n"), spec.key_id, match);
}

// Drops all four tables even when only two are made again, so that none stays behind from an
// earlier read on the connection. The value tables come before the endpoint tables that select
// from them.
std::string preparation_sql(const LiteralEndpointSpec& source, const LiteralEndpointSpec& target) {
  const std::string drops = fmt::format(
      "\nDROP TABLE IF EXISTS temp.{};\nDROP TABLE IF EXISTS temp.{};\nDROP TABLE IF EXISTS temp.{};\n"
      "DROP TABLE IF EXISTS temp.{};\n",
      kTargetEndpoint, kSourceEndpoint, kTargetValues, kSourceValues);
  // Equality covers label groups, values, index and key, so equal specs would fill two identical
  // tables. The source pair then stands for both ends, and try_literal_edge_read chooses its
  // target table by the same comparison.
  const bool shared = source == target;
  return fmt::format("\n{}\n{}\n{}\n{}\n{}\n", drops, values_table_sql(kSourceValues, source.values),
                     shared ? "" : values_table_sql(kTargetValues, target.values),
                     endpoint_table_sql(kSourceEndpoint, kSourceValues, source),
                     shared ? "" : endpoint_table_sql(kTargetEndpoint, kTargetValues, target));
}

// In the OR forms the far end of a relationship need not be in an endpoint table, so its label is
// tested on its node row. The AND forms take both ends from tables already filtered by label.
std::string node_join_sql(std::string_view alias, std::string_view id, const LiteralEndpointSpec& spec) {
  return fmt::format("JOIN node AS {0}\n  ON {0}.id = {1}{2}", alias, id,
                     label_condition_sql(LabelFilter{spec.group_ids, spec.any_label}, alias));
}

// The predicates of a WHERE `p AND q` / `p OR q`, the source's first.
struct EndpointPredicates {
  EndpointPredicate source, target;
  bool either = false;  // OR
};

std::optional<EndpointPredicates> endpoint_predicates(const ql::MatchClause& match, const EdgePatternShape& shape) {
  if (!match.where_) return std::nullopt;
  const auto* connective = std::get_if<ql::BooleanExpr>(&match.where_->predicate.node);
  if (connective == nullptr || !connective->right ||
      (connective->op != ql::BooleanOp::And && connective->op != ql::BooleanOp::Or)) {
    return std::nullopt;
  }
  std::optional<EndpointPredicate> first = endpoint_value_list_predicate(*connective->left);
  std::optional<EndpointPredicate> second = endpoint_value_list_predicate(**connective->right);
  if (!first || !second) return std::nullopt;
  // The query may name the target first. The check after the swap also refuses two lists on one
  // variable, as in a.k IN ['x'] AND a.j IN ['y'].
  if (first->var == shape.target_var && second->var == shape.source_var) std::swap(first, second);
  if (first->var != shape.source_var || second->var != shape.target_var) return std::nullopt;
  return EndpointPredicates{std::move(*first), std::move(*second), connective->op == ql::BooleanOp::Or};
}

struct EdgeReadParts {
  std::string source_table, target_table;
  std::string type;  // " AND matched_edge.type_id = N" or empty
  std::string edge_joins;
};

// The edge-driven form scans edge and probes both endpoint tables by primary key, with CROSS JOIN
// holding that order. It writes no type condition, so it may be used only when the query names no
// type. The other form walks the outgoing relationships of each source through the index.
std::string and_select_sql(const EdgeReadParts& parts, const std::string& head, bool edge_driven, bool count) {
  if (edge_driven) {
    return fmt::format(
        "\n{}\nFROM edge AS matched_edge\nCROSS JOIN {} AS source_endpoint\n"
        "  ON source_endpoint.node_id = matched_edge.from_node\nCROSS JOIN {} AS target_endpoint\n"
        "  ON target_endpoint.node_id = matched_edge.to_node{}",
        head, parts.source_table, parts.target_table, count ? "" : "\n" + parts.edge_joins);
  }
  return fmt::format(
      "\n{}\nFROM {} AS source_endpoint\nCROSS JOIN edge AS matched_edge INDEXED BY idx_edge_from_type_to_id\n"
      "  ON matched_edge.from_node = source_endpoint.node_id\n{}\nJOIN {} AS target_endpoint\n"
      "  ON target_endpoint.node_id = matched_edge.to_node{}",
      head, parts.source_table, parts.type, parts.target_table, count ? "" : "\n" + parts.edge_joins);
}

// UNION ALL keeps two relationships that project equal values as two rows. NOT EXISTS stops a
// relationship with both ends matching from appearing twice, as the first walk already gave it.
// Each walk has its own column list, because only its starting end has the value at hand in an
// endpoint table.
std::string or_items_sql(const EdgeReadParts& parts, const std::string& columns_from_source,
                         const std::string& columns_from_target, const LiteralEndpointSpec& source,
                         const LiteralEndpointSpec& target) {
  return fmt::format(
      "\nSELECT\n  {0}\nFROM {2} AS source_endpoint\nJOIN edge AS matched_edge INDEXED BY idx_edge_from_type_to_id\n"
      "  ON matched_edge.from_node = source_endpoint.node_id\n{4}\n{5}\n{7}\nUNION ALL\nSELECT\n  {1}\n"
      "FROM {3} AS target_endpoint\nJOIN edge AS matched_edge INDEXED BY idx_edge_to_type_from_id\n"
      "  ON matched_edge.to_node = target_endpoint.node_id\n{4}\n{6}\n{7}\nWHERE NOT EXISTS (\n  SELECT 1\n"
      "  FROM {2} AS source_seen\n  WHERE source_seen.node_id = matched_edge.from_node\n)",
      columns_from_source, columns_from_target, parts.source_table, parts.target_table, parts.type,
      node_join_sql("target_node", "matched_edge.to_node", target),
      node_join_sql("source_node", "matched_edge.from_node", source), parts.edge_joins);
}

// Adds the same two walks. The LEFT JOIN with IS NULL leaves out of the second count what the
// first has: with 3 relationships from matching sources, 4 into matching targets and 2 in both
// groups, the result is 3 + 2 = 5. node_id is unique in source_seen, so the join multiplies no
// rows.
std::string or_count_sql(const EdgeReadParts& parts, const std::string& alias, const LiteralEndpointSpec& source,
                         const LiteralEndpointSpec& target) {
  return fmt::format(
      "\nSELECT (\n  SELECT COUNT(*)\n  FROM {0} AS source_endpoint\n"
      "  JOIN edge AS matched_edge INDEXED BY idx_edge_from_type_to_id\n"
      "    ON matched_edge.from_node = source_endpoint.node_id\n{2}\n  {3}\n) + (\n  SELECT COUNT(*)\n"
      "  FROM {1} AS target_endpoint\n  JOIN edge AS matched_edge INDEXED BY idx_edge_to_type_from_id\n"
      "    ON matched_edge.to_node = target_endpoint.node_id\n{2}\n  {4}\n  LEFT JOIN {0} AS source_seen\n"
      "    ON source_seen.node_id = matched_edge.from_node\n  WHERE source_seen.node_id IS NULL\n) AS {5}",
      parts.source_table, parts.target_table, parts.type, node_join_sql("target_node", "matched_edge.to_node", target),
      node_join_sql("source_node", "matched_edge.from_node", source), alias);
}

}  // namespace literal_edge_read_detail

std::optional<EndpointPredicate> endpoint_value_list_predicate(const ql::Expression& expr) {
  const auto* in = std::get_if<ql::BooleanExpr>(&expr.node);
  if (in == nullptr || in->op != ql::BooleanOp::In || !in->right) return std::nullopt;
  const auto* general = std::get_if<ql::GeneralExpr>(&in->left->node);
  if (general == nullptr || !std::holds_alternative<ql::PropertyAccess>(*general)) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> access = property_access_ref(*in->left);
  std::optional<std::vector<std::string>> values = string_list_values(**in->right);
  if (!access || !values) return std::nullopt;
  // Order and repeats do not change what IN means, so ['y', 'x', 'x'] becomes {x, y}. Lists with
  // the same members then compare equal and can share a table.
  std::sort(values->begin(), values->end());
  values->erase(std::unique(values->begin(), values->end()), values->end());
  return EndpointPredicate{std::move(access->first), std::move(access->second), std::move(*values)};
}

std::optional<LiteralEndpointSpec> resolve_literal_endpoint(const backend::Store& db,
                                                            const std::optional<std::string>& label,
                                                            const EndpointPredicate& predicate) {
  std::optional<LabelFilter> labels = resolve_label_filter(db, label);
  if (!labels) return std::nullopt;
  const std::optional<std::int64_t> key_id = backend::catalog::key_id_lookup(db.connection, db.catalog, predicate.key);
  if (!key_id) return std::nullopt;
  return LiteralEndpointSpec{std::move(labels->group_ids), predicate.values,
                             StoreReadCatalog(db).text_index_name("np_txt_full_eq", *key_id), *key_id,
                             labels->any_label};
}

// Gives nothing only before the first catalog lookup, when the query has another shape; after that
// each return is a plan.
std::optional<engine::StatementPlan> try_literal_edge_read(const backend::Store& db,
                                                           const std::vector<ql::Clause>& clauses) {
  using namespace literal_edge_read_detail;
  const std::optional<MatchReturnFrame> frame = match_return_frame(clauses, true);
  if (!frame) return std::nullopt;
  const std::optional<EdgePatternShape> shape = edge_pattern_shape(frame->match->pattern.front());
  if (!shape) return std::nullopt;
  std::optional<EndpointPredicates> predicates = endpoint_predicates(*frame->match, *shape);
  if (!predicates) return std::nullopt;

  const std::vector<ql::Expression>& exprs = frame->ret->exprs;
  const std::optional<std::string> count = exprs.size() == 1 ? count_star_alias(exprs.front()) : std::nullopt;
  std::vector<ProjectionItem> items;
  std::vector<std::string> aliases;
  if (!count) {
    for (const ql::Expression& expr : exprs) {
      std::optional<ProjectionItem> item = classify_edge_projection_item(expr, *shape);
      if (!item) return std::nullopt;
      aliases.push_back(item->alias);
      items.push_back(std::move(*item));
    }
  }

  const std::optional<LiteralEndpointSpec> source = resolve_literal_endpoint(db, shape->source_label, predicates->source);
  if (!source) return empty_projection_plan(aliases, count);
  const std::optional<LiteralEndpointSpec> target = resolve_literal_endpoint(db, shape->target_label, predicates->target);
  if (!target) return empty_projection_plan(aliases, count);
  std::optional<std::int64_t> type_id;
  if (shape->type) {
    type_id = backend::catalog::edge_type_id_lookup(db.connection, db.catalog, *shape->type);
    if (!type_id) return empty_projection_plan(aliases, count);
  }
  std::vector<ResolvedItem> resolved;
  for (const ProjectionItem& item : items) resolved.push_back(resolve_item_key_id(db, item));

  EdgeReadParts parts;
  parts.source_table = sql::quote_ident(kSourceEndpoint);
  parts.target_table = sql::quote_ident(*source == *target ? kSourceEndpoint : kTargetEndpoint);
  parts.type = type_id ? fmt::format(" AND matched_edge.type_id = {}", *type_id) : "";
  ColumnContext context;
  context.edge_id = "matched_edge.id";
  context.edge_joins = projection_joins(resolved, ItemRole::EdgeProperty, "ep_proj");
  parts.edge_joins = edge_property_joins_sql(context.edge_joins);
  // The endpoint tables keep the matched value, so RETURN a.k after a.k IN ['x'] reads
  // source_endpoint.value and needs no lookup in node_property.
  const KnownValue source_known{source->key_id, "source_endpoint.value"};
  const KnownValue target_known{target->key_id, "target_endpoint.value"};

  std::string select;
  if (predicates->either) {
    if (count) {
      select = or_count_sql(parts, sql::quote_ident(*count), *source, *target);
    } else {
      // A walk from the source does not know whether the target's value is in its list, so
      // target_known stays unset and b.j is looked up by node id. The other walk mirrors this.
      ColumnContext from_source = context;
      from_source.source_id = "source_endpoint.node_id";
      from_source.target_id = "matched_edge.to_node";
      from_source.source_known = source_known;
      ColumnContext from_target = context;
      from_target.source_id = "matched_edge.from_node";
      from_target.target_id = "target_endpoint.node_id";
      from_target.target_known = target_known;
      select = or_items_sql(parts, projection_columns_sql(resolved, from_source),
                            projection_columns_sql(resolved, from_target), *source, *target);
    }
  } else {
    // The smaller list decides: 64 and 200 values give the scan, 63 and 200 the walk. A named type
    // leads to the walk whatever the sizes.
    const bool edge_driven = !type_id && std::min(source->values.size(), target->values.size()) >= kEdgeDrivenMinValues;
    context.source_id = "source_endpoint.node_id";
    context.target_id = "target_endpoint.node_id";
    context.source_known = source_known;
    context.target_known = target_known;
    const std::string head = count ? "SELECT COUNT(*) AS " + sql::quote_ident(*count)
                                   : "SELECT\n  " + projection_columns_sql(resolved, context);
    select = and_select_sql(parts, head, edge_driven, count.has_value());
  }
  std::vector<engine::Op> body;
  body.emplace_back(engine::op::Exec{preparation_sql(*source, *target)});
  // One flag for each column of the SELECT: one for a count, otherwise one per projected item.
  body.emplace_back(engine::op::YieldSelect{
      std::move(select), std::vector<std::uint8_t>(count ? 1 : resolved.size(), engine::kColumnPlain)});
  return deferred_read_plan(std::move(body));
}

}  // namespace zarn::runtime
