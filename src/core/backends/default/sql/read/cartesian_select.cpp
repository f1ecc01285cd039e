/*
 * Compiles a MATCH of unconnected single nodes into one SELECT over a product of tables.
 * cartesian_read_sql first checks that the plan has this shape and that its projection can be
 * written, and returns nothing otherwise, before any SQL is produced. Each node then becomes a
 * small plan of its own, compiled by emit_read_plan into a table cart_<i> of the WITH clause.
 * CartesianSelectWriter cross joins those tables and adds the filter, property joins and grouping.
 * Ordering and paging come last, either through the projection wrapper or appended directly.
 */
#include "core/backends/default/sql/read/cartesian_select.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/general_read.h"
#include "core/backends/default/sql/read/global_filter_joins.h"
#include "core/backends/default/sql/read/global_filter_sql.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/sql/read/read_plan_sql.h"
#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::sql::read {

namespace cartesian_select_detail {

using engine::ir::AggArg;
using engine::ir::AggKind;
using engine::ir::AggPhase;
using engine::ir::ReadPlan;
using engine::ir::ReturnItem;

// Such a scalar is computed from finished aggregates, so it can be neither a grouping key nor a
// column of the inner SELECT when a wrapper is used.
bool is_post_agg_scalar(const ReturnItem& item) {
  const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
  return scalar != nullptr && scalar->phase == AggPhase::PostAgg;
}

[[noreturn]] void refuse_cartesian_item(const ReturnItem& item) {
  fail_expectation(fmt::format("cartesian read: a {} item has no column over lone node patterns",
                               engine::ir::ir_name(item.kind())));
}

// Appends the outer SELECT clause by clause to a single string, so the order of the calls in
// write() is the order of the SQL. It borrows the catalog, nodes and plan.
class CartesianSelectWriter {
 public:
  CartesianSelectWriter(const ReadCatalog& catalog, const CartesianNodes& nodes, const ReadPlan& plan, bool wrapped)
      : catalog_(catalog), nodes_(nodes), plan_(plan), projection_(plan.projection), wrapped_(wrapped) {}

  std::string write() {
    // DISTINCT is a grouping by the items' equality keys, so that equal lists
    // are one row; over aggregates it stays SQL's.
    const bool distinct = !wrapped_ && projection_.distinct;
    // Plain DISTINCT becomes a GROUP BY, DISTINCT over aggregates becomes SELECT DISTINCT, and a
    // wrapped read gets neither here.
    const bool grouped_distinct = distinct && !projection_.aggregating;
    std::string s = distinct && !grouped_distinct ? "SELECT DISTINCT\n" : "SELECT\n";
    const std::vector<std::string> values = select_lines(s);
    s += "FROM cart_0";
    // Component numbers run from 0 without gaps, so counting them is enough: three nodes give
    // cart_0 CROSS JOIN cart_1 CROSS JOIN cart_2.
    for (std::size_t i = 1; i < nodes_.components().size(); ++i) s += fmt::format(" CROSS JOIN cart_{}", i);
    s += "\n";
    // filter() appends its joins to s but hands the condition back, because item_joins() still has
    // to add more joins and WHERE must follow them all.
    const std::string where = filter(s);
    item_joins(s);
    if (!where.empty()) s += fmt::format("WHERE {}\n", where);
    group_by(s);
    // group_by() writes something only for an aggregating projection and this line runs only for
    // one that is not, so there is never a second GROUP BY.
    if (grouped_distinct) s += distinct_group_by_sql(values) + "\n";
    return s;
  }

 private:
  // The item lines; returns their values.
  std::vector<std::string> select_lines(std::string& s) {
    std::vector<std::string> lines;
    std::vector<std::string> values;
    for (const ReturnItem& item : projection_.items) {
      // Left out of the inner SELECT; its aggregates are still written through their own items.
      if (wrapped_ && projection_.aggregating && is_post_agg_scalar(item)) continue;
      values.push_back(item_sql(item));
      lines.push_back(fmt::format("  {} AS {}", values.back(), quote_ident(engine::ir::projection_alias(item))));
    }
    // SELECT needs at least one column, so a constant stands in when the projection has no line to
    // write. It is not added to the returned values.
    if (lines.empty()) lines.emplace_back("  1 AS _");
    s += fmt::format("{}\n", fmt::join(lines, ",\n"));
    return values;
  }

