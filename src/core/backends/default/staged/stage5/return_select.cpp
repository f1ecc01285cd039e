/*
 * Turns a projection without aggregates into one SQL statement over the binds table, read as b.
 * Each item is first rendered to an output value, a sort value and a column kind; these feed the
 * select list and the alias maps that the filter and ORDER BY read. The statement then takes one
 * of three shapes: keys and paging first with output values after, a plain SELECT, or a DISTINCT
 * by row numbers. Rendering an expression may add a lookup join, so the text of the joins is taken
 * after the last expression that uses them.
 */
#include "core/backends/default/staged/stage5/return_select.h"

#include <fmt/format.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/row_fields_after_writes.h"
#include "core/backends/default/staged/stage5/path_projection.h"
#include "core/backends/default/staged/stage5/projection_analysis.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/stage5_values.h"
#include "core/backends/default/staged/stage5/where_filter_tree.h"
#include "core/engine/ir/internal_names.h"
#include "types/overload.h"

namespace zarn::staged {

namespace return_select_detail {

using engine::ir::HybridPlan;
using engine::ir::ReturnItem;

// Values of ReturnSelect::column_kinds. emit_return_aggregates writes a literal 0 for its
// placeholder column, so the plain kind has to stay 0 in both places.
constexpr std::uint8_t kNodeColumn = 1;
constexpr std::uint8_t kEdgeColumn = 2;
constexpr std::uint8_t kPlainColumn = 0;

// Checks a slot before it is used as an index: a negative or too large one is an internal error,
// an empty name an invalid query. The result refers into the vector, so the plan must outlive it.
const std::string& var_name_at(const std::vector<std::string>& names, engine::ir::Slot slot, std::string_view what) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= names.size())
    throw internal_error(fmt::format("{} var out of bounds", what));
  const std::string& name = names[static_cast<std::size_t>(slot)];
  if (name.empty()) throw invalid_query(fmt::format("RETURN: {} var id {} is empty", what, slot));
  return name;
}

// A bare variable naming a carried binds column is a plain value; anything
// else that may be a reference is resolved to the entity it names.
bool needs_ref_materialising(const ProjectionScope& scope, const engine::ir::IRExpr& expr) {
  if (const auto* var = expr.get_if<engine::ir::IRExpr::Var>()) {
    // Having a column is not enough: a name that is also a node or relationship variable goes on
    // to the general test below.
    if (has_binds_column(scope.binds->schema, var->var) && !is_node_var(*scope.plan, var->var) &&
        !is_edge_var(*scope.plan, var->var))
      return false;
  }
  return may_hold_runtime_ref(expr);
}

// The two SQL texts differ where the output is built from something simpler. A node n is returned
// as the value node_value_sql builds, but sorts by its id column, so sorting does not need to
// build the node.
struct ItemValue {
  std::string value;     // the output value
  std::string order_by;  // what ORDER BY of the alias sorts by
  std::uint8_t kind = kPlainColumn;
};

// Picks the SQL by the kind of the item. Property, type and scalar reads go through the scope, so
// they may add joins to scope.joins; the caller must put the text of those joins in the same
// SELECT as the result.
ItemValue item_value(const ProjectionScope& scope, const ReturnItem& item) {
  const HybridPlan& plan = *scope.plan;
  const auto node = [&](engine::ir::Slot slot) { return id_col_name(var_name_at(plan.node_names, slot, "node")); };
  const auto edge = [&](engine::ir::Slot slot) { return id_col_name(var_name_at(plan.edge_names, slot, "edge")); };
  const auto same = [](std::string value) { return ItemValue{value, value, kPlainColumn}; };
  return std::visit(
      types::Overload{
          [&](const ReturnItem::Node& i) { return ItemValue{node_value_sql(node(i.var)), node(i.var), kNodeColumn}; },
          [&](const ReturnItem::Edge& i) { return ItemValue{edge_value_sql(edge(i.var)), edge(i.var), kEdgeColumn}; },
          [&](const ReturnItem::NodeId& i) { return same(node(i.var)); },
          [&](const ReturnItem::EdgeId& i) { return same(edge(i.var)); },
          [&](const ReturnItem::NodeProperty& i) {
            const std::string& var = var_name_at(plan.node_names, i.var, "node");
            // A property of this name is a field of the unwound value, so it is read from a binds
            // column and not looked up in the graph.
            if (var == "__unwind") {
              auto column = unwind_alias_field_col(plan, i.key);
              if (!column) throw stage5_shape_error("RETURN __unwind.<field>: requires exactly one UNWIND/BIND alias");
              return same(*column);
            }
            return same(graph_property_sql(scope, var, i.key, false));
          },
          [&](const ReturnItem::EdgeProperty& i) {
            return same(graph_property_sql(scope, var_name_at(plan.edge_names, i.var, "edge"), i.key, true));
          },
          [&](const ReturnItem::EdgeType& i) {
            return same(graph_edge_type_sql(scope, var_name_at(plan.edge_names, i.var, "edge")));
          },
          [&](const ReturnItem::Scalar& i) {
            // The sort value stays the bare expression; the two steps below change the output
            // value alone. References are resolved first, and the handling of writes wraps that
            // result.
            ItemValue out = same(projection_scalar_sql(scope, i.expr));
            if (needs_ref_materialising(scope, i.expr)) out.value = runtime_ref_value_sql(out.value);
            out.value = projected_after_writes_sql(plan, out.value);
            return out;
          },
          [&](const ReturnItem::Agg&) -> ItemValue {
            throw stage5_shape_error("RETURN aggregates not implemented in emit_return_select");
          },
          [&](const auto&) -> ItemValue {
            // Catches the item kinds not named above. path_item_sql gives nothing for a form it
            // does not serve, which is reported as an unsupported shape.
            auto path = path_item_sql(scope, item);
            if (!path) throw stage5_shape_error("RETURN path items not implemented yet");
            return same(projected_after_writes_sql(plan, *path));
          },
      },
      item.node);
}

