/*
 * Writes the expressions and aggregate calls of a cartesian read as SQL over the cart_<i> tables.
 * cartesian_projection_unsupported_reason is meant to run first: it walks the projection and names
 * the first construct the writer cannot match. After that, CartesianNodes turns slots into table
 * columns, and cartesian_scalar_sql and cartesian_agg_call_sql produce the text. Those two call
 * each other, since an expression may name an aggregate's alias and an aggregate may take an
 * expression as its argument. CartesianNodes, the writer and the finder all borrow the caller's
 * node names or projection, which must outlive them.
 */
#include "core/backends/default/sql/read/cartesian_scalar_sql.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/sql/aggregate_item_sql.h"
#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/hashed_alias.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/engine/ir/constant_args.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "types/overload.h"
#include "types/sql_literal.h"

namespace zarn::sql::read {

namespace cartesian_scalar_detail {

using engine::ir::AggArg;
using engine::ir::AggKind;
using engine::ir::IRExpr;
using engine::ir::ReturnItem;

// The result points into the projection, so it is valid only as long as the projection is. When
// two aggregates share an alias, the first in item order wins.
const engine::ir::AggItem* aggregate_named(const engine::ir::Projection& projection, const std::string& name) {
  for (const ReturnItem& item : projection.items) {
    const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
    if (agg != nullptr && agg->item.alias == name) return &agg->item;
  }
  return nullptr;
}

// Relies on the order of ql::PrimKind: whatever is numbered from BoolListV upwards counts as a
// list, so a new scalar kind has to be placed before it.
bool is_list_constant(const ql::PrimV& constant) { return ql::prim_kind(constant) >= ql::PrimKind::BoolListV; }

// The column of a row field: "<alias>__value" for the whole value, "<alias>__id" for its id.
std::string cartesian_row_field_column(const std::string& alias, const std::string& field) {
  // For alias p, the field "id" gives p__id, while an empty field or "__self" gives p__value.
  // Without this test "__value" would become p____value.
  if (field.empty() || field == "__self" || field == "__value" || field == "value") return alias + "__value";
  return fmt::format("{}__{}", alias, field);
}

// Supplies the names and graph reads that the base writer asks for. It keeps references only, so
// cartesian_scalar_sql builds one per expression and drops it once the text is returned.
class CartesianScalarWriter final : public ScalarSqlWriter<engine::ir::SymbolicVar> {
 public:
  CartesianScalarWriter(const CartesianNodes& nodes, const engine::ir::Projection& projection)
      : ScalarSqlWriter(
            {.pattern_count_refusal = "outer_scalar_expr_sql_sym: pattern counts are not supported in cartesian path",
             .list_comprehension_refusal =
                 "outer_scalar_expr_sql_sym: list comprehensions should be routed to the staged pipeline",
             .runtime_ref_refusal = kRuntimeRefsStagedOnly,
             .coalesce = "COALESCE"}),
        nodes_(nodes),
        projection_(projection) {}

 protected:
  std::string var_sql(const std::string& name) override {
    // The order of the three lookups decides what a shared name means. With count(*) AS n next to
    // a node n, the variable n is written as COUNT(*), because aggregate aliases are tried before
    // nodes. The call is written out again in full rather than referred to by its alias.
    if (const auto* aggregate = aggregate_named(projection_, name))
      return cartesian_agg_call_sql(*aggregate, nodes_, projection_);
    if (const auto v = nodes_.slot_of(name)) return nodes_.id_column(*v);
    // Neither an aggregate nor a node, so the name is taken as a column. Nothing here checks that
    // such a column exists.
    return quote_ident(name);
  }
  std::string row_field_sql(const std::string& alias, const std::string& field) override {
    return quote_ident(cartesian_row_field_column(alias, field));
  }
  std::string const_sql(const ql::PrimV& constant) override {
    // Only lists leave the base writer's path; scalar constants are written as the base class
    // writes them.
    if (is_list_constant(constant))
      return types::json_extract_const_sql(engine::ir::prim_to_property_value(constant)).text;
    return ScalarSqlWriter::const_sql(constant);
  }

