/*
 * Turns a plain MATCH and RETURN over one node, or over one directed relationship, into a single
 * SELECT, and holds the recognisers and SQL builders for such reads. The work goes from syntax to
 * names to ids to text: the frame and pattern are checked, the returned items are classified by
 * role, labels, keys and types are looked up, and the joins are listed before the columns that
 * refer to them. ColumnContext carries the aliases from the FROM clause to the column list, so a
 * join listed there must also be written into the FROM clause. An empty optional refuses the
 * shape, while a name missing from the catalog still gets an answer.
 */
#include "core/backends/default/runtime/literal_projection.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/catalog/catalog_cache.h"
#include "core/backends/default/catalog/label_groups.h"
#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::runtime {

namespace literal_projection_detail {

bool same_name_ascii_ci(std::string_view a, std::string_view b) {
  // Folds A to Z only, whatever the locale, so COUNT equals count and bytes outside ASCII must
  // match exactly. The sizes are compared first because std::equal reads as many characters from b
  // as a has.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// (variable, key) of v.key; v['key'] is left to the general route, whose
// column name it keeps.
std::optional<std::pair<std::string, std::string>> plain_property_access(const ql::Expression& e) {
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  if (general == nullptr || !std::holds_alternative<ql::PropertyAccess>(*general)) return std::nullopt;
  return property_access_ref(e);
}

// Refuses inline properties and a second label, for which the SELECTs here write no condition.
// only_label relies on this, as it looks at the first label alone.
bool single_label_node(const ql::NodePattern& node) {
  return node.var && node.labels.size() <= 1 && node.properties.empty();
}

std::optional<std::string> only_label(const ql::NodePattern& node) {
  if (node.labels.empty()) return std::nullopt;
  return node.labels.front();
}

std::string id_list(const std::vector<std::int64_t>& ids) { return fmt::format("{}", fmt::join(ids, ", ")); }

std::optional<std::int64_t> join_for(const std::vector<ProjectionJoin>& joins, std::int64_t key_id,
                                     std::string* alias) {
  for (const ProjectionJoin& join : joins) {
    if (join.key_id == key_id) {
      *alias = join.alias;
      return key_id;
    }
  }
  return std::nullopt;
}

// Takes the cheapest source that is set: a column already holding the value, then a join made for
// the key, then a subquery by node id. A key without an id is in no dictionary entry, so the
// column is NULL. The known column counts only for its own key: with a known value for key 7, key
// 9 still goes to a join or the subquery.
std::string node_value_sql(const ResolvedItem& item, const std::string& node_id, const std::optional<KnownValue>& known,
                           const std::vector<ProjectionJoin>& joins) {
  if (!item.key_id) return "NULL";
  if (known && known->key_id == *item.key_id) return known->column;
  std::string alias;
  if (join_for(joins, *item.key_id, &alias)) return alias + ".value";
  return fmt::format(
      "(SELECT np.value FROM node_property AS np WHERE np.node_id = ({}) AND np.key_id = {} LIMIT 1)", node_id,
      *item.key_id);
}

std::string column_value_sql(const ResolvedItem& item, const ColumnContext& context) {
  switch (item.role) {
    case ItemRole::SourceProperty:
      return node_value_sql(item, context.source_id, context.source_known, context.source_joins);
    case ItemRole::TargetProperty:
      return node_value_sql(item, context.target_id, context.target_known, context.target_joins);
    case ItemRole::EdgeProperty: {
      if (!item.key_id) return "NULL";
      std::string alias;
      if (join_for(context.edge_joins, *item.key_id, &alias)) return alias + ".value";
      return fmt::format(
          "(SELECT ep.value FROM edge_property AS ep WHERE ep.edge_id = ({}) AND ep.key_id = {} LIMIT 1)",
          context.edge_id, *item.key_id);
    }
    case ItemRole::EdgeType:
      if (context.type_join) return *context.type_join + ".type";
      // Unlike the property lookups, this names matched_edge directly rather than through the
      // context, so a FROM clause without a type join has to use that alias for the edge table.
      return "(SELECT et.type FROM edge_type AS et WHERE et.id = (matched_edge.type_id) LIMIT 1)";
  }
  return "NULL";
}

std::vector<std::string> item_aliases(const std::vector<ResolvedItem>& items) {
  std::vector<std::string> aliases;
  for (const ResolvedItem& item : items) aliases.push_back(item.alias);
  return aliases;
}

}  // namespace literal_projection_detail

// Only an aliased count counts here: count(*) AS c gives c, while a bare count(*), count(DISTINCT
// x) or count(a) gives nothing. The star arrives as a variable named "*".
std::optional<std::string> count_star_alias(const ql::Expression& item) {
  using namespace literal_projection_detail;
  const auto* alias = std::get_if<ql::Alias>(&item.node);
  if (alias == nullptr) return std::nullopt;
  const auto* call = std::get_if<ql::FunctionE>(&alias->expr->node);
  if (call == nullptr || call->distinct || call->args.size() != 1 || !same_name_ascii_ci(call->name, "count")) {
    return std::nullopt;
  }
  const auto* star = std::get_if<ql::VarE>(&call->args.front().node);
  if (star == nullptr || star->name != "*") return std::nullopt;
  return alias->name;
}

// The column name of an item without AS. The function name is written in lower case however the
// query spelled it, so TYPE(r) is named type(r).
std::optional<std::string> default_column_name(const ql::Expression& expr) {
  using namespace literal_projection_detail;
  if (auto access = plain_property_access(expr)) return access->first + "." + access->second;
  const auto* call = std::get_if<ql::FunctionE>(&expr.node);
  if (call == nullptr || call->distinct || call->args.size() != 1 || !same_name_ascii_ci(call->name, "type")) {
    return std::nullopt;
  }
  if (const auto* var = std::get_if<ql::VarE>(&call->args.front().node)) return "type(" + var->name + ")";
  return std::nullopt;
}

// The pointer refers into the syntax tree, to the expression under the alias or to the item
// itself, so it is valid only as long as that tree is.
std::optional<std::pair<std::string, const ql::Expression*>> projection_item_parts(const ql::Expression& item) {
  if (const auto* alias = std::get_if<ql::Alias>(&item.node)) return std::make_pair(alias->name, &*alias->expr);
  std::optional<std::string> name = default_column_name(item);
  if (!name) return std::nullopt;
  return std::make_pair(std::move(*name), &item);
}

// edge_pattern_shape has made the three variables distinct, so at most one role fits. A type item
// carries an empty key, and type() of a node variable falls through to the property test and is
// refused.
std::optional<ProjectionItem> classify_edge_projection_item(const ql::Expression& item, const EdgePatternShape& shape) {
  using namespace literal_projection_detail;
  auto parts = projection_item_parts(item);
  if (!parts) return std::nullopt;
  auto& [alias, inner] = *parts;
  if (single_var_call_arg(*inner, "type") == shape.edge_var) {
    return ProjectionItem{"", std::move(alias), ItemRole::EdgeType};
  }
  auto access = plain_property_access(*inner);
  if (!access) return std::nullopt;
  auto& [var, key] = *access;
  if (var == shape.source_var) return ProjectionItem{std::move(key), std::move(alias), ItemRole::SourceProperty};
  if (var == shape.target_var) return ProjectionItem{std::move(key), std::move(alias), ItemRole::TargetProperty};
  if (var == shape.edge_var) return ProjectionItem{std::move(key), std::move(alias), ItemRole::EdgeProperty};
  return std::nullopt;
}

// The frame holds pointers into clauses, which must outlive it. where_allowed only lets a WHERE
// pass; its content is not looked at here, so a caller that allows it has to handle the predicate
// itself.
std::optional<MatchReturnFrame> match_return_frame(const std::vector<ql::Clause>& clauses, bool where_allowed) {
  if (clauses.size() != 2) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[0]);
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses[1]);
  if (match == nullptr || ret == nullptr) return std::nullopt;
  if ((match->where_ && !where_allowed) || match->pattern.size() != 1 || match->pattern.front().var) {
    return std::nullopt;
  }
  // The SELECTs built from this frame have no DISTINCT, ORDER BY, OFFSET or LIMIT, so a query that
  // asks for one is refused. At least one item is required, which keeps the column list from being
  // empty.
  if (ret->distinct || !ret->order_by.empty() || ret->skip || ret->limit || ret->exprs.empty()) return std::nullopt;
  return MatchReturnFrame{match, ret};
}

