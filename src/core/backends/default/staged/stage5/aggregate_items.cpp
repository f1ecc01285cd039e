/*
 * Turns one aggregate item of a projection into the SQL call that computes it. aggregate_item_sql
 * checks the item, has an AggregateArgument lower the argument by visiting its variant, and then
 * wraps that SQL in the call for the item's kind. The argument depends on the kind as well as on
 * the expression: a graph variable becomes its id, or its entity for collect, and values that the
 * aggregate hands back are passed through the projection that shows the block's writes. The
 * grouping clause decides some refusals and the wording of errors. Unsupported shapes throw while
 * the SQL is being built, before any of it runs.
 */
#include "core/backends/default/staged/stage5/aggregate_items.h"

#include <fmt/format.h>

#include "core/backends/default/sql/aggregate_item_sql.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/staged/row_fields_after_writes.h"
#include "core/backends/default/staged/stage5/path_projection.h"
#include "core/backends/default/staged/stage5/projection_analysis.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/stage5_values.h"
#include "types/overload.h"

namespace zarn::staged {

namespace aggregate_items_detail {

using engine::ir::AggArg;
using engine::ir::AggItem;
using engine::ir::AggKind;
using engine::ir::IRExpr;

bool is_percentile(AggKind kind) { return kind == AggKind::PercentileDisc || kind == AggKind::PercentileCont; }
// Min and Max count as folds here, so min(type(r)) is refused in RETURN just as sum(type(r)) is.
// The percentile kinds are not included.
bool is_numeric_fold(AggKind kind) {
  return kind == AggKind::Sum || kind == AggKind::Avg || kind == AggKind::Min || kind == AggKind::Max;
}

// The argument SQL of one aggregate item, with the clause's checks.
class AggregateArgument {
 public:
  // Dereferences scope.plan, so the caller must have ruled out null first. Scope, plan and item
  // are held by reference and must outlive the object.
  AggregateArgument(const ProjectionScope& scope, const AggItem& item, GroupingClause clause)
      : scope_(scope), plan_(*scope.plan), item_(item), clause_(clause) {}

  std::string sql() {
    return std::visit(
        types::Overload{
            [&](const AggArg::Star&) -> std::string {
              // In RETURN this turns away every kind but Count, so collect and the percentiles are
              // refused too, although the message lists only four kinds.
              if (clause_ == GroupingClause::Return && item_.kind != AggKind::Count)
                throw stage5_shape_error("RETURN aggregates: SUM/AVG/MIN/MAX do not accept *");
              // A constant that is never NULL, so a count over it counts rows rather than present
              // values.
              return "1";
            },
            [&](const AggArg::NodeId& a) { return entity_sql(false, node_id(a.var, "AggArg::NodeId")); },
            [&](const AggArg::EdgeId& a) { return entity_sql(true, edge_id(a.var, "AggArg::EdgeId")); },
            [&](const AggArg::EdgeType& a) {
              refuse_folded_type();
              return graph_edge_type_sql(scope_, var_name(plan_.edge_names, a.var, "AggArg::EdgeType", "edge"));
            },
            [&](const AggArg::NodeProp& a) {
              const std::string& var = var_name(plan_.node_names, a.var, "AggArg::NodeProp", "node");
              // This name stands for no graph node: its fields are columns of the UNWIND/BIND
              // alias, so the lookup must come before the graph property lowering below.
              if (var == "__unwind") {
                auto column = unwind_alias_field_col(plan_, a.key);
                if (!column) {
                  throw stage5_shape_error(clause_ == GroupingClause::Return
                                               ? "AggArg::NodeProp(__unwind.<field>): requires exactly one UNWIND/BIND alias"
                                               : "COUNT(__unwind.<field>): needs exactly one UNWIND/BIND alias");
                }
                return *column;
              }
              return graph_property_sql(scope_, var, a.key, false);
            },
            [&](const AggArg::EdgeProp& a) {
              return graph_property_sql(scope_, var_name(plan_.edge_names, a.var, "AggArg::EdgeProp", "edge"), a.key, true);
            },
            [&](const AggArg::Expr& a) { return expr_sql(a.expr); },
            [&](const AggArg::Path& a) { return path_arg_sql(a.var, PathPart::Whole); },
            [&](const AggArg::PathNodes& a) { return path_arg_sql(a.var, PathPart::Nodes); },
            [&](const AggArg::PathRels& a) { return path_arg_sql(a.var, PathPart::Relationships); },
            [&](const AggArg::PathLength& a) { return path_arg_sql(a.var, PathPart::Length); },
        },
        item_.arg.node);
  }

 private:
  // RETURN does not fold relationship types into numbers.
  void refuse_folded_type() const {
    if (clause_ == GroupingClause::Return && is_numeric_fold(item_.kind))
      throw stage5_shape_error("RETURN aggregates: SUM/AVG/MIN/MAX over type(r) not supported");
  }

