/*
 * Plans two OPTIONAL MATCH statement forms as one SQL statement each. Both planners check the
 * clauses, lower the patterns to learn what each RETURN item reads, and let side_select_sql write
 * an inner SELECT for each MATCH. These become common table expressions under an outer SELECT,
 * which joins the two sides or adds the row of nulls. DISTINCT, ORDER BY and paging are kept out
 * of the inner SELECTs and applied to the outer one, since they concern the combined rows. A check
 * that fails along the way gives none.
 */
#include "core/backends/default/runtime/optional_match_shapes.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/backends/default/runtime/chain_sql.h"
#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/read_only_query.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/runtime/store_read_catalog.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_plan_sql.h"
#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/engine/ir/lower_match_entry.h"
#include "core/engine/segment_visitors.h"
#include "ql/ast/expression_children.h"

namespace zarn::runtime {

namespace optional_shapes_detail {

namespace ir = engine::ir;
using ItemKind = ir::ReturnItemKind;

// Names of the common table expressions in the SQL built below. RETURN columns with their prefix
// are refused by is_reserved_output_name.
constexpr std::string_view kBaseTable = "__zarn_base_0";
constexpr std::string_view kOptionalTable = "__zarn_optional_0";
constexpr std::string_view kOptionalRowsTable = "__zarn_optional_rows_0";

// The hidden column that carries a shared node's id out of both sides: n gives __corr_n. Both
// sides must use the same name, since the join condition writes it once for the two tables.
std::string corr_column_name(const std::string& var) { return "__corr_" + var; }

// A kind outside this list answers false, which makes both planners give up.
bool is_entity_item(const ir::ReturnItem& item) {
  switch (item.kind()) {
    case ItemKind::Node: case ItemKind::NodeProperty: case ItemKind::NodeId: case ItemKind::Edge:
    case ItemKind::EdgeProperty: case ItemKind::EdgeId: case ItemKind::EdgeType:
      return true;
    default:
      return false;
  }
}

// The graph variable an entity item reads; none for an anonymous one.
std::optional<std::string> entity_item_var(const ir::LoweredMatch& match, const ir::ReturnItem& item) {
  const auto name_at = [](const std::vector<std::string>& names, ir::Slot slot) -> std::optional<std::string> {
    const auto index = static_cast<std::size_t>(slot);
    // A negative slot is refused by its own sign, since the cast would turn it into a huge index.
    // A slot past the end and an empty name also give none.
    if (slot < 0 || index >= names.size() || names[index].empty()) return std::nullopt;
    return names[index];
  };
  // Node items index node_names and edge items index edge_names. The same slot number means
  // different variables in the two lists, so the item's type has to choose the list.
  return std::visit(
      [&](const auto& it) -> std::optional<std::string> {
        using T = std::remove_cvref_t<decltype(it)>;
        if constexpr (std::is_same_v<T, ir::ReturnItem::Node> || std::is_same_v<T, ir::ReturnItem::NodeProperty> ||
                      std::is_same_v<T, ir::ReturnItem::NodeId>) {
          return name_at(match.node_names, it.var);
        } else if constexpr (std::is_same_v<T, ir::ReturnItem::Edge> ||
                             std::is_same_v<T, ir::ReturnItem::EdgeProperty> ||
                             std::is_same_v<T, ir::ReturnItem::EdgeId> ||
                             std::is_same_v<T, ir::ReturnItem::EdgeType>) {
          return name_at(match.edge_names, it.var);
        } else {
          return std::nullopt;
        }
      },
      item.node);
}

// Returns a reference into the argument, which must outlive it. Removing the alias first keeps the
// planner from wrapping an item in two aliases when it sets the output name.
const ql::Expression& unaliased_item(const ql::Expression& e) {
  const auto* alias = std::get_if<ql::Alias>(&e.node);
  return alias != nullptr ? *alias->expr : e;
}

ql::Expression aliased(ql::Expression expr, std::string name) {
  return ql::Expression(ql::Alias{types::Box<ql::Expression>(std::move(expr)), std::move(name)});
}

ql::Expression id_of(const std::string& var) {
  return ql::Expression(ql::FunctionE{"id", {ql::Expression(ql::VarE{var})}, false});
}

// Whether a condition of the plan's pattern or WHERE may raise.
bool conditions_may_fail(const ir::ReadPlan& plan) {
  const auto may_fail = [](const std::optional<ir::ResolvedWhereIR>& filter) {
    return filter && sql::read::filter_may_fail(*filter);
  };
  const auto element_may_fail = [&](const auto& element) { return may_fail(element.filter); };
  // Conditions can sit on the whole match or on a single node or edge, so all three places are
  // checked. An absent filter cannot fail.
  return may_fail(plan.match.filter) ||
         std::any_of(plan.match.nodes.begin(), plan.match.nodes.end(), element_may_fail) ||
         std::any_of(plan.match.edges.begin(), plan.match.edges.end(), element_may_fail);
}

// The SELECT of one MATCH with a RETURN of plain columns: none when the
// read emitters cannot write it in one piece (the staged script then runs
// the whole statement), or, for `unreached_matches` (a side matched apart
// from the rows that reach it), when a condition could raise on a match no
// row reaches.
std::optional<std::string> side_select_sql(const backend::Store& db, const ql::MatchClause& match,
                                           ql::ReturnClause ret, bool unreached_matches) {
  // The lowering below gets a pointer to the RETURN inside this vector, so the vector has to stay
  // alive and unchanged while the plan is built.
  const std::vector<ql::Clause> statement{ql::Clause(match), ql::Clause(std::move(ret))};
  if (read_needs_staged_pipeline(db, statement)) return std::nullopt;
  const ir::ReadPlan plan = ir::lower_match(db.functions, match.pattern, match.where_, &statement[1]);
  const ir::Projection& projection = plan.projection;
  // The side has to be a bare list of rows, because the outer SELECT puts its own join, grouping
  // and order on top. A returned unsupported reason means the emitter cannot write the plan.
  if (!std::holds_alternative<ir::ProjectionFilter::None>(projection.filter.node) || projection.aggregating ||
      !projection.order_by.empty() || !plan.match.paths.empty() ||
      (plan.match.filter && where_has_exists_subquery(*plan.match.filter)) ||
      sql::read::read_plan_unsupported_reason(plan) || (unreached_matches && conditions_may_fail(plan))) {
    return std::nullopt;
  }
  return sql::read::emit_read_plan(StoreReadCatalog(db), plan);
}

// Whether every expression of the patterns and the WHERE lists its variables
// and reads only variables the patterns bind.
bool reads_only_own_variables(const ql::MatchClause& match) {
  // Names a pattern binds, to which the names of whole paths are added.
  engine::NameSet bound = engine::pattern_variables(match.pattern);
  for (const ql::PathPattern& path : match.pattern)
    if (path.var) bound.insert(*path.var);
  engine::NameSet read;
  bool listed = true;
  // Once one expression cannot list its variables, the rest are skipped and the answer is false,
  // since an unlisted variable might belong to the other side.
  const auto collect = [&](const ql::Expression& e) { listed = listed && engine::expr_free_variables(e, read, {}); };
  ql::for_each_path_child(match.pattern, collect);
  if (match.where_) collect(match.where_->predicate);
  // The optional side is a SELECT of its own and cannot see the base's columns. For MATCH (a), (c)
  // OPTIONAL MATCH (a)-->(b), a WHERE b.x = a.x passes because the optional pattern binds a too,
  // while b.x = c.x is refused.
  return listed && std::all_of(read.begin(), read.end(), [&](const std::string& v) { return bound.contains(v); });
}

// RETURN names become column names next to hidden ones such as __corr_n, so an alias with one of
// these prefixes could clash with them.
bool is_reserved_output_name(const std::string& name) {
  return name.starts_with("__ob_") || name.starts_with("__agg_") || name.starts_with("__corr_") ||
         name.starts_with("__zarn_");
}

}  // namespace optional_shapes_detail

using namespace optional_shapes_detail;

std::optional<engine::StatementPlan> plan_match_then_optional(const backend::Store& db,
                                                              const std::vector<ql::Clause>& clauses) {
  if (clauses.size() != 3) return std::nullopt;
  const auto* base = std::get_if<ql::MatchClause>(&clauses[0]);
  const auto* optional_clause = std::get_if<ql::OptionalMatchClause>(&clauses[1]);
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses[2]);
  if (base == nullptr || optional_clause == nullptr || ret == nullptr || ret->exprs.empty()) return std::nullopt;
  const ql::MatchClause& optional = optional_clause->match_;