  // The explicit overloads cover the selectors that a lone node can answer, plus the path ones,
  // which are refused by name. The generic overload at the end catches whatever selector type is
  // left and refuses it as a relationship, so a newly added selector ends there until it gets an
  // overload of its own.
  std::string graph_sql(const Selector& selector) override {
    using S = engine::ir::GraphSelector;
    using engine::ir::VarKind;
    // Unlike var_sql, an unknown name is an error here and not a column: a graph selector has to
    // point at a node.
    const auto node = [&](const std::string& var) {
      const auto v = nodes_.slot_of(var);
      if (!v) fail_expectation(fmt::format("outer_scalar_expr_sql_sym: unknown node var '{}'", var));
      return nodes_.id_column(*v);
    };
    // The kind is tested before the name is looked up, so an edge variable is reported as a
    // relationship and not as an unknown node.
    const auto node_of = [&](VarKind kind, const std::string& var, std::string_view what) {
      if (kind == VarKind::Edge) refuse_relationship(what);
      return node(var);
    };
    return std::visit(
        types::Overload{
            [&](const S::NodeId& s) { return node(s.var); },
            [&](const S::Prop& s) {
              if (s.kind == VarKind::Edge) refuse_relationship("Prop");
              const auto v = nodes_.slot_of(s.var);
              if (!v)
                fail_expectation(
                    fmt::format("outer_scalar_expr_sql_sym: unknown node var '{}' for prop '{}'", s.var, s.key));
              // Reads the property through an expression on the id column, not through the join
              // named by cartesian_prop_alias. A property inside an expression therefore needs no
              // join in the outer SELECT.
              return node_property_value_sql(nodes_.id_column(*v), key_id_by_name_sql(sql_quote_string(s.key)));
            },
            [&](const S::Labels& s) { return json_value_blob_sql(node_labels_sql_v2(node(s.var))); },
            [&](const S::HasLabel& s) {
              const std::string id = node(s.var);
              // The NULL branch must come first. A condition that is NULL or false falls through
              // to ELSE, so a missing node could otherwise be reported as lacking the label
              // instead of giving NULL.
              return fmt::format("CASE\n    WHEN {} IS NULL THEN NULL\n    WHEN {} THEN {}\n    ELSE {}\nEND", id,
                                 node_has_label_by_name_sql(id, s.label), stored_bool_literal(true),
                                 stored_bool_literal(false));
            },
            [&](const S::Keys& s) { return node_keys_sql(node_of(s.kind, s.var, "Keys")); },
            [&](const S::Properties& s) {
              // Properties and KeyValueStrings differ only in the last flag of this call.
              return entity_properties_sql(false, node_of(s.kind, s.var, "Properties"), false);
            },
            [&](const S::KeyValueStrings& s) {
              return entity_properties_sql(false, node_of(s.kind, s.var, "KeyValueStrings"), true);
            },
            [&](const S::PathNodes&) -> std::string { refuse_path("PathNodes"); },
            [&](const S::PathRels&) -> std::string { refuse_path("PathRels"); },
            [&](const S::PathLength&) -> std::string { refuse_path("PathLength"); },
            [&](const auto& s) -> std::string { refuse_relationship(std::decay_t<decltype(s)>::kName); },
        },
        selector.node);
  }

 private:
  // Being noreturn, this lets the visiting lambdas that declare a std::string result end without a
  // return statement.
  [[noreturn]] static void refuse_path(std::string_view what) {
    fail_expectation(
        fmt::format("outer_scalar_expr_sql_sym: path graph expr not supported in cartesian outer SELECT yet: {}", what));
  }
  // The components of a cartesian read are lone nodes.
  [[noreturn]] static void refuse_relationship(std::string_view what) {
    fail_expectation(fmt::format("outer_scalar_expr_sql_sym: a cartesian read holds no relationship: {}", what));
  }