std::optional<EdgePatternShape> edge_pattern_shape(const ql::PathPattern& path) {
  using namespace literal_projection_detail;
  if (path.pattern.size() != 3) return std::nullopt;
  const auto* first = std::get_if<ql::NodePattern>(&path.pattern[0]);
  const auto* edge = std::get_if<ql::RelationPattern>(&path.pattern[1]);
  const auto* last = std::get_if<ql::NodePattern>(&path.pattern[2]);
  if (first == nullptr || edge == nullptr || last == nullptr) return std::nullopt;
  // (a)-[r]->(a) is refused because the SQL treats the two ends as separate nodes and has no
  // condition that they are the same.
  if (!single_label_node(*first) || !single_label_node(*last) || *first->var == *last->var) return std::nullopt;
  if (!edge->var || edge->type_.size() > 1 || !edge->properties.empty() || edge->range) return std::nullopt;
  if (edge->direction != ql::Direction::RightD && edge->direction != ql::Direction::LeftD) return std::nullopt;
  // The shape follows the stored direction, not the written order: (a)<-[r]-(b) gives b as source
  // and a as target, so source always matches from_node.
  const bool forward = edge->direction == ql::Direction::RightD;
  const ql::NodePattern& source = forward ? *first : *last;
  const ql::NodePattern& target = forward ? *last : *first;
  EdgePatternShape shape{*source.var, *target.var, *edge->var, only_label(source), only_label(target), std::nullopt};
  if (!edge->type_.empty()) shape.type = edge->type_.front();
  if (shape.edge_var == shape.source_var || shape.edge_var == shape.target_var) return std::nullopt;
  return shape;
}

