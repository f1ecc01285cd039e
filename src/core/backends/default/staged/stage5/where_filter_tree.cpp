/*
 * Turns a WHERE tree over projected rows into one SQL condition, and lists the values that
 * condition reads. Predicates are rewritten as scalar expressions and handed to
 * projection_scalar_sql; pattern tests become correlated tests on entity ids. An EXISTS subquery
 * is first lowered to such a pattern or refused. The writer and the collector walk the same tree
 * and have to agree on what is read: for a grouped row, the collector runs first so the grouping
 * can carry the columns the writer later names.
 */
#include "core/backends/default/staged/stage5/where_filter_tree.h"

#include <fmt/format.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/where_tree_sql.h"
#include "core/engine/ir/exists_query_pattern.h"
#include "core/engine/ir/ir_depth.h"
#include "types/overload.h"

namespace zarn::staged {

namespace where_filter_tree_detail {

using engine::ir::GraphSelector;
using engine::ir::IRBinOp;
using engine::ir::IRExistsPattern;
using engine::ir::IRExpr;
using engine::ir::PredAccess;
using engine::ir::PropOp;
using engine::ir::VarKind;
using engine::ir::WhereIR;

constexpr std::string_view kFullSubquery = "full existential subqueries in RETURN/WITH WHERE are not supported yet";

bool is_graph_var(const engine::ir::HybridPlan& plan, const std::string& name, VarKind kind) {
  return kind == VarKind::Edge ? is_edge_var(plan, name) : is_node_var(plan, name);
}

// A predicate operand as the expression the projection's scalar SQL takes.
IRExpr operand_expr(const PredAccess& operand) {
  // Each alternative yields an IRExpr by value, because std::visit needs one return type. A
  // wrapped expression is copied, so the plan's own tree stays untouched.
  return std::visit(
      types::Overload{
          [](const PredAccess::Prop& p) {
            return IRExpr(IRExpr::Graph{GraphSelector(GraphSelector::Prop{p.kind, p.var, p.key})});
          },
          [](const PredAccess::RowField& f) { return IRExpr(IRExpr::RowField{f.alias, f.field}); },
          [](const PredAccess::Label& l) {
            return IRExpr(IRExpr::Graph{GraphSelector(GraphSelector::HasLabel{l.var, l.label})});
          },
          [](const PredAccess::Const& c) { return IRExpr(IRExpr::Const{c.value}); },
          [](const PredAccess::BindCol& b) { return IRExpr(IRExpr::Var{b.name}); },
          [](const PredAccess::Expr& e) { return *e.expr; },
      },
      operand.node);
}

IRBinOp comparison_op(PropOp op) {
  // The null tests do not arrive here, since predicate_expr returns for them before it asks for a
  // comparison.
  switch (op) {
    case PropOp::Eq: return IRBinOp::Eq;
    case PropOp::Ne: return IRBinOp::Ne;
    case PropOp::Lt: return IRBinOp::Lt;
    case PropOp::Lte: return IRBinOp::Lte;
    case PropOp::Gt: return IRBinOp::Gt;
    case PropOp::Gte: return IRBinOp::Gte;
    case PropOp::In: return IRBinOp::In;
    case PropOp::StartsWith: return IRBinOp::StartsWith;
    case PropOp::EndsWith: return IRBinOp::EndsWith;
    case PropOp::Contains: return IRBinOp::Contains;
    default: break;
  }
  throw internal_error(fmt::format("{} is not a comparison", engine::ir::ir_name(op)));
}

// The predicate as one boolean expression: its comparison (the scalar SQL
// compares with Cypher's rules and resolves runtime references for
// equality) or its null test.
IRExpr predicate_expr(const engine::ir::IRPredicate& p) {
  IRExpr lhs = operand_expr(p.lhs);
  // Null tests take only the left operand and return before the right one is required. An operand
  // like n.age with Gt and a constant 3 becomes Binary{Gt, property, constant}.
  switch (p.op) {
    case PropOp::IsNull:
    case PropOp::NotExists: return IRExpr::IsNull{types::Box<IRExpr>(std::move(lhs))};
    case PropOp::IsNotNull:
    case PropOp::Exists: return IRExpr::IsNotNull{types::Box<IRExpr>(std::move(lhs))};
    default: break;
  }
  if (!p.rhs) throw stage5_shape_error("RETURN/WITH WHERE(filter): missing RHS");
  return IRExpr::Binary{comparison_op(p.op), types::Box<IRExpr>(std::move(lhs)), types::Box<IRExpr>(operand_expr(*p.rhs))};
}

// An EXISTS { ... } body as a pattern test over the block's graph
// variables; refused when it has another shape.
IRExistsPattern subquery_pattern(const engine::ir::HybridPlan& plan, const engine::ir::IRExistsSubquery& subquery) {
  // Names the block does not know yield nullopt, which leaves it to the lowering to treat them as
  // the subquery's own.
  const engine::ir::VarClassifier in_block = [&plan](const std::string& name) -> std::optional<VarKind> {
    if (is_node_var(plan, name)) return VarKind::Node;
    if (is_edge_var(plan, name)) return VarKind::Edge;
    return std::nullopt;
  };
  std::optional<engine::ir::LoweredPatternTest> test = engine::ir::lower_exists_query_as_pattern(subquery.body, in_block);
  // Lowering can fail or give a filter that is not a single pattern test; both leave pattern null
  // and are refused.
  const auto* pattern = test ? test->filter.get_if<WhereIR::ExistsPattern>() : nullptr;
  if (pattern == nullptr) throw stage5_shape_error(kFullSubquery);
  // Returned as a copy, since the pattern belongs to the local test.
  return pattern->value;
}

// The graph variables outside the pattern that its elements stand for.
template <class Visit>
void for_each_correlation(const IRExistsPattern& pattern, Visit&& visit) {
  for (const engine::ir::IRPatternElement& element : pattern.elements) {
    std::visit([&](const auto& e) {
      // Elements without a correlation are skipped. A variable used by two elements is visited
      // twice.
      if (e.correlation) visit(*e.correlation);
    }, element.node);
  }
}

// Writes one filter tree as SQL. It holds references to the scope and the overrides, so both must
// outlive it, and scope.plan must not be null because the pattern leaves dereference it.
class FilterTreeWriter {
 public:
  FilterTreeWriter(const ProjectionScope& scope, const std::map<std::string, std::string>& overrides)
      : scope_(scope), overrides_(overrides) {}