  const CartesianNodes& nodes_;
  const engine::ir::Projection& projection_;
};

// What a projection expression holds that the cartesian writer cannot give
// the general SELECT's answer for.
class CartesianDeclineFinder {
 public:
  // The names are borrowed as a span. One finder serves the whole projection, so the first reason
  // found in any item is the one reported.
  explicit CartesianDeclineFinder(std::span<const std::string> node_names) : node_names_(node_names) {}

  void expr(const IRExpr& e) {
    // Once a reason is set, the remaining siblings and items return here at once, which also keeps
    // a later find from overwriting it.
    if (reason_) return;
    // Counts the nesting of the recursion below, so an expression nested too deeply ends as an
    // InvalidQuery error and does not exhaust the stack.
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* var = e.get_if<IRExpr::Var>()) {
      // A node inside an expression is its id here, a node value there.
      if (!var->var.empty() &&
          std::find(node_names_.begin(), node_names_.end(), var->var) != node_names_.end())
        reason_ = "a node variable used as a value inside an expression";
    } else if (const auto* constant = e.get_if<IRExpr::Const>()) {
      if (is_list_constant(constant->value)) reason_ = "a list constant";
    } else if (e.get_if<IRExpr::PatternCount>() != nullptr || e.get_if<IRExpr::ListComprehension>() != nullptr ||
               e.get_if<IRExpr::RuntimeNodeRef>() != nullptr || e.get_if<IRExpr::RuntimeEdgeRef>() != nullptr ||
               e.get_if<IRExpr::RuntimePathRef>() != nullptr || e.get_if<IRExpr::RuntimeNan>() != nullptr) {
      // RuntimeNan shares this reason even though the text does not name it.
      reason_ = "a pattern count, list comprehension or runtime reference";
    }
    engine::ir::for_each_child(e, [this](const IRExpr& child) { expr(child); });
  }
  // Only expressions are searched. A node returned directly, or count(n) with the node as a plain
  // argument, passes, whereas the same node inside a larger expression is declined.
  void item(const ReturnItem& item) {
    if (const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node)) {
      expr(scalar->expr);
    } else if (const auto* agg = std::get_if<ReturnItem::Agg>(&item.node)) {
      if (const auto* arg = std::get_if<AggArg::Expr>(&agg->item.arg.node)) expr(arg->expr);
      if (agg->item.percentile) expr(*agg->item.percentile);
    }
  }
  const std::optional<std::string>& reason() const { return reason_; }

 private:
  std::span<const std::string> node_names_;
  std::optional<std::string> reason_;
  std::size_t depth_ = 0;
};

}  // namespace cartesian_scalar_detail

using namespace cartesian_scalar_detail;

// The map is moved in but the names stay with the caller, so the span must not be built from a
// temporary.
CartesianNodes::CartesianNodes(std::span<const std::string> node_names, std::map<Slot, std::size_t> component_of)
    : node_names_(node_names), component_of_(std::move(component_of)) {}

std::string CartesianNodes::table_of(Slot v) const {
  // slot_of can return a slot that has no table, because it knows the names only. Such a slot is
  // stopped here.
  const auto found = component_of_.find(v);
  if (found == component_of_.end()) fail_expectation("var not found in any component");
  return fmt::format("cart_{}", found->second);
}

// Slot 2 held by component 1 gives cart_1.n2_id here and cart_1.n2 for the value. The n<v> part
// has to match the aliases that the component tables are projected with.
std::string CartesianNodes::id_column(Slot v) const { return fmt::format("{}.n{}_id", table_of(v), v); }
std::string CartesianNodes::value_column(Slot v) const { return fmt::format("{}.n{}", table_of(v), v); }