// Has three outcomes: no label asked for gives the default filter, a label found in groups gives
// their ids, and a label that is unknown or in no group gives nothing, meaning no node can match.
// Nodes are filtered by group, so a label in groups 5 and 9 selects nodes with label_group_id 5 or
// 9.
std::optional<LabelFilter> resolve_label_filter(const backend::Store& db, const std::optional<std::string>& label) {
  if (!label) return LabelFilter{};
  const std::optional<std::int64_t> label_id = backend::catalog::label_type_id_lookup(db.connection, db.catalog, *label);
  if (!label_id) return std::nullopt;
  std::vector<std::int64_t> groups = backend::catalog::label_group_id_lookup(db.catalog, db.connection, *label_id);
  if (groups.empty()) return std::nullopt;
  return LabelFilter{std::move(groups), false};
}

// An unknown key is not a failure: key_id stays empty and the column is NULL in each row. A type
// item has no key to look up.
ResolvedItem resolve_item_key_id(const backend::Store& db, const ProjectionItem& item) {
  ResolvedItem resolved{std::nullopt, item.alias, item.role};
  if (item.role != ItemRole::EdgeType) {
    resolved.key_id = backend::catalog::key_id_lookup(db.connection, db.catalog, item.key);
  }
  return resolved;
}

// Makes one join per distinct key, numbered in order of first use. Items with key ids 7, 9, 7 and
// prefix np_proj give np_proj_0 for 7 and np_proj_1 for 9, and the third item reuses the first
// join. Lists used in one SELECT need different prefixes, as each starts at 0.
std::vector<ProjectionJoin> projection_joins(const std::vector<ResolvedItem>& items, ItemRole role,
                                             std::string_view prefix) {
  std::vector<ProjectionJoin> joins;
  for (const ResolvedItem& item : items) {
    if (item.role != role || !item.key_id) continue;
    const bool seen = std::any_of(joins.begin(), joins.end(),
                                  [&](const ProjectionJoin& join) { return join.key_id == *item.key_id; });
    if (!seen) joins.push_back(ProjectionJoin{*item.key_id, fmt::format("{}_{}", prefix, joins.size())});
  }
  return joins;
}

// LEFT JOIN keeps a node that lacks the property and gives NULL for it. The key test must stay in
// the ON clause, since in WHERE it would drop those nodes. The index named is the one SQLite makes
// itself for the table's first key constraint; preparation fails if it does not exist.
std::string node_property_joins_sql(const std::vector<ProjectionJoin>& joins, std::string_view owner_id) {
  std::string sql;
  for (const ProjectionJoin& join : joins) {
    sql += fmt::format(
        "LEFT JOIN node_property AS {0} INDEXED BY sqlite_autoindex_node_property_1\n  ON {0}.node_id = {1}\n"
        " AND {0}.key_id = {2}\n",
        join.alias, owner_id, join.key_id);
  }
  return sql;
}