  const PatternVarNames base_vars = pattern_var_names(base->pattern);
  const PatternVarNames optional_vars = pattern_var_names(optional.pattern);
  std::set<std::string> correlated;
  // The join compares node ids only. A relationship named in both patterns would not be tied to
  // the base's relationship, so it is refused.
  for (const std::string& rel : optional_vars.relationships)
    if (base_vars.relationships.contains(rel)) return std::nullopt;
  for (const std::string& node : optional_vars.nodes)
    if (base_vars.nodes.contains(node)) correlated.insert(node);
  // Without a shared node the join would have no condition to write after ON.
  if (correlated.empty() || !reads_only_own_variables(optional)) return std::nullopt;

  // Both patterns lowered together give each RETURN item its kind and the
  // variable that decides its side.
  std::vector<ql::PathPattern> both = base->pattern;
  both.insert(both.end(), optional.pattern.begin(), optional.pattern.end());
  // DISTINCT, ORDER BY and paging are left out, and the WHERE is not passed on below: this
  // lowering only classifies the items. The SQL comes from a separate lowering of each side.
  const ql::Clause plain_return = ql::ReturnClause{ret->exprs, false, {}, {}, {}};
  const ir::ReadPlan whole = ir::lower_match_fresh(db.functions, both, std::nullopt, &plain_return);
  const auto& items = whole.projection.items;
  // The loop below pairs items[i] with ret->exprs[i], so the two lists must have the same length.
  if (items.size() != ret->exprs.size() || !whole.match.paths.empty()) return std::nullopt;

