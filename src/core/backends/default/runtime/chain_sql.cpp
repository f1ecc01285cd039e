/*
 * Writes projections, conditions, ordering and whole WITH clauses as SQL over a map from names to
 * the SQL that yields them. An expression is lowered with the map's entity names as graph
 * variables, checked to read nothing but map names, and then written out by ChainScalarWriter. For
 * a WITH, the map starts as the earlier table's columns and the projection adds its output names,
 * which is why the projection must come before the WHERE and ORDER BY that may use them. The
 * result is the table's SQL and its description, from which the next WITH starts. A part that
 * cannot be written gives an empty result, which the callers pass on.
 */
#include "core/backends/default/runtime/chain_sql.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/engine_error.h"
#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/engine/ir/column_text.h"
#include "core/engine/ir/dissolve_with.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/op.h"
#include "core/engine/rowless_conjuncts.h"
#include "core/engine/segment_visitors.h"
#include "ql/ast/expression_children.h"
#include "types/overload.h"

namespace zarn::runtime {

namespace chain_sql_detail {

namespace ir = engine::ir;

// The result refers into `e` and is valid only as long as `e` is.
const ql::Expression& unaliased(const ql::Expression& e) {
  const auto* alias = std::get_if<ql::Alias>(&e.node);
  return alias != nullptr ? *alias->expr : e;
}

// The variable a graph selector reads.
const std::string& selector_var(const ir::GraphSelector& selector) {
  return std::visit([](const auto& s) -> const std::string& { return s.var; }, selector.node);
}

// Both reads_only_map_names and ChainScalarWriter::graph_sql decide by this test, so a path
// selector is turned down by the check before the writer would have to refuse it.
bool is_path_selector(const ir::GraphSelector& selector) {
  using S = ir::GraphSelector;
  return std::holds_alternative<S::PathNodes>(selector.node) || std::holds_alternative<S::PathRels>(selector.node) ||
         std::holds_alternative<S::PathLength>(selector.node);
}

// Map names holding nodes or relationships are graph variables to the
// lowering, so label tests, id(), type(), properties(), startNode() and
// endNode() apply to an entity carried through WITH as to a matched one.
ir::VarScopes entity_scopes(const ColumnMap& map) {
  // The inner lambda copies `flag`, a parameter that is gone by the time it runs, but refers to
  // `map`; the scopes are usable only while the map lives.
  const auto holding = [&map](std::uint8_t flag) {
    return [&map, flag](const std::string& name) {
      const auto found = map.find(name);
      return found != map.end() && found->second.flag == flag;
    };
  };
  return ir::VarScopes(holding(engine::kColumnNode), holding(engine::kColumnRelationship));
}

// Whether every variable the expression reads is a map name, and nothing in
// it needs a graph row, a pattern or a comprehension's element scope.
bool reads_only_map_names(const ir::IRExpr& expr, const ColumnMap& map, std::size_t depth = 0) {
  // `depth` is handed down through the recursion, so that an expression nested too deeply is
  // reported as an invalid query rather than exhausting the stack.
  ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  switch (expr.kind()) {
    case ir::IRExprKind::Var: return map.contains(expr.get_if<ir::IRExpr::Var>()->var);
    case ir::IRExprKind::RuntimeNodeRef: return map.contains(expr.get_if<ir::IRExpr::RuntimeNodeRef>()->var);
    case ir::IRExprKind::RuntimeEdgeRef: return map.contains(expr.get_if<ir::IRExpr::RuntimeEdgeRef>()->var);
    case ir::IRExprKind::Graph: {
      const ir::GraphSelector& selector = expr.get_if<ir::IRExpr::Graph>()->selector;
      // A path selector is refused even when its variable is a map name: graph values are read
      // here through an entity id, and a path is not one entity.
      return !is_path_selector(selector) && map.contains(selector_var(selector));
    }
    case ir::IRExprKind::RowField:
    case ir::IRExprKind::RuntimePathRef:
    case ir::IRExprKind::RuntimeNan:
    case ir::IRExprKind::PatternCount:
    case ir::IRExprKind::ListComprehension:
      return false;
    default: break;
  }
  // An expression without children, such as a literal, passes. Once a child fails, the remaining
  // ones are still visited but no longer descended into.
  bool ok = true;
  ir::for_each_child(expr, [&](const ir::IRExpr& child) { ok = ok && reads_only_map_names(child, map, depth); });
  return ok;
}

// Variables read through the column map; everything else as the shared
// writer has it. The callers check reads_only_map_names first, so the
// refusals below are never reached from them.
class ChainScalarWriter final : public sql::ScalarSqlWriter<ir::SymbolicVar> {
 public:
  explicit ChainScalarWriter(const ColumnMap& map)
      : ScalarSqlWriter({.pattern_count_refusal = "chained SELECT: pattern counts are not read over a column map",
                         .list_comprehension_refusal =
                             "chained SELECT: list comprehensions are not read over a column map",
                         .runtime_ref_refusal = "chained SELECT: runtime references are not read over a column map"}),
        map_(map) {}