// Works as the node version does, but is tied to the alias matched_edge.
std::string edge_property_joins_sql(const std::vector<ProjectionJoin>& joins) {
  std::string sql;
  for (const ProjectionJoin& join : joins) {
    sql += fmt::format(
        "LEFT JOIN edge_property AS {0} INDEXED BY sqlite_autoindex_edge_property_1\n"
        "  ON {0}.edge_id = matched_edge.id\n AND {0}.key_id = {1}\n",
        join.alias, join.key_id);
  }
  return sql;
}

// Keeps the order of the items, on which the caller's column flags and the result columns depend.
std::string projection_columns_sql(const std::vector<ResolvedItem>& items, const ColumnContext& context) {
  using namespace literal_projection_detail;
  std::vector<std::string> columns;
  for (const ResolvedItem& item : items) {
    columns.push_back(fmt::format("{} AS {}", column_value_sql(item, context), sql::quote_ident(item.alias)));
  }
  return fmt::format("{}", fmt::join(columns, ",\n  "));
}

// The text begins with AND, so it can only follow an existing condition such as the id comparison
// of a join: groups 5 and 9 on alias n give AND n.label_group_id IN (5, 9).
std::string label_condition_sql(const LabelFilter& filter, std::string_view alias) {
  using namespace literal_projection_detail;
  if (filter.any_label) return "";
  return fmt::format("\n AND {}.label_group_id IN ({})", alias, id_list(filter.group_ids));
}

// A count over nothing is still one row, holding 0. A projection over nothing has no rows, but the
// NULL columns keep its column names and their number.
engine::StatementPlan empty_projection_plan(const std::vector<std::string>& aliases,
                                            const std::optional<std::string>& count_alias) {
  if (count_alias) return single_select_plan("SELECT 0 AS " + sql::quote_ident(*count_alias), {engine::kColumnPlain});
  std::vector<std::string> columns;
  for (const std::string& alias : aliases) columns.push_back("NULL AS " + sql::quote_ident(alias));
  return single_select_plan(fmt::format("SELECT {} WHERE 0", fmt::join(columns, ", ")),
                            std::vector<std::uint8_t>(aliases.size(), engine::kColumnPlain));
}

std::optional<engine::StatementPlan> try_literal_node_projection(const backend::Store& db,
                                                                 const std::vector<ql::Clause>& clauses) {
  using namespace literal_projection_detail;
  const std::optional<MatchReturnFrame> frame = match_return_frame(clauses, false);
  if (!frame) return std::nullopt;
  const ql::PathPattern& path = frame->match->pattern.front();
  const auto* node = path.pattern.size() == 1 ? std::get_if<ql::NodePattern>(&path.pattern.front()) : nullptr;
  if (node == nullptr || !single_label_node(*node)) return std::nullopt;

  const std::vector<ql::Expression>& exprs = frame->ret->exprs;
  const std::optional<std::string> count = exprs.size() == 1 ? count_star_alias(exprs.front()) : std::nullopt;
  std::vector<ProjectionItem> items;
  if (!count) {
    for (const ql::Expression& expr : exprs) {
      auto parts = projection_item_parts(expr);
      if (!parts) return std::nullopt;
      auto access = plain_property_access(*parts->second);
      // Only properties of the matched node fit; any other variable or expression refuses the
      // whole query, not just that column.
      if (!access || access->first != *node->var) return std::nullopt;
      items.push_back(ProjectionItem{std::move(access->second), std::move(parts->first), ItemRole::SourceProperty});
    }
  }

  const std::optional<LabelFilter> labels = resolve_label_filter(db, only_label(*node));
  // The text is empty both for any label and for a label that was not found. Without the two tests
  // of labels below, an unknown label would therefore select every node.
  const std::string label_filter =
      labels && !labels->any_label
          ? fmt::format("WHERE matched_node.label_group_id IN ({})", id_list(labels->group_ids))
          : std::string();
  if (count) {
    if (!labels) return empty_projection_plan({}, count);
    return single_select_plan(fmt::format("\nSELECT COUNT(*) AS {}\nFROM node AS matched_node\n{}",
                                          sql::quote_ident(*count), label_filter),
                              {engine::kColumnPlain});
  }
  std::vector<ResolvedItem> resolved;
  for (const ProjectionItem& item : items) resolved.push_back(resolve_item_key_id(db, item));
  if (!labels) return empty_projection_plan(item_aliases(resolved), std::nullopt);

  ColumnContext context;
  context.source_id = "matched_node.id";
  context.source_joins = projection_joins(resolved, ItemRole::SourceProperty, "np_proj");
  return single_select_plan(
      fmt::format("\nSELECT\n  {}\nFROM node AS matched_node\n{}{}", projection_columns_sql(resolved, context),
                  node_property_joins_sql(context.source_joins, "matched_node.id"), label_filter),
      std::vector<std::uint8_t>(resolved.size(), engine::kColumnPlain));
}