// The separator is added once the output is non-empty: "a" and "b" with ", " give "a, b", while an
// empty first part leaves no leading separator.
std::string joined_sql_parts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
  return out;
}

// Returns either an empty string or a full line ending in a newline. The caller tests for the
// empty string to learn that there is no filter. Aliases in the filter stand for output values,
// not sort values.
std::string where_clause(const ProjectionScope& scope, const engine::ir::Projection& projection,
                         const std::map<std::string, std::string>& alias_values) {
  using Filter = engine::ir::ProjectionFilter;
  if (std::holds_alternative<Filter::None>(projection.filter.node)) return "";
  if (const auto* tree = std::get_if<engine::ir::WhereIR>(&projection.filter.node))
    return fmt::format("WHERE {}\n", projected_filter_tree_sql(scope, *tree, alias_values));
  const std::string condition =
      projection_scalar_sql(scope, std::get<engine::ir::IRExpr>(projection.filter.node), &alias_values);
  // Comparing with 1 keeps the rows where the condition is true; a NULL result is not equal to 1,
  // so its row is dropped as well.
  return fmt::format("WHERE ({}) = 1\n", sql::bool_blob_to_int_sql(condition));
}

std::string_view sort_direction(ql::SortOrder order) { return order == ql::SortOrder::Desc ? "DESC" : "ASC"; }

// A numeric constant orders by its raw value; anything else by its sort key.
bool is_numeric_constant_item(const ReturnItem& item) {
  const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
  if (scalar == nullptr) return false;
  const auto* constant = scalar->expr.get_if<engine::ir::IRExpr::Const>();
  return constant != nullptr &&
         (std::holds_alternative<std::int64_t>(constant->value) || std::holds_alternative<double>(constant->value));
}

// The visible items' "<value> AS <alias>" entries, or the placeholder
// column when none is visible; `values` receives every item's value when
// given (hidden items are rendered only then).
struct SelectList {
  // Parallel lists with one element per output column: entries[i] is values[i] AS columns[i].
  // DISTINCT needs the value and the name apart, because it computes under positional names and
  // renames at the end.
  std::vector<std::string> entries, columns, values;
  std::vector<std::uint8_t> kinds;
};

SelectList select_list_of(const ProjectionScope& scope, const engine::ir::Projection& projection,
                          std::vector<ItemValue>* values) {
  SelectList out;
  for (const ReturnItem& item : projection.items) {
    const std::string& alias = engine::ir::projection_alias(item);
    const bool visible = engine::ir::is_visible_alias(alias);
    // Skipping before item_value matters: rendering a hidden item could add joins that the query
    // has no use for.
    if (!visible && values == nullptr) continue;
    ItemValue value = item_value(scope, item);
    if (visible) {
      out.entries.push_back(fmt::format("{} AS {}", value.value, sql::quote_ident(alias)));
      out.columns.push_back(sql::quote_ident(alias));
      out.values.push_back(value.value);
      out.kinds.push_back(value.kind);
    }
    // Pushed for hidden items too, so the vector lines up index by index with projection.items,
    // which emit_return_select relies on. The move comes last because the lines above still copy
    // from value.
    if (values != nullptr) values->push_back(std::move(value));
  }
  // With no visible item the statement still needs a column, and the placeholder keeps one row per
  // row that passes the filter and paging.
  if (out.entries.empty()) {
    out.entries.push_back("1 AS \"_\"");
    out.columns.push_back("\"_\"");
    out.values.push_back("1");
    out.kinds.push_back(kPlainColumn);
  }
  return out;
}

