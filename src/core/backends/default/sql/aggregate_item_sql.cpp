/*
 * Turns one aggregate of a projection into SQL text. The argument is rendered first, then wrapped
 * in the function for its kind, with separate forms where SQL and Cypher differ on empty input,
 * equality or ordering. Whole nodes and relationships become JSON when collected and plain ids
 * otherwise. Expression arguments go through a recursive writer that keeps this rule inside null
 * fallbacks and CASE results and leaves the rest to the scalar SQL.
 */
#include "core/backends/default/sql/aggregate_item_sql.h"

#include <fmt/format.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/hashed_alias.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/path_json.h"
#include "core/engine/ir/ir_depth.h"
#include "types/overload.h"

namespace zarn::sql {

namespace aggregate_item_detail {

using engine::ir::AggKind;
using engine::ir::IRExpr;

// Returns the first position holding the name. An empty name is refused up front, so it cannot
// match an unnamed entry.
std::optional<Slot> name_position(std::span<const std::string> names, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Slot>(i);
  return std::nullopt;
}

// The context with path entities read from joined rows.
ReadScalarContext aggregate_context(const ReadScalarContext& context) {
  ReadScalarContext out = context;
  out.correlated_entities = false;
  return out;
}

// Renders one argument expression for one aggregate kind. It works on its own copy of the context,
// so switching off correlated entities does not reach the caller.
class AggArgWriter {
 public:
  AggArgWriter(AggKind kind, const ReadScalarContext& context) : kind_(kind), context_(aggregate_context(context)) {}

  std::string sql(const IRExpr& expr) {
    // Nested IfNull and Case results come back through this method, so the guard bounds their
    // nesting and reports an excess as an invalid query.
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* ref = expr.get_if<IRExpr::RuntimeNodeRef>()) {
      const auto id = name_position(context_.node_var_names, ref->var);
      // The id is dereferenced next, so fail_expectation must not return.
      if (!id) fail_expectation(fmt::format("node reference to unknown node variable {}", ref->var));
      const std::string id_sql = context_.node_alias_allocator->alias(*id) + ".node_id";
      // Collect has to return the entity itself; for counting, the id is enough, and a NULL id is
      // skipped by COUNT.
      return kind_ == AggKind::Collect ? entity_json_blob_sql(false, id_sql) : id_sql;
    }
    if (const auto* ref = expr.get_if<IRExpr::RuntimeEdgeRef>()) {
      const auto id = name_position(context_.edge_var_names, ref->var);
      if (!id) fail_expectation(fmt::format("relationship reference to unknown edge variable {}", ref->var));
      const std::string id_sql = fmt::format("e{}.id", *id);
      return kind_ == AggKind::Collect ? entity_json_blob_sql(true, id_sql) : id_sql;
    }
    if (const auto* if_null = expr.get_if<IRExpr::IfNull>())
      return fmt::format("COALESCE({}, {})", sql(*if_null->first), sql(*if_null->second));
    if (const auto* case_expr = expr.get_if<IRExpr::Case>()) return case_sql(*case_expr);
    // Entity references nested in other expressions are rendered by the scalar writer, without the
    // id shortcut above.
    return scalar_expr_sql_inner(expr, context_);
  }

 private:
  // The CASE of the scalar SQL with the results rendered as aggregate arguments.
  // A test compared in every arm is computed once.
  std::string case_sql(const IRExpr::Case& expr) {
    std::string out = "(CASE";
    std::vector<std::string> operands;
    std::string test;
    if (expr.test) {
      test = scalar_expr_sql_inner(**expr.test, context_);
      // A test that may not be repeated is moved to the operand list and a placeholder takes its
      // place in each arm; bind_operands supplies its value at the end. A repeatable test is
      // written out in every arm and the list stays empty.
      if (!operand_is_repeatable(test)) {
        operands.push_back(std::move(test));
        test = operand_placeholder(0, 0);
      }
    }
    for (const auto& [when, then] : expr.arms) {
      const std::string when_sql = scalar_expr_sql_inner(*when, context_);
      // With a test, each arm is an equality. Without one, the arm's boolean becomes an integer
      // compared with 1, so both false and NULL fall through to the next arm.
      const std::string condition = expr.test ? fmt::format("WHEN ({}) THEN", cypher_eq_sql(test, when_sql))
                                              : fmt::format("WHEN ({}) = 1 THEN", bool_blob_to_int_sql(when_sql));
      // Results go through sql() again, so a node in a THEN becomes JSON under collect and an id
      // elsewhere.
      out += fmt::format(" {} ({})", condition, sql(*then));
    }
    out += fmt::format(" ELSE ({}) END)", sql(*expr.else_));
    return bind_operands(out, operands, 0, "__zarn_case");
  }

  AggKind kind_;
  ReadScalarContext context_;
  std::size_t depth_ = 0;
};

}  // namespace aggregate_item_detail

using namespace aggregate_item_detail;