  std::string where(const WhereIR& filter) {
    // The leaf writer handles predicates and pattern tests; where_tree_sql joins their SQL along
    // AND, OR and NOT. A connective that still gets here is an internal error.
    const auto leaf = [this](const WhereIR& node) {
      return std::visit(
          types::Overload{
              [&](const WhereIR::Pred& p) {
                // The scalar SQL gives a boolean blob, which must become 1, 0 or NULL before SQL's
                // own operators can combine it.
                return sql::bool_blob_to_int_sql(projection_scalar_sql(scope_, predicate_expr(p.value), &overrides_));
              },
              [&](const WhereIR::ExistsPattern& p) { return pattern_sql(p.value); },
              [&](const WhereIR::ExistsSubquery& s) { return pattern_sql(subquery_pattern(*scope_.plan, s.value)); },
              [](const auto&) -> std::string { throw internal_error("a WHERE connective reached a leaf writer"); },
          },
          node.node);
    };
    return where_tree_sql(filter, leaf, depth_);
  }

 private:

  // The pattern's elements that stand for a graph variable of the block
  // read its id column; those that stand for a value (one the block binds,
  // or one the projection computes, `WITH [n][0] AS b WHERE (b)-->()`) read
  // the id of the entity of their kind it holds. A projected value hides a
  // graph variable of its name, except from an element renamed back to the
  // graph variable its alias stands for (`WITH n AS m, n.x AS n WHERE
  // (m)-->()` reads the node n).
  std::string pattern_sql(const IRExistsPattern& pattern) const {
    const engine::ir::HybridPlan& plan = *scope_.plan;
    const sql::CorrelationResolver<engine::ir::SymbolicVar> outer_id =
        [this, &plan](const engine::ir::IRPatternCorrelation& correlation) -> std::optional<std::string> {
      const bool graph_var = is_graph_var(plan, correlation.var, correlation.kind);
      // An alias that differs from the variable marks a renamed element, so this test has to come
      // before the look at the overrides. For `WITH n AS m, n.x AS n`, the element m has var n and
      // reads b."n__id", although n is also projected.
      if (graph_var && correlation.alias != correlation.var) return id_col_name(correlation.var);
      const bool projected = overrides_.contains(correlation.var);
      // Here alias and variable are the same name, so the id column is used only when no projected
      // value hides it.
      if (!projected && graph_var) return id_col_name(correlation.var);
      if (!projected && !is_bound_scalar(plan, correlation.var))
        throw stage5_shape_error(fmt::format("pattern variable '{}' is not bound here", correlation.var));
      // What remains is a projected or bound value. For `WITH [n][0] AS b`, the override SQL of b
      // is evaluated and the id of the entity it holds is taken, with the correlation's kind
      // choosing node or relationship.
      return sql::entity_id_of_kind_sql(projection_scalar_sql(scope_, IRExpr::Var{correlation.var}, &overrides_),
                                        correlation.kind == VarKind::Edge);
    };
    return sql::pattern_predicate_sql<engine::ir::SymbolicVar>(correlate_pattern_values(plan, pattern, &overrides_),
                                                               outer_id, sql::subquery_dictionary_sql());
  }