std::optional<engine::StatementPlan> try_literal_edge_projection(const backend::Store& db,
                                                                 const std::vector<ql::Clause>& clauses) {
  using namespace literal_projection_detail;
  const std::optional<MatchReturnFrame> frame = match_return_frame(clauses, false);
  if (!frame) return std::nullopt;
  const std::optional<EdgePatternShape> shape = edge_pattern_shape(frame->match->pattern.front());
  if (!shape) return std::nullopt;

  const std::vector<ql::Expression>& exprs = frame->ret->exprs;
  const std::optional<std::string> count = exprs.size() == 1 ? count_star_alias(exprs.front()) : std::nullopt;
  std::vector<ProjectionItem> items;
  if (!count) {
    for (const ql::Expression& expr : exprs) {
      std::optional<ProjectionItem> item = classify_edge_projection_item(expr, *shape);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
  }
  std::vector<std::string> aliases;
  for (const ProjectionItem& item : items) aliases.push_back(item.alias);

  const std::optional<LabelFilter> source = resolve_label_filter(db, shape->source_label);
  if (!source) return empty_projection_plan(aliases, count);
  const std::optional<LabelFilter> target = resolve_label_filter(db, shape->target_label);
  if (!target) return empty_projection_plan(aliases, count);
  std::optional<std::int64_t> type_id;
  if (shape->type) {
    type_id = backend::catalog::edge_type_id_lookup(db.connection, db.catalog, *shape->type);
    if (!type_id) return empty_projection_plan(aliases, count);
  }
  // The label conditions sit in the ON clauses of the node joins, which leaves WHERE to the type
  // filter alone.
  const std::string from = fmt::format(
      "FROM edge AS matched_edge\nJOIN node AS source_node\n  ON source_node.id = matched_edge.from_node{}\n"
      "JOIN node AS target_node\n  ON target_node.id = matched_edge.to_node{}\n",
      label_condition_sql(*source, "source_node"), label_condition_sql(*target, "target_node"));
  const std::string type_filter = type_id ? fmt::format("WHERE matched_edge.type_id = {}\n", *type_id) : "";
  // A count reads no properties, so it leaves out the property and type joins.
  if (count) {
    return single_select_plan(
        fmt::format("\nSELECT COUNT(*) AS {}\n{}{}", sql::quote_ident(*count), from, type_filter),
        {engine::kColumnPlain});
  }

  std::vector<ResolvedItem> resolved;
  for (const ProjectionItem& item : items) resolved.push_back(resolve_item_key_id(db, item));
  ColumnContext context;
  context.source_id = "source_node.id";
  context.target_id = "target_node.id";
  context.edge_id = "matched_edge.id";
  // Three prefixes keep the aliases apart when both ends project the same key: RETURN a.k, b.k
  // uses source_np_proj_0 and target_np_proj_0.
  context.source_joins = projection_joins(resolved, ItemRole::SourceProperty, "source_np_proj");
  context.target_joins = projection_joins(resolved, ItemRole::TargetProperty, "target_np_proj");
  context.edge_joins = projection_joins(resolved, ItemRole::EdgeProperty, "ep_proj");
  const bool projects_type = std::any_of(resolved.begin(), resolved.end(),
                                         [](const ResolvedItem& item) { return item.role == ItemRole::EdgeType; });
  if (projects_type) context.type_join = "et_proj";
  const std::string type_join =
      projects_type ? "LEFT JOIN edge_type AS et_proj ON et_proj.id = matched_edge.type_id\n" : "";
  // The type filter has to come last, because it opens the WHERE clause and no join may follow it.
  return single_select_plan(
      fmt::format("\nSELECT\n  {}\n{}{}{}{}{}{}", projection_columns_sql(resolved, context), from,
                  node_property_joins_sql(context.source_joins, "source_node.id"),
                  node_property_joins_sql(context.target_joins, "target_node.id"), type_join,
                  edge_property_joins_sql(context.edge_joins), type_filter),
      std::vector<std::uint8_t>(resolved.size(), engine::kColumnPlain));
}

}  // namespace zarn::runtime