std::string_view aggregate_function_sql(AggKind kind) {
  // min and max order values as Cypher does (numbers above text, say), not as SQLite does.
  constexpr std::string_view kNames[] = {"COUNT", "SUM", "AVG", "zarn_cypher_min", "zarn_cypher_max",
                                         "zarn_cypher_collect", "zarn_cypher_percentile_disc",
                                         "zarn_cypher_percentile_cont"};
  // The names must follow the order of AggKind, as the kind is used directly as the index.
  return kNames[static_cast<std::size_t>(kind)];
}

std::string agg_arg_expr_sql(const IRExpr& expr, AggKind kind, const ReadScalarContext& context) {
  return AggArgWriter(kind, context).sql(expr);
}

// Expects rendered SQL and suits functions of one argument; percentiles take two and are built in
// projection_item_sql.
std::string aggregate_call_sql(AggKind kind, bool distinct, std::string_view arg) {
  const std::string_view prefix = distinct ? "DISTINCT " : "";
  switch (kind) {
    // SQL's SUM over no number is NULL; Cypher's sum is then 0.
    case AggKind::Sum:
      // DISTINCT sits outside the conversion, so it compares converted numbers: a distinct sum of
      // x becomes COALESCE(SUM(DISTINCT zarn_cypher_numeric_aggregand((x), 'sum')), 0).
      return fmt::format("COALESCE(SUM({}zarn_cypher_numeric_aggregand(({}), 'sum')), 0)", prefix, arg);
    // No COALESCE here: an average over nothing stays NULL.
    case AggKind::Avg: return fmt::format("AVG({}zarn_cypher_numeric_aggregand(({}), 'avg'))", prefix, arg);
    // Equal lists count once, and are collected once.
    case AggKind::Count:
      // The key only decides equality, which is enough for a count. Collect must return the values
      // themselves, so it has its own distinct function.
      if (distinct) return fmt::format("COUNT(DISTINCT {})", equality_key_sql(arg));
      return fmt::format("COUNT({})", arg);
    case AggKind::Collect:
      if (distinct) return fmt::format("zarn_cypher_collect_distinct({})", arg);
      return fmt::format("zarn_cypher_collect({})", arg);
    default: return fmt::format("{}({}{})", aggregate_function_sql(kind), prefix, arg);
  }
}

std::string projection_item_sql(const engine::ir::AggItem& item, const ReadScalarContext& context) {
  using A = engine::ir::AggArg;
  // Handled before the argument is rendered, so rows count even where their values are NULL.
  if (item.kind == AggKind::Count && std::holds_alternative<A::Star>(item.arg.node)) return "COUNT(*)";
  const ReadScalarContext plain = aggregate_context(context);
  const PathSources paths{plain.path_bindings, plain.varlens, plain.node_alias_allocator, false};
  const bool collect = item.kind == AggKind::Collect;
  // Property arguments are read from a joined row whose alias is derived from the item's alias, so
  // that join has to be written under the same alias.
  const std::string arg = std::visit(
      types::Overload{
          [](const A::Star&) -> std::string { return "*"; },
          [&](const A::NodeId& a) {
            const std::string id = plain.node_alias_allocator->alias(a.var) + ".node_id";
            return collect ? entity_json_blob_sql(false, id) : id;
          },
          [&](const A::EdgeId& a) {
            const std::string id = fmt::format("e{}.id", a.var);
            return collect ? entity_json_blob_sql(true, id) : id;
          },
          [&](const A::Path& a) { return path_json_sql(a.var, paths); },
          [&](const A::PathNodes& a) { return path_nodes_json_sql(a.var, paths); },
          [&](const A::PathRels& a) { return path_relationships_json_sql(a.var, paths); },
          [&](const A::PathLength& a) { return path_length_sql(a.var, plain.path_bindings, plain.varlens); },
          [&](const A::EdgeType& a) { return fmt::format("e{}t.type", a.var); },
          [&](const A::NodeProp&) { return agg_hashed_alias(item.alias) + ".value"; },
          [&](const A::EdgeProp&) { return agg_hashed_alias(item.alias) + ".value"; },
          [&](const A::Expr& a) { return agg_arg_expr_sql(a.expr, item.kind, plain); },
      },
      item.arg.node);
  const std::string_view function = aggregate_function_sql(item.kind);
  if (item.kind == AggKind::PercentileDisc || item.kind == AggKind::PercentileCont) {
    // Lowering is expected to have refused this already; the check keeps DISTINCT from being
    // dropped silently.
    if (item.distinct) fail_expectation("DISTINCT percentile aggregates should be rejected during lowering");
    const auto& percentile = expect_percentile_arg(item.percentile);
    return fmt::format("{}({}, {})", function, arg, scalar_expr_sql_inner(percentile, plain));
  }
  return aggregate_call_sql(item.kind, item.distinct, arg);
}

}  // namespace zarn::sql