// ORDER BY ... LIMIT without a filter or DISTINCT: the keys are computed over
// the whole binds table, but the output values only for the rows that
// survive paging, each query with the joins of its own values. Nothing when
// an ORDER BY name is no item's alias.
std::optional<std::string> ordered_select_sql(const ProjectionScope& scope, const engine::ir::Projection& projection,
                                              const std::string& binds, const std::string& paging) {
  sql::read::LookupJoins key_joins, output_joins;
  // Both queries name their source b, so the same rendering works in each, but every SELECT must
  // carry the joins its own expressions refer to. Two copies of the scope keep them apart.
  ProjectionScope key_scope = scope, output_scope = scope;
  key_scope.joins = &key_joins;
  output_scope.joins = &output_joins;
  // b.* passes the binds columns through the CTE, since the output values are computed outside it
  // and still read them as columns of b.
  std::vector<std::string> keys{"b.*"}, order;
  for (std::size_t i = 0; i < projection.order_by.size(); ++i) {
    const auto& [name, dir] = projection.order_by[i];
    std::size_t at = 0;
    while (at < projection.items.size() && engine::ir::projection_alias(projection.items[at]) != name) ++at;
    // The caller then falls back to the plain SELECT, which can sort by a variable that is not
    // projected.
    if (at == projection.items.size()) return std::nullopt;
    // Named by position, so ORDER BY x, y gives __ord_key_0 and __ord_key_1 whatever the aliases
    // are.
    const std::string key = sql::quote_ident(fmt::format("__ord_key_{}", i));
    keys.push_back(fmt::format("{} AS {}", item_value(key_scope, projection.items[at]).order_by, key));
    const std::string key_expr = is_numeric_constant_item(projection.items[at]) ? key : sql::cypher_sort_key_sql(key);
    order.push_back(fmt::format("{} {}", key_expr, sort_direction(dir)));
  }
  // Breaks ties by binds order, so LIMIT cuts at a definite row. The outer query repeats the whole
  // ORDER BY because the order inside a CTE is not guaranteed to reach its reader.
  order.push_back("b.__rn ASC");
  const SelectList output = select_list_of(output_scope, projection, nullptr);
  return fmt::format(
      "\nWITH __ordered AS (\n"
      "  SELECT\n"
      "    {0}\n"
      "  FROM {1} b\n"
      "{2}"
      "  ORDER BY {3}\n"
      "  {4}\n"
      ")\n"
      "SELECT\n"
      "  {5}\n"
      "FROM __ordered b\n"
      "{6}"
      "ORDER BY {3}\n"
      ";\n",
      joined_sql_parts(keys, ",\n    "), binds, key_joins.text(), joined_sql_parts(order, ", "), paging,
      joined_sql_parts(output.entries, ",\n  "), output_joins.text());
}

}  // namespace return_select_detail

using namespace return_select_detail;