  ql::ReturnClause base_return, optional_return;
  std::set<std::string> names;
  std::vector<std::pair<std::string, bool>> outputs;  // name, read from the optional side
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& name = ir::projection_alias(items[i]);
    const auto var = entity_item_var(whole.match, items[i]);
    // A repeated output name is refused as well, because names key the column map and the columns
    // of the inner SELECTs.
    if (!is_entity_item(items[i]) || !var || is_reserved_output_name(name) || !names.insert(name).second)
      return std::nullopt;
    // A shared node counts as the base's, so it keeps its value in a row without a partner, where
    // the optional side is null. In MATCH (a) OPTIONAL MATCH (a)-[r]->(b) RETURN a, r.w, b, only a
    // is read from the base.
    const bool optional_side = !base_vars.nodes.contains(*var) && !base_vars.relationships.contains(*var);
    (optional_side ? optional_return : base_return).exprs.push_back(aliased(unaliased_item(ret->exprs[i]), name));
    outputs.emplace_back(name, optional_side);
  }
  // The ids are added to both inner SELECTs but not to outputs, so the join can use them and the
  // final result does not show them.
  for (const std::string& var : correlated) {
    base_return.exprs.push_back(aliased(id_of(var), corr_column_name(var)));
    optional_return.exprs.push_back(aliased(id_of(var), corr_column_name(var)));
  }
  // The base's conditions run on its own rows, so a condition that may raise is no obstacle here.
  const auto base_sql = side_select_sql(db, *base, std::move(base_return), false);
  if (!base_sql) return std::nullopt;
  // The optional side matches every correlated node, not only the base's.
  const auto optional_sql = side_select_sql(db, optional, std::move(optional_return), true);
  if (!optional_sql) return std::nullopt;

  const std::string base_table = sql::quote_ident(kBaseTable);
  const std::string optional_table = sql::quote_ident(kOptionalTable);
  ColumnMap map;
  std::vector<std::string> columns, values, join;
  for (const auto& [name, optional_side] : outputs) {
    // For each output the qualified column is written once and used three times: in the SELECT
    // list, as a grouping value for DISTINCT, and in the map for ORDER BY. It is moved into the
    // map last, after the other two have read its text.
    ChainColumn column{fmt::format("{}.{}", optional_side ? optional_table : base_table, sql::quote_ident(name))};
    columns.push_back(fmt::format("{} AS {}", column.sql, sql::quote_ident(name)));
    values.push_back(column.sql);
    map.insert_or_assign(name, std::move(column));
  }
  for (const std::string& var : correlated) {
    // One equality per shared node: with a and b shared, the condition compares __corr_a and
    // __corr_b and joins the two with AND.
    join.push_back(fmt::format("{0}.{1} = {2}.{1}", base_table, sql::quote_ident(corr_column_name(var)),
                               optional_table));
  }
  // DISTINCT groups by the equality keys, so that equal lists are one row.
  std::string sql = fmt::format("WITH {} AS (\n{}\n),\n{} AS (\n{}\n)\nSELECT {}\nFROM {}\nLEFT JOIN {} ON {}{}",
                                base_table, *base_sql, optional_table, *optional_sql, fmt::join(columns, ", "),
                                base_table, optional_table, fmt::join(join, " AND "),
                                ret->distinct ? sql::distinct_group_by_sql(values) : "");
  // Runs after the grouping text has been added, as SQL wants ORDER BY and LIMIT behind GROUP BY.
  // If the sort or paging cannot be written, the finished SQL is dropped.
  if (!append_order_and_paging(sql, ret->order_by, ret->skip, ret->limit, map, {})) return std::nullopt;
  // The items of the joint lowering are in RETURN order, the same order as the outer columns.
  return single_select_plan(std::move(sql), projection_phases(items));
}