std::optional<Slot> CartesianNodes::slot_of(const std::string& name) const {
  // Anonymous nodes are stored as "", so an empty name would otherwise match the first of them.
  if (name.empty()) return std::nullopt;
  const auto found = std::find(node_names_.begin(), node_names_.end(), name);
  if (found == node_names_.end()) return std::nullopt;
  // The position in the list is the slot: with the names a, "", b, looking up b gives 2.
  return static_cast<Slot>(found - node_names_.begin());
}

std::string cartesian_prop_alias(Slot v, std::string_view key) {
  // Writers of the join and readers of its value each call this and must get the same text. Slot 3
  // and key name are hashed as 3_name; the slot's digits end at the first underscore, so different
  // pairs never share an input.
  return hashed_alias("np_", fmt::format("{}_{}", v, key));
}

std::string cartesian_scalar_sql(const IRExpr& expr, const CartesianNodes& nodes,
                                 const engine::ir::Projection& projection) {
  return CartesianScalarWriter(nodes, projection).sql(expr);
}

std::string cartesian_agg_call_sql(const engine::ir::AggItem& item, const CartesianNodes& nodes,
                                   const engine::ir::Projection& projection) {
  // Returns before the distinct flag is looked at, so the flag has no effect on COUNT(*).
  if (item.kind == AggKind::Count && std::holds_alternative<AggArg::Star>(item.arg.node)) return "COUNT(*)";
  const bool collect = item.kind == AggKind::Collect;
  // The NodeProp case only names a join alias; the outer SELECT must contain that join, or the
  // column does not exist.
  const std::string arg = std::visit(
      types::Overload{
          [](const AggArg::Star&) -> std::string { return "*"; },
          [&](const AggArg::NodeId& a) { return collect ? nodes.value_column(a.var) : nodes.id_column(a.var); },
          [&](const AggArg::NodeProp& a) { return cartesian_prop_alias(a.var, a.key) + ".value"; },
          [&](const AggArg::Path&) -> std::string {
            fail_expectation("cartesian COUNT(DISTINCT path) is not supported in outer_agg_call_sql");
          },
          [&](const AggArg::PathNodes&) -> std::string {
            fail_expectation(
                "cartesian aggregates over nodes(path)/relationships(path) are not supported in outer_agg_call_sql");
          },
          [&](const AggArg::PathRels&) -> std::string {
            fail_expectation(
                "cartesian aggregates over nodes(path)/relationships(path) are not supported in outer_agg_call_sql");
          },
          [&](const AggArg::PathLength&) -> std::string {
            fail_expectation("cartesian aggregates over length(path) are not supported in outer_agg_call_sql");
          },
          [&](const AggArg::Expr& a) { return cartesian_scalar_sql(a.expr, nodes, projection); },
          [&](const auto&) -> std::string {
            fail_expectation("outer_agg_call_sql: a cartesian read holds no relationship");
          },
      },
      item.arg.node);
  const std::string_view function = aggregate_function_sql(item.kind);
  if (item.kind == AggKind::PercentileDisc || item.kind == AggKind::PercentileCont) {
    // Percentiles are the only calls with a second argument and are built here without DISTINCT,
    // so a distinct one is refused rather than having the flag silently dropped.
    if (item.distinct) fail_expectation("DISTINCT percentile aggregates should be rejected during lowering");
    const auto& percentile = expect_percentile_arg(item.percentile);
    return fmt::format("{}({}, {})", function, arg, cartesian_scalar_sql(percentile, nodes, projection));
  }
  return aggregate_call_sql(item.kind, item.distinct, arg);
}

std::optional<std::string> cartesian_projection_unsupported_reason(const engine::ir::Projection& projection,
                                                                   std::span<const std::string> node_names) {
  CartesianDeclineFinder finder(node_names);
  for (const ReturnItem& item : projection.items) finder.item(item);
  return finder.reason();
}

}  // namespace zarn::sql::read