  const ProjectionScope& scope_;
  const std::map<std::string, std::string>& overrides_;
  std::size_t depth_ = 0;
};

// Appends the operands in tree order, left before right, and keeps duplicates. The depth counter
// is shared by reference across the recursion, and a tree nested too deeply is reported as
// InvalidQuery.
void collect_read_exprs(const engine::ir::HybridPlan& plan, const WhereIR& filter, std::vector<IRExpr>& out,
                        std::size_t& depth) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  const auto correlations = [&](const IRExistsPattern& pattern) {
    for_each_correlation(correlate_pattern_values(plan, pattern), [&](const engine::ir::IRPatternCorrelation& c) {
      // A bound value that is no graph variable of this kind is read whole, because the writer
      // extracts the entity id from the value itself. Other correlations need just the id.
      if (!is_graph_var(plan, c.var, c.kind) && is_bound_scalar(plan, c.var)) {
        out.emplace_back(IRExpr::Var{c.var});
        return;
      }
      out.emplace_back(IRExpr::Graph{c.kind == VarKind::Edge ? GraphSelector(GraphSelector::EdgeId{c.var})
                                                             : GraphSelector(GraphSelector::NodeId{c.var})});
    });
  };
  const auto children = [&](const std::vector<types::Box<WhereIR>>& all) {
    for (const auto& child : all) collect_read_exprs(plan, *child, out, depth);
  };
  std::visit(types::Overload{
                 [&](const WhereIR::Pred& p) {
                   out.push_back(operand_expr(p.value.lhs));
                   // Null tests may have no right operand.
                   if (p.value.rhs) out.push_back(operand_expr(*p.value.rhs));
                 },
                 [&](const WhereIR::ExistsPattern& p) { correlations(p.value); },
                 [&](const WhereIR::ExistsSubquery& s) { correlations(subquery_pattern(plan, s.value)); },
                 [&](const WhereIR::And& a) { children(a.value); },
                 [&](const WhereIR::Or& o) { children(o.value); },
                 [&](const WhereIR::Not& n) { collect_read_exprs(plan, *n.value, out, depth); },
             },
             filter.node);
}

}  // namespace where_filter_tree_detail

std::string projected_filter_tree_sql(const ProjectionScope& scope, const engine::ir::WhereIR& filter,
                                      const std::map<std::string, std::string>& overrides) {
  // Checked before the writer is built, since its pattern leaves use the plan without a test of
  // their own.
  if (scope.plan == nullptr) throw internal_error("a WHERE filter tree needs the block plan");
  return where_filter_tree_detail::FilterTreeWriter(scope, overrides).where(filter);
}

std::vector<engine::ir::IRExpr> filter_tree_read_exprs(const engine::ir::HybridPlan& plan,
                                                       const engine::ir::WhereIR& filter) {
  std::vector<engine::ir::IRExpr> out;
  std::size_t depth = 0;
  // An EXISTS body that cannot be lowered already throws in this pass, before any SQL is written.
  where_filter_tree_detail::collect_read_exprs(plan, filter, out, depth);
  return out;
}

}  // namespace zarn::staged