// Renders all items once, then tries the shapes from the most specific to DISTINCT. The first
// values are rendered even when ordered_select_sql succeeds, which renders its own again with
// separate joins.
ReturnSelect emit_return_select(const ProjectionScope& block_scope, const engine::ir::Projection& projection) {
  sql::read::LookupJoins lookup_joins;
  ProjectionScope scope = block_scope;
  scope.joins = &lookup_joins;
  std::vector<ItemValue> values;
  const SelectList items = select_list_of(scope, projection, &values);
  const std::vector<std::string>& select_list = items.entries;
  const std::vector<std::string>& columns = items.columns;
  std::map<std::string, std::string> alias_order_values;  // every alias, hidden ones included
  std::map<std::string, std::string> alias_values;
  for (std::size_t i = 0; i < projection.items.size(); ++i) {
    const std::string& alias = engine::ir::projection_alias(projection.items[i]);
    // If two items share an alias, the later one replaces the earlier in both maps.
    alias_order_values[alias] = values[i].order_by;
    alias_values[alias] = values[i].value;
  }
  ReturnSelect out;
  out.column_kinds = items.kinds;
  const std::string binds = sql::requote_ident(scope.binds->table);
  const std::string where = where_clause(scope, projection, alias_values);
  const std::string paging = paging_clause_sql(projection);
  // A name no item projects is a variable of the block (ORDER BY v after
  // RETURN n): its value, never the quoted name SQLite would take for text.
  const auto order_value = [&](const std::string& name) {
    const auto found = alias_order_values.find(name);
    if (found != alias_order_values.end()) return found->second;
    return projection_scalar_sql(scope, engine::ir::IRExpr(engine::ir::IRExpr::Var{name}));
  };

  // Splitting pays off when LIMIT drops rows: with 1000 binds rows and LIMIT 10, keys are computed
  // for 1000 rows and output values for at most 10. A filter or DISTINCT may need the output
  // values of rows that paging would drop, so both rule it out.
  if (!projection.distinct && projection.limit && !projection.order_by.empty() && where.empty()) {
    if (auto ordered = ordered_select_sql(block_scope, projection, binds, paging)) {
      out.sql = std::move(*ordered);
      return out;
    }
  }
  if (!projection.distinct) {
    std::vector<std::string> order;
    for (const auto& [name, dir] : projection.order_by)
      order.push_back(fmt::format("{} {}", sql::cypher_sort_key_sql(order_value(name)), sort_direction(dir)));
    // Without ORDER BY this is the sole key, and rows come out in binds order.
    order.push_back("b.__rn ASC");
    out.sql = fmt::format("\nSELECT\n  {}\nFROM {} b\n{}{}ORDER BY {}\n{}\n;\n", joined_sql_parts(select_list, ",\n  "),
                          binds, lookup_joins.text(), where, joined_sql_parts(order, ", "), paging);
    return out;
  }

  // DISTINCT: of each group of equal output values the row with the lowest
  // __rn survives, and its ORDER BY keys order the result. Inside, columns
  // go by position: two items may share one output name.
  const std::string rn0 = sql::quote_ident("__rn0");
  // One list per stage: proj_list computes the values under positional names, dedup_list carries
  // them through the row numbering, and output_list restores the aliases. A column added to the
  // first must be added to the second for the final SELECT or ORDER BY to see it.
  std::vector<std::string> proj_list, dedup_list, order, partition, output_list;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string column = sql::quote_ident(fmt::format("__col_{}", i));
    proj_list.push_back(fmt::format("{} AS {}", items.values[i], column));
    // Rows are duplicates when the equality keys of all output columns match, not the raw columns.
    // Hidden items are not in columns, so they do not make rows distinct.
    partition.push_back(sql::equality_key_sql(column));
    dedup_list.push_back("p." + column);
    output_list.push_back(fmt::format("{} AS {}", column, columns[i]));
  }
  proj_list.push_back("b.__rn AS " + rn0);
  dedup_list.push_back("p." + rn0);
  for (std::size_t i = 0; i < projection.order_by.size(); ++i) {
    const auto& [name, dir] = projection.order_by[i];
    const std::string key = sql::quote_ident(fmt::format("__ord_key_{}", i));
    // Computed here because b and its joins are out of reach in the later stages; the surviving
    // row brings its own key along.
    proj_list.push_back(fmt::format("({}) AS {}", order_value(name), key));
    dedup_list.push_back("p." + key);
    order.push_back(fmt::format("{} {}", sql::cypher_sort_key_sql(key), sort_direction(dir)));
  }
  order.push_back(rn0 + " ASC");
  // The joins stand before WHERE, since the filter may read their columns. The filter runs before
  // duplicates are removed and paging after it, so LIMIT counts distinct rows: values 1, 1, 2 at
  // __rn 1, 2, 3 keep rows 1 and 3, and LIMIT 2 returns 1 and 2.
  out.sql = fmt::format(
      "\nWITH __proj AS (\n"
      "  SELECT\n"
      "    {0}\n"
      "  FROM {1} b\n"
      "{9}"
      "  {2}\n"
      "),\n"
      "__dedup AS (\n"
      "  SELECT\n"
      "    {3}\n"
      "  FROM (\n"
      "    SELECT\n"
      "      __proj.*,\n"
      "      ROW_NUMBER() OVER (\n"
      "        PARTITION BY {4}\n"
      "        ORDER BY {5} ASC\n"
      "      ) AS \"__distinct_rn\"\n"
      "    FROM __proj\n"
      "  ) AS p\n"
      "  WHERE p.\"__distinct_rn\" = 1\n"
      ")\n"
      "SELECT\n"
      "  {6}\n"
      "FROM __dedup\n"
      "ORDER BY {7}\n"
      "{8}\n"
      ";\n",
      joined_sql_parts(proj_list, ",\n    "), binds, where, joined_sql_parts(dedup_list, ",\n    "), joined_sql_parts(partition, ", "), rn0,
      joined_sql_parts(output_list, ",\n  "), joined_sql_parts(order, ", "), paging, lookup_joins.text());
  return out;
}

}  // namespace zarn::staged