 protected:
  std::string var_sql(const std::string& name) override {
    const auto found = map_.find(name);
    if (found == map_.end()) sql::fail_expectation("chained SELECT: no column for variable " + name);
    return found->second.sql;
  }
  // A graph value of an entity column, read by the entity's id.
  std::string graph_sql(const Selector& selector) override {
    using S = ir::GraphSelector;
    // Comes first so that no entity id is built for a path.
    if (is_path_selector(selector)) refuse_path_values();
    // `id` is SQL text, not a value, and is repeated wherever the selector needs the entity.
    const std::string id = fmt::format("zarn_cypher_graph_entity_id({})", var_sql(selector_var(selector)));
    const auto key_id = [](const std::string& key) { return sql::key_id_by_name_sql(sql::sql_quote_string(key)); };
    const auto end_id = [&](std::string_view end) { return sql::edge_end_id_sql(end, id); };
    // The arms nest SQL text. For startNode(r).name, the id of r yields its from_node id, and the
    // property is read from that node by the key id looked up for 'name'.
    const std::string value = std::visit(
        types::Overload{
            [&](const S::NodeId&) { return id; },
            [&](const S::EdgeId&) { return id; },
            [&](const S::StartNodeId&) { return end_id("from_node"); },
            [&](const S::EndNodeId&) { return end_id("to_node"); },
            [&](const S::StartNodeProp& s) { return sql::node_property_value_sql(end_id("from_node"), key_id(s.key)); },
            [&](const S::EndNodeProp& s) { return sql::node_property_value_sql(end_id("to_node"), key_id(s.key)); },
            [&](const S::EdgeType&) { return sql::edge_type_name_sql(id); },
            [&](const S::Prop& s) {
              return s.kind == ir::VarKind::Edge ? sql::edge_property_value_sql(id, key_id(s.key))
                                                 : sql::node_property_value_sql(id, key_id(s.key));
            },
            [&](const S::Labels&) { return sql::labels_value_sql(id); },
            [&](const S::HasLabel& s) {
              // Gives a stored boolean instead of SQL's 1 or 0: chain_filter_sql counts anything
              // but the two boolean blobs as NULL, so a plain 1 would drop the row.
              return fmt::format("(CASE WHEN {} THEN {} ELSE {} END)", sql::node_has_label_by_name_sql(id, s.label),
                                 sql::stored_bool_literal(true), sql::stored_bool_literal(false));
            },
            [&](const S::Keys& s) { return s.kind == ir::VarKind::Edge ? sql::edge_keys_sql(id) : sql::node_keys_sql(id); },
            [&](const S::Properties& s) { return sql::entity_properties_sql(s.kind == ir::VarKind::Edge, id, false); },
            [&](const S::KeyValueStrings& s) {
              return sql::entity_properties_sql(s.kind == ir::VarKind::Edge, id, true);
            },
            [&](const auto&) -> std::string { refuse_path_values(); },
        },
        selector.node);
    // A NULL entity gives NULL for whatever is read from it. Without this guard a label test could
    // fall to its ELSE branch and answer false for a missing node.
    return fmt::format("(CASE WHEN ({}) IS NULL THEN NULL ELSE {} END)", id, value);
  }
  // A node or relationship is the entity value its column holds.
  std::string runtime_ref_sql(ir::IRExprKind kind, const std::string& name) override {
    // The base class refuses path references with the message given to the constructor.
    if (kind == ir::IRExprKind::RuntimePathRef) return ScalarSqlWriter::runtime_ref_sql(kind, name);
    return var_sql(name);
  }