std::optional<engine::StatementPlan> plan_optional_alone(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses) {
  if (clauses.size() != 2) return std::nullopt;
  const auto* optional_clause = std::get_if<ql::OptionalMatchClause>(&clauses[0]);
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses[1]);
  if (optional_clause == nullptr || ret == nullptr || ret->exprs.empty()) return std::nullopt;
  const ql::MatchClause& match = optional_clause->match_;

  // The RETURN without DISTINCT, ORDER BY and paging serves twice: for the lowering that
  // classifies the items, and for the inner SELECT.
  const std::vector<ql::Clause> statement{ql::Clause(match),
                                          ql::Clause(ql::ReturnClause{ret->exprs, false, {}, {}, {}})};
  if (read_needs_staged_pipeline(db, statement)) return std::nullopt;
  const ir::ReadPlan plan = ir::lower_match(db.functions, match.pattern, match.where_, &statement[1]);
  std::vector<std::string> names;
  for (const ir::ReturnItem& item : plan.projection.items) {
    if (!is_entity_item(item) || is_reserved_output_name(ir::projection_alias(item))) return std::nullopt;
    names.push_back(ir::projection_alias(item));
  }
  // Each RETURN expression must have given exactly one column, otherwise the lists built below
  // would not match the RETURN.
  if (names.empty() || names.size() != ret->exprs.size()) return std::nullopt;
  // Here each match is itself a result row, so there are no unreached matches to guard against.
  const auto inner = side_select_sql(db, match, std::get<ql::ReturnClause>(statement[1]), false);
  if (!inner) return std::nullopt;

  const std::string matches = sql::quote_ident(kOptionalTable);
  const std::string rows = sql::quote_ident(kOptionalRowsTable);
  // Four lists in the same column order. kept and nulls are the two arms of the UNION ALL, which
  // pairs columns by position; outer and values read the combined rows.
  std::vector<std::string> kept, nulls, outer, values;
  std::vector<std::pair<std::string, std::uint8_t>> row_names;
  for (const std::string& name : names) {
    const std::string quoted = sql::quote_ident(name);
    kept.push_back(fmt::format("{}.{} AS {}", matches, quoted, quoted));
    nulls.push_back(fmt::format("NULL AS {}", quoted));
    outer.push_back(fmt::format("{}.{} AS {}", rows, quoted, quoted));
    values.push_back(fmt::format("{}.{}", rows, quoted));
    row_names.emplace_back(name, engine::kColumnPlain);
  }
  // With three matches the first arm gives three rows and NOT EXISTS closes the second. With no
  // match the first arm is empty and the second, having no FROM, gives exactly one row of nulls.
  std::string sql = fmt::format(
      "WITH {0} AS (\n{1}\n),\n{2} AS (\nSELECT {3}\nFROM {0}\nUNION ALL\nSELECT {4}\n"
      "WHERE NOT EXISTS (SELECT 1 FROM {0})\n)\nSELECT {5}\nFROM {2}{6}",
      matches, *inner, rows, fmt::join(kept, ", "), fmt::join(nulls, ", "), fmt::join(outer, ", "),
      ret->distinct ? sql::distinct_group_by_sql(values) : "");
  // Sorting and paging read the combined rows, so the row of nulls takes part too: with no match,
  // SKIP 1 leaves an empty result.
  if (!append_order_and_paging(sql, ret->order_by, ret->skip, ret->limit, columns_over(kOptionalRowsTable, row_names),
                               {})) {
    return std::nullopt;
  }
  return single_select_plan(std::move(sql), projection_phases(plan.projection.items));
}

}  // namespace zarn::runtime