  // A bare graph variable or a reference to one aggregates its id (collect:
  // its entity); any other expression its value.
  std::string expr_sql(const IRExpr& expr) {
    using EdgeTypeSelector = engine::ir::GraphSelectorT<engine::ir::SymbolicVar>::EdgeType;
    // A relationship type reaches here in two forms, as a Type expression or as a graph selector.
    // Both are checked so that they meet the same refusal as AggArg::EdgeType.
    const auto* graph = expr.get_if<IRExpr::Graph>();
    if (expr.get_if<IRExpr::Type>() != nullptr ||
        (graph != nullptr && std::holds_alternative<EdgeTypeSelector>(graph->selector.node)))
      refuse_folded_type();
    std::string name;
    if (const auto* var = expr.get_if<IRExpr::Var>()) name = var->var;
    if (const auto* ref = expr.get_if<IRExpr::RuntimeNodeRef>()) name = ref->var;
    if (const auto* ref = expr.get_if<IRExpr::RuntimeEdgeRef>()) name = ref->var;
    // Variables that are neither nodes nor relationships, such as plain values, fall through to
    // the scalar lowering below.
    if (is_node_var(plan_, name)) return entity_sql(false, id_col_name(name));
    if (is_edge_var(plan_, name)) return entity_sql(true, id_col_name(name));
    if (const auto* ref = expr.get_if<IRExpr::RuntimePathRef>()) {
      refuse_path_fold();
      if (auto path = named_path_part_sql(scope_, ref->var, PathPart::Whole)) return held_value_sql(*path);
      return path_sql();
    }
    std::string value = projection_scalar_sql(scope_, expr);
    // Only collect turns runtime references into values, and it does so before held_value_sql,
    // which then works on the resolved value.
    if (item_.kind == AggKind::Collect && may_hold_runtime_ref(expr)) value = runtime_ref_value_sql(value);
    return held_value_sql(std::move(value));
  }

  // What collect, min and max give back holds the entities of the values
  // they read, which show the block's writes; count and the numeric folds
  // read none.
  std::string held_value_sql(std::string value) const {
    if (item_.kind != AggKind::Collect && item_.kind != AggKind::Min && item_.kind != AggKind::Max) return value;
    return projected_after_writes_sql(plan_, std::move(value));
  }

  // For a node n, count(n) and min(n) read the id column, while collect(n) reads a JSON blob built
  // from that id.
  std::string entity_sql(bool is_edge, const std::string& id) const {
    return item_.kind == AggKind::Collect ? sql::entity_json_blob_sql(is_edge, id) : id;
  }

  // Percentiles are refused here as well, since only count and collect pass.
  void refuse_path_fold() const {
    if (item_.kind != AggKind::Count && item_.kind != AggKind::Collect) {
      throw stage5_shape_error(fmt::format(
          "{} aggregates over path values are only supported for count()/collect() in Stage5",
          clause_ == GroupingClause::Return ? "RETURN" : "WITH"));
    }
  }

  std::string path_sql() const {
    refuse_path_fold();
    throw stage5_shape_error("aggregates over path values are not implemented yet");
  }

  // A path, its nodes or relationships (count and collect only), or its
  // length.
  std::string path_arg_sql(engine::ir::Slot var, PathPart part) const {
    // A length is a plain value and not a path, so every aggregate kind may take it.
    if (part != PathPart::Length) refuse_path_fold();
    // Must come before the cast below, which would turn -1 into the largest unsigned 64-bit
    // number.
    if (var < 0) throw internal_error("aggregate path var out of bounds");
    const std::string path = path_part_sql(scope_, static_cast<std::uint64_t>(var), part);
    return part == PathPart::Length ? path : held_value_sql(path);
  }

  std::string node_id(engine::ir::Slot slot, std::string_view arg) const {
    return id_col_name(var_name(plan_.node_names, slot, arg, "node"));
  }
  std::string edge_id(engine::ir::Slot slot, std::string_view arg) const {
    return id_col_name(var_name(plan_.edge_names, slot, arg, "edge"));
  }

  // Tells two failures apart: with two names, slot 2 or -1 is an internal error, while slot 1
  // holding an empty name is an invalid query. The returned reference points into the plan's own
  // list.
  const std::string& var_name(const std::vector<std::string>& names, engine::ir::Slot slot, std::string_view arg,
                              std::string_view element) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) {
      throw internal_error(
          fmt::format("{} var {}", arg, clause_ == GroupingClause::Return ? "out of bounds" : "OOB"));
    }
    const std::string& name = names[static_cast<std::size_t>(slot)];
    if (name.empty()) throw invalid_query(fmt::format("{}: {} var id {} is empty", arg, element, slot));
    return name;
  }

  const ProjectionScope& scope_;
  const engine::ir::HybridPlan& plan_;
  const AggItem& item_;
  GroupingClause clause_;
};

}  // namespace aggregate_items_detail

using namespace aggregate_items_detail;

std::string aggregate_item_sql(const ProjectionScope& scope, const AggItem& item, GroupingClause clause) {
  // Has to stay ahead of the AggregateArgument below, whose constructor dereferences the plan.
  if (scope.plan == nullptr) throw internal_error("aggregate SQL needs the block plan");
  // The percentile calls below have no place for DISTINCT, so without this refusal it would be
  // dropped silently.
  if (is_percentile(item.kind) && item.distinct)
    throw stage5_shape_error("DISTINCT percentile aggregates are not supported in Stage5");
  const std::string arg = AggregateArgument(scope, item, clause).sql();
  switch (item.kind) {
    case AggKind::Count:
    case AggKind::Sum:
    case AggKind::Avg:
    case AggKind::Min:
    case AggKind::Max:
    case AggKind::Collect: return sql::aggregate_call_sql(item.kind, item.distinct, arg);
    case AggKind::PercentileDisc:
    case AggKind::PercentileCont: {
      const bool disc = item.kind == AggKind::PercentileDisc;
      if (!item.percentile)
        throw internal_error(fmt::format("{} missing percentile argument", disc ? "percentileDisc" : "percentileCont"));
      // percentileCont(x, 0.5) becomes zarn_cypher_percentile_cont(arg, p), where arg is the
      // lowered x and p is 0.5 lowered as an ordinary projection scalar.
      return fmt::format("{}({}, {})", disc ? "zarn_cypher_percentile_disc" : "zarn_cypher_percentile_cont", arg,
                         projection_scalar_sql(scope, *item.percentile));
    }
  }
  // Reached only by a kind that no case names, because every case above returns or throws.
  throw internal_error("unknown aggregate kind");
}

}  // namespace zarn::staged