 private:
  [[noreturn]] static void refuse_path_values() {
    sql::fail_expectation("chained SELECT: path values are not read over a column map");
  }
  // A reference, so the writer must not outlive the map; chain_scalar_sql uses it as a temporary
  // within one call.
  const ColumnMap& map_;
};

// Whether the item is a scalar the chain writer can take once lowered:
// no aggregate, pattern form or subquery anywhere in it.
bool is_plain_scalar_item(const engine::ir::FunctionRegistry& registry, const ql::Expression& expr) {
  // The collected names are not read; what counts is whether they could be collected at all.
  engine::NameSet vars;
  if (!engine::expr_free_variables(expr, vars, {})) return false;
  // The whole tree is searched, so 1 + count(x) is turned down just as count(x) is.
  return ql::walk_expression(expr, [&](const ql::Expression& e) {
    const auto* call = std::get_if<ql::FunctionE>(&e.node);
    if (call != nullptr && registry.lookup_aggregate_function(call->name) != nullptr) return ql::WalkStep::Stop;
    if (std::holds_alternative<ql::ListComprehension>(e.node)) return ql::WalkStep::Stop;
    return ql::WalkStep::Continue;
  });
}

}  // namespace chain_sql_detail

// Presence counts, not value: a WITH with SKIP 0 pages too.
bool pages(const ql::WithClause& with) { return !with.order_by.empty() || with.skip || with.limit; }

using namespace chain_sql_detail;

ColumnMap columns_over(std::string_view table, const std::vector<std::pair<std::string, std::uint8_t>>& names) {
  ColumnMap map;
  const std::string quoted_table = sql::quote_ident(table);
  for (const auto& [name, flag] : names) {
    // A name listed twice leaves one entry, with the flag of the later one.
    map.insert_or_assign(name, ChainColumn{quoted_table + "." + sql::quote_ident(name), flag});
  }
  return map;
}

// For `n.age AS a` this is a, for `n` it is n, and for `n.age` the expression's text.
// chained_with_table calls it again to name the new table's columns, so it must give the same name
// as it did in the projection.
std::string chain_item_name(const ql::Expression& item) {
  if (const auto* alias = std::get_if<ql::Alias>(&item.node)) return alias->name;
  if (const auto* var = std::get_if<ql::VarE>(&item.node)) return var->name;
  return engine::ir::item_column_text(item);
}

std::optional<ChainColumn> chain_item_sql(const engine::ir::FunctionRegistry& registry, const ql::Expression& item,
                                          const ColumnMap& map) {
  const ql::Expression& expr = unaliased(item);
  if (const auto* var = std::get_if<ql::VarE>(&expr.node)) {
    const auto found = map.find(var->name);
    if (found == map.end()) return std::nullopt;
    // The entry is handed on with its flag, so a node passed through a WITH is still read as a
    // node afterwards.
    return found->second;
  }
  // Tested on the expression as written, before lowering, so aggregates and comprehensions never
  // reach lower_expr from here.
  if (!is_plain_scalar_item(registry, expr)) return std::nullopt;
  auto sql = chain_scalar_sql(engine::ir::lower_expr(expr, entity_scopes(map)), map);
  if (!sql) return std::nullopt;
  // A computed value is flagged plain, so later items and conditions do not treat its name as a
  // graph variable.
  return ChainColumn{std::move(*sql), engine::kColumnPlain};
}

// Groups by `values` because the entries of `columns` end in an alias, which GROUP BY cannot hold.
std::string ChainColumns::distinct_grouping(bool distinct) const {
  return distinct ? sql::distinct_group_by_sql(values) : "";
}

std::optional<ChainColumns> chain_projection_sql(const engine::ir::FunctionRegistry& registry,
                                                 const std::vector<ql::Expression>& items, ColumnMap& map) {
  ChainColumns out;
  // Outputs are gathered apart so that no item sees another's new name. In `WITH a AS b, b AS a`
  // the second item must still read the old b; written straight into `map`, it would find the
  // first item's a. It also leaves `map` unchanged when an item is turned down.
  ColumnMap outputs;
  for (const ql::Expression& item : items) {
    const std::string name = chain_item_name(item);
    // Two columns of one name could not be told apart by the SELECT that reads this one, and "*"
    // names no single column.
    if (name == "*" || outputs.contains(name)) return std::nullopt;
    auto column = chain_item_sql(registry, item, map);
    if (!column) return std::nullopt;
    out.columns.push_back(fmt::format("{} AS {}", column->sql, sql::quote_ident(name)));
    out.values.push_back(column->sql);
    out.flags.push_back(column->flag);
    outputs.insert_or_assign(name, std::move(*column));
  }
  // Output names shadow the names they were computed from.
  for (auto& [name, column] : outputs) map.insert_or_assign(name, std::move(column));
  return out;
}

std::optional<std::string> chain_scalar_sql(const engine::ir::IRExpr& expr, const ColumnMap& map) {
  if (!reads_only_map_names(expr, map)) return std::nullopt;
  return ChainScalarWriter(map).sql(expr);
}

std::optional<std::string> chain_filter_sql(const engine::ir::IRExpr& filter, const ColumnMap& map) {
  auto value = chain_scalar_sql(filter, map);
  if (!value) return std::nullopt;
  // The value's SQL stands four times in the result. X'01' gives 1 and X'00' gives 0; the integer
  // 1 is not a blob, so it gives NULL and its row is filtered out, as is one with any other blob.
  return fmt::format(
      "CASE WHEN ({0}) IS NULL THEN NULL WHEN typeof({0}) = 'blob' THEN CASE WHEN ({0}) = X'01' THEN 1 "
      "WHEN ({0}) = X'00' THEN 0 ELSE NULL END ELSE NULL END",
      *value);
}

// The walk stops at the first variable and reports whether it ran to the end.
bool reads_no_variable(const ql::Expression& e) {
  return ql::walk_expression(e, [](const ql::Expression& node) {
    return std::holds_alternative<ql::VarE>(node.node) ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
}

std::optional<std::string> chain_where_sql(const engine::ir::FunctionRegistry& registry, const ql::Expression& where,
                                           const ColumnMap& map) {
  if (!is_plain_scalar_item(registry, where)) return std::nullopt;
  auto truth = chain_filter_sql(engine::ir::lower_expr(where, entity_scopes(map)), map);
  if (!truth) return std::nullopt;
  // Takes `where` as written beside its SQL, because whether a variable is read is decided on the
  // syntax tree.
  return truth_on_each_row(std::move(*truth), where, map);
}

std::string truth_on_each_row(std::string truth, const ql::Expression& where, const ColumnMap& map) {
  // An empty map offers no column to tie the condition to, so the truth is returned as it is.
  // Otherwise any column would do, and the first in name order is taken.
  if (map.empty() || !reads_no_variable(where)) return truth;
  // typeof() of any column is never NULL, so every row passes the guard.
  return sql::row_condition_sql(truth, "typeof(" + map.begin()->second.sql + ")");
}

std::optional<std::string> const_paging_sql(const ql::Expression* skip, const ql::Expression* limit) {
  std::optional<std::int64_t> skip_value, limit_value;
  // Assigns and tests at once: an expression that is present but not a constant non-negative
  // integer ends the attempt, while an absent one just leaves its value unset.
  if (skip != nullptr && !(skip_value = const_nonneg_int(*skip))) return std::nullopt;
  if (limit != nullptr && !(limit_value = const_nonneg_int(*limit))) return std::nullopt;
  // These tests ask whether a value is present, not whether it is non-zero, so LIMIT 0 is still
  // written and keeps no rows.
  if (skip_value && limit_value) return fmt::format("LIMIT {} OFFSET {}", *limit_value, *skip_value);
  // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit: SKIP 5 alone
  // gives LIMIT -1 OFFSET 5.
  if (skip_value) return fmt::format("LIMIT -1 OFFSET {}", *skip_value);
  if (limit_value) return fmt::format("LIMIT {}", *limit_value);
  return std::string();
}

std::optional<std::vector<std::string>> order_terms_over(const std::vector<ql::SortItem>& order_by,
                                                         const ColumnMap& map) {
  return sql::read::order_terms_for_aliases(order_by, [&](std::string_view name) -> std::optional<std::string> {
    // Looks up by string_view without building a string, which the map's std::less<> comparator
    // allows.
    const auto found = map.find(name);
    if (found == map.end()) return std::nullopt;
    return found->second.sql;
  });
}

bool append_order_and_paging(std::string& sql, const std::vector<ql::SortItem>& order_by,
                             const std::optional<ql::Skip>& skip, const std::optional<ql::Limit>& limit,
                             const ColumnMap& map, const std::vector<std::string>& default_order) {
  const auto terms = order_terms_over(order_by, map);
  if (!terms) return false;
  // The default applies only when there are no items at all; an item that cannot be written has
  // already ended the call above.
  const std::vector<std::string>& order = order_by.empty() ? default_order : *terms;
  if (!order.empty()) sql += "\nORDER BY " + fmt::format("{}", fmt::join(order, ", "));
  const auto paging = const_paging_sql(skip ? &skip->count : nullptr, limit ? &limit->count : nullptr);
  if (!paging) return false;
  if (!paging->empty()) sql += "\n" + *paging;
  return true;
}

bool with_rows_read_whole(const ql::WithClause& with, const ql::ReturnClause* next_return,
                          const std::function<bool(const std::string&)>& holds_entity) {
  // With no item that may fail, it makes no difference on which rows the items are evaluated, so
  // the rows can be folded.
  if (std::none_of(with.exprs.begin(), with.exprs.end(),
                   [&](const ql::Expression& item) { return engine::item_may_fail(item, holds_entity); })) {
    return false;
  }
  // Reached when some item may fail. A following WITH, a DISTINCT or a WHERE settles it at once;
  // otherwise the rows are read whole unless this WITH dissolves into the RETURN.
  return next_return == nullptr || with.distinct || with.where_ ||
         !engine::ir::dissolve_with_into_return(with, *next_return, holds_entity).has_value();
}

std::optional<std::pair<std::string, ChainTable>> chained_with_table(const engine::ir::FunctionRegistry& registry,
                                                                     const ql::WithClause& with,
                                                                     const ChainTable& before, std::string name,
                                                                     const ql::ReturnClause* next_return) {
  // After the projection the map holds the earlier columns and the new names together, so WHERE
  // and ORDER BY can use either; where both have a name, the new one wins.
  ColumnMap map = columns_over(before.name, before.names);
  const auto columns = chain_projection_sql(registry, with.exprs, map);
  if (!columns) return std::nullopt;
  ChainTable after{std::move(name), {}};
  for (std::size_t i = 0; i < with.exprs.size(); ++i)
    after.names.emplace_back(chain_item_name(with.exprs[i]), columns->flags[i]);
  // A DISTINCT grouping keeps the rows in the order of their first
  // occurrence, as SQL's DISTINCT does.
  const bool grouped = with.distinct && columns->distinct_keyword(true).empty();
  // The map's SQL names columns through the earlier table. Each FROM built below, whether over the
  // copy or over numbered rows, therefore keeps this name as its alias; another alias would leave
  // those columns unresolved.
  const std::string source = sql::quote_ident(before.name);
  // A condition that may fail is tested on whole rows only, and a condition
  // only after one before it that may fail: SQL folds the table before into
  // this SELECT and tests a term as soon as the tables it reads are joined
  // (a term reading only constants, before any row), so it reads a copy of
  // the rows before, under that table's name.
  const bool may_fail = with.where_ && engine::condition_may_fail(with.where_->predicate);
  // Once set, this stays set for all later tables. If the first WITH has a condition that may fail
  // and the third has a harmless one, the third still reads a copy.
  after.failing_condition_before = before.failing_condition_before || may_fail;
  std::string whole_rows;
  std::string from = source;
  // Without a WHERE there is no condition to hold back, so no copy is made and the flag is just
  // passed on.
  if (with.where_ && (may_fail || before.failing_condition_before)) {
    const std::string copy = sql::quote_ident(after.name + "_rows");
    // MATERIALIZED keeps SQLite from folding the copy into its reader. The text ends in a comma
    // because the new table's own definition follows it in the same list.
    whole_rows = fmt::format("{} AS MATERIALIZED (SELECT * FROM {}),\n", copy, source);
    from = fmt::format("{} AS {}", copy, source);
  }
  // The grouped form numbers the source rows in "__zarn_pos", which the default order below needs.
  // The column is not among the projected ones, so it does not reach the next table.
  std::string body = fmt::format(
      "SELECT {}{}\nFROM {}", columns->distinct_keyword(with.distinct), fmt::join(columns->columns, ", "),
      grouped ? fmt::format("(SELECT *, ROW_NUMBER() OVER () AS \"__zarn_pos\" FROM {}) AS {}", from, source) : from);
  // The WHERE of a WITH that pages filters the rows the paging kept.
  const bool where_after_paging = with.where_ && (with.skip || with.limit);
  // An ORDER BY alone does not postpone the condition, since filtering before or after a sort
  // keeps the same rows.
  if (with.where_ && !where_after_paging) {
    const auto truth = chain_where_sql(registry, with.where_->predicate, map);
    if (!truth) return std::nullopt;
    body += "\nWHERE " + *truth;
  }
  body += columns->distinct_grouping(with.distinct);
  // For rows 7, 3, 7 numbered 1, 2, 3, the group of 7 has minimum 1 and that of 3 has 2, so the
  // result is 7, 3.
  const std::vector<std::string> first_occurrence = {"MIN(\"__zarn_pos\")"};
  if (!append_order_and_paging(body, with.order_by, with.skip, with.limit, map,
                               grouped ? first_occurrence : std::vector<std::string>{}))
    return std::nullopt;
  if (where_after_paging) {
    const std::string paged = "__zarn_paged";
    // The condition now runs outside the paged SELECT, where only the output names exist; one that
    // names a dropped earlier column gives none. With LIMIT 3, three rows are kept and then
    // filtered, so fewer may remain; filtering inside would let later rows take their places.
    const auto truth = chain_where_sql(registry, with.where_->predicate, columns_over(paged, after.names));
    if (!truth) return std::nullopt;
    body = fmt::format("SELECT *\nFROM (\n{}\n) AS {}\nWHERE {}", body, sql::quote_ident(paged), *truth);
  }
  // Looks in the earlier table's names rather than in `map`, because the items read the names as
  // they were before this WITH and the projection has since overwritten entries there.
  const auto holds_entity = [&before](const std::string& var) {
    const auto found = std::find_if(before.names.begin(), before.names.end(),
                                    [&](const auto& column) { return column.first == var; });
    return found != before.names.end() &&
           (found->second == engine::kColumnNode || found->second == engine::kColumnRelationship);
  };
  const bool whole = with_rows_read_whole(with, next_return, holds_entity);
  if (whole && pages(with)) return std::nullopt;
  const char* materialized = whole ? "MATERIALIZED " : "";
  // The text may define two tables, the copy first, since the new table reads from it. Without
  // MATERIALIZED, SQLite may fold the new table into the SELECT that reads it.
  return std::pair{fmt::format("{}{} AS {}(\n{}\n)", whole_rows, sql::quote_ident(after.name), materialized, body),
                   std::move(after)};
}

}  // namespace zarn::runtime