  // A property item only names the value of its join, so it depends on item_joins() adding a join
  // for the same slot and key. Item kinds without a branch here, such as relationships, end in an
  // internal error.
  std::string item_sql(const ReturnItem& item) {
    return std::visit(
        [&](const auto& it) -> std::string {
          using T = std::remove_cvref_t<decltype(it)>;
          if constexpr (std::is_same_v<T, ReturnItem::Node>) {
            return nodes_.value_column(it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::NodeProperty>) {
            return cartesian_prop_alias(it.var, it.key) + ".value";
          } else if constexpr (std::is_same_v<T, ReturnItem::NodeId>) {
            return nodes_.id_column(it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::Scalar>) {
            return cartesian_scalar_sql(it.expr, nodes_, projection_);
          } else if constexpr (std::is_same_v<T, ReturnItem::Agg>) {
            return cartesian_agg_call_sql(it.item, nodes_, projection_);
          } else {
            refuse_cartesian_item(item);
          }
        },
        item.node);
  }

  // The filter's property joins (written now) and its condition, empty when
  // there is none.
  std::string filter(std::string& s) {
    // Covers the filter of the whole MATCH. Inline filters of single nodes were already applied
    // inside their component tables.
    if (!plan_.match.filter) return "";
    GlobalFilterContext context;
    std::map<Slot, std::string> id_columns;
    for (const auto& [v, component] : nodes_.components()) {
      context.node_ids.insert(v);
      id_columns.emplace(v, nodes_.id_column(v));
    }
    // The context holds a pointer to this local map, so the map must stay alive and in place until
    // the condition has been written.
    context.node_id_columns = &id_columns;
    context.aliases = &unused_aliases_;
    context.catalog = &catalog_;
    const engine::ir::ResolvedWhereIR* filters[] = {&*plan_.match.filter};
    // Must run before global_pred_sql: it appends the joins to s and records them in the context
    // through which the condition refers to them.
    context.joins = write_gf_joins(catalog_, s, filters, context.node_ids, context.edge_ids,
                                   [&](Slot v) { return nodes_.id_column(v); });
    std::string condition = global_pred_sql(*plan_.match.filter, context);
    // A condition of nothing but whitespace counts as none; otherwise write() would produce a
    // WHERE with nothing after it.
    if (condition.find_first_not_of(" \n\t") == std::string::npos) return "";
    if (id_columns.empty() || !filter_waits_for_whole_row(*plan_.match.filter)) return condition;
    // Read from every component, the condition waits for the whole row.
    std::vector<std::string> ids;
    for (const auto& [v, column] : id_columns) ids.push_back(column);
    // With two components the second argument is coalesce(cart_0.n0_id, cart_1.n1_id), which names
    // every table; a single id is passed as it is.
    return row_condition_sql(condition, ids.size() == 1 ? ids.front() : fmt::format("coalesce({})", fmt::join(ids, ", ")));
  }

  // One node_property join per (node, key) the projection reads, whether by
  // an item or as an aggregate's argument.
  void item_joins(std::string& s) {
    std::set<std::pair<Slot, std::string>> joined;
    const auto join = [&](Slot v, const std::string& key) {
      // Returning n.age together with sum(n.age) asks for the same pair twice. A second join would
      // repeat the alias, so only the first is written.
      if (!joined.emplace(v, key).second) return;
      // LEFT JOIN keeps the row of a node that lacks the property and gives NULL for its value; an
      // inner join would drop the row from the result.
      s += fmt::format("LEFT JOIN node_property {0} ON {0}.node_id = {1} AND {0}.key_id = {2}\n",
                       cartesian_prop_alias(v, key), nodes_.id_column(v), key_id_sql(catalog_, key));
    };
    for (const ReturnItem& item : projection_.items) {
      // Scalar expressions are not searched for properties, because the scalar writer reads those
      // without a join.
      if (const auto* prop = std::get_if<ReturnItem::NodeProperty>(&item.node)) join(prop->var, prop->key);
      if (const auto* agg = std::get_if<ReturnItem::Agg>(&item.node)) {
        if (const auto* arg = std::get_if<AggArg::NodeProp>(&agg->item.arg.node)) join(arg->var, arg->key);
      }
    }
  }

  // Node ids, properties and scalars computed before aggregation group the rows.
  void group_by(std::string& s) {
    if (!projection_.aggregating) return;
    std::vector<std::string> keys;
    for (const ReturnItem& item : projection_.items) {
      if (const auto* node = std::get_if<ReturnItem::Node>(&item.node)) {
        // The id already identifies the node, so its value need not be compared even when the item
        // returns the whole node.
        keys.push_back(nodes_.id_column(node->var));
      } else if (const auto* id = std::get_if<ReturnItem::NodeId>(&item.node)) {
        keys.push_back(nodes_.id_column(id->var));
      } else if (const auto* prop = std::get_if<ReturnItem::NodeProperty>(&item.node)) {
        // Grouped by the equality key and not the raw value, the same notion of equality that
        // DISTINCT uses in write().
        keys.push_back(equality_key_sql(cartesian_prop_alias(prop->var, prop->key) + ".value"));
      } else if (const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node)) {
        // Scalars computed after aggregation are skipped: they contain aggregate calls, which SQL
        // does not allow in GROUP BY.
        if (scalar->phase == AggPhase::PreAgg)
          keys.push_back(equality_key_sql(cartesian_scalar_sql(scalar->expr, nodes_, projection_)));
      }
    }
    // Without keys, as in RETURN count(*), the clause is left out. SQL then treats all rows as one
    // group and returns one row even when there are no rows to count.
    if (!keys.empty()) s += fmt::format("\nGROUP BY {}\n", fmt::join(keys, ", "));
  }

  const ReadCatalog& catalog_;
  const CartesianNodes& nodes_;
  const ReadPlan& plan_;
  const engine::ir::Projection& projection_;
  bool wrapped_;
  NodeAliasAllocator unused_aliases_;  // the filter reads nodes through their id columns
};

// The nodes whose value (not only the id) the projection reads.
std::set<Slot> nodes_read_as_values(const engine::ir::Projection& projection) {
  // Must agree with the code that reads value columns: node items and collect() of a node. A slot
  // missing from this set has no n<v> column in its table, so reading it would fail. Other
  // aggregates use the id, which is always projected.
  std::set<Slot> out;
  for (const ReturnItem& item : projection.items) {
    if (const auto* node = std::get_if<ReturnItem::Node>(&item.node)) out.insert(node->var);
    if (const auto* agg = std::get_if<ReturnItem::Agg>(&item.node)) {
      const auto* id = std::get_if<AggArg::NodeId>(&agg->item.arg.node);
      if (id != nullptr && agg->item.kind == AggKind::Collect) out.insert(id->var);
    }
  }
  return out;
}

// The read of one node pattern: its candidates with their inline filter,
// projected as n<v>_id and, when read, its value n<v>.
ReadPlan component_plan(const ReadPlan& plan, const engine::ir::NodeBinding& node, bool with_value) {
  ReadPlan part;
  // All names are copied, not just this node's, because a name's position is its slot. The filter,
  // ordering and paging of the whole plan are not copied; they belong to the outer SELECT.
  part.match.node_names = plan.match.node_names;
  part.match.nodes = {node};
  const Slot v = node.slot;
  // These aliases are what CartesianNodes reads: slot 2 gives n2 and n2_id. Changing one side
  // requires changing the other.
  if (with_value) part.projection.items.emplace_back(ReturnItem::Node{v, fmt::format("n{}", v)});
  part.projection.items.emplace_back(ReturnItem::NodeId{v, fmt::format("n{}_id", v)});
  return part;
}

// Whether an expression reads a variable other than the node at `slot`.
bool expr_reads_other_var(const engine::ir::ResolvedIRExpr& root, Slot slot) {
  using Expr = engine::ir::ResolvedIRExpr;
  // Walks with its own stack instead of recursion, so deep nesting does not use up the call stack.
  // The pointers lead into root, which is not changed meanwhile.
  std::vector<const Expr*> pending{&root};
  while (!pending.empty()) {
    const Expr* expr = pending.back();
    pending.pop_back();
    if (const auto* graph = expr->get_if<Expr::Graph>()) {
      if (std::visit([](const auto& selector) { return selector.var; }, graph->selector.node) != slot) return true;
    } else if (const auto* node = expr->get_if<Expr::RuntimeNodeRef>()) {
      if (node->var != slot) return true;
    } else if (expr->get_if<Expr::RuntimeEdgeRef>() || expr->get_if<Expr::RuntimePathRef>() ||
               expr->get_if<Expr::PatternCount>()) {
      // Edges, paths and pattern counts reach beyond one node, so they count as another variable
      // without comparing slots.
      return true;
    }
    engine::ir::for_each_child(*expr, [&pending](const Expr& child) { pending.push_back(&child); });
  }
  return false;
}

// Whether a node's inline filter reads another variable ((c {k: a.k})):
// the node's own table cannot decide it.
bool filter_reads_other_var(const engine::ir::ResolvedWhereIR& root, Slot slot) {
  using Where = engine::ir::ResolvedWhereIR;
  using Access = engine::ir::ResolvedPredAccess;
  // Operand kinds other than a property, label or expression read no variable for this test and
  // give false.
  const auto operand_reads_other = [slot](const Access& operand) {
    if (const auto* prop = std::get_if<Access::Prop>(&operand.node)) return prop->var != slot;
    if (const auto* label = std::get_if<Access::Label>(&operand.node)) return label->var != slot;
    if (const auto* expr = std::get_if<Access::Expr>(&operand.node)) return expr_reads_other_var(*expr->expr, slot);
    return false;
  };
  std::vector<const Where*> pending{&root};
  while (!pending.empty()) {
    const Where* filter = pending.back();
    pending.pop_back();
    if (const auto* pred = filter->get_if<Where::Pred>()) {
      // A predicate may have no right side, so it is tested before being read.
      if (operand_reads_other(pred->value.lhs) || (pred->value.rhs && operand_reads_other(*pred->value.rhs))) {
        return true;
      }
    } else if (const auto* all = filter->get_if<Where::And>()) {
      // And, Or and Not are treated alike: what matters is which variables occur, not how the
      // conditions combine.
      for (const auto& child : all->value) pending.push_back(&*child);
    } else if (const auto* any = filter->get_if<Where::Or>()) {
      for (const auto& child : any->value) pending.push_back(&*child);
    } else if (const auto* negated = filter->get_if<Where::Not>()) {
      pending.push_back(&*negated->value);
    } else {
      return true;  // a pattern test reads the graph around the node
    }
  }
  return false;
}

// Lone node patterns, each decided by its own table, and nothing else to join.
bool is_cartesian_shape(const ReadPlan& plan) {
  const auto& match = plan.match;
  // For (a), (c {k: a.k}) the filter of c reads a, which is not visible inside c's own table, so
  // the whole plan is turned down.
  const bool own_filters = std::none_of(match.nodes.begin(), match.nodes.end(), [](const auto& node) {
    return node.filter && filter_reads_other_var(*node.filter, node.slot);
  });
  // At least one node is required, because the outer SELECT always starts from cart_0.
  return !match.nodes.empty() && match.edges.empty() && match.varlen_edges.empty() && match.paths.empty() &&
         own_filters;
}

}  // namespace cartesian_select_detail

using namespace cartesian_select_detail;

// An empty result means that this form does not fit and the caller has to use another; it is not
// an error.
std::optional<std::string> cartesian_read_sql(const ReadCatalog& catalog, const ReadPlan& plan) {
  if (!is_cartesian_shape(plan)) return std::nullopt;
  // Only whether there is a reason matters here; its text is dropped.
  if (cartesian_projection_unsupported_reason(plan.projection, plan.match.node_names)) return std::nullopt;
  std::map<Slot, std::size_t> component_of;
  // The current size is the next number, so slots 0, 2 and 5 get tables 0, 1 and 2. A repeated
  // slot inserts nothing, which leaves the map smaller than the node list and is caught by the
  // next test.
  for (const auto& node : plan.match.nodes) component_of.emplace(node.slot, component_of.size());
  if (component_of.size() != plan.match.nodes.size()) return std::nullopt;  // one slot bound twice
  const CartesianNodes nodes(plan.match.node_names, std::move(component_of));

  const std::set<Slot> values = nodes_read_as_values(plan.projection);
  std::vector<std::string> tables;
  for (const auto& node : plan.match.nodes) {
    // The value column is projected only for slots in values; the other tables carry the id alone.
    const ReadPlan part = component_plan(plan, node, values.contains(node.slot));
    tables.push_back(fmt::format("cart_{} AS ({})", nodes.components().at(node.slot), emit_read_plan(catalog, part)));
  }
  // The same flag goes to the writer and decides the ending below. If the two disagreed, DISTINCT
  // and post-aggregation scalars could be left out or applied twice.
  const bool wrapped = needs_proj_wrapper(plan.projection);
  MainRead main{fmt::format("WITH {}\n", fmt::join(tables, ",\n")),
                CartesianSelectWriter(catalog, nodes, plan, wrapped).write()};
  if (wrapped) return emit_read(main, plan.projection);
  std::string out = main.text();
  // An unwrapped read has no outer SELECT to carry the paging, so it is appended to the finished
  // text.
  read_paging_sql(out, plan.projection);
  return out;
}

}  // namespace zarn::sql::read
