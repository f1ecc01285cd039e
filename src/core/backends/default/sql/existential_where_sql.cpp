// The WHERE of a pattern-form existential test: its variables are known only
// by the SQL of their ids, so properties and types are scalar subqueries.

#include <fmt/format.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/predicate_literals.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/engine/ir/exists_query_pattern.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/ir_depth.h"

namespace zarn::sql {

namespace existential_where_detail {

using engine::ir::IRExpr;
using engine::ir::PredAccess;
using engine::ir::PropOp;
using engine::ir::VarKind;
using engine::ir::WhereIR;

class ExistentialWhereWriter {
 public:
  ExistentialWhereWriter(const AliasSql& nodes, const AliasSql& edges, const DictionarySql& ids,
                         const EnclosingAliases* enclosing)
      : nodes_(nodes), edges_(edges), ids_(ids), enclosing_(enclosing) {}

  std::string where(const WhereIR& filter) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    const auto joined = [&](const auto& items, std::string_view glue) {
      std::string out;
      for (const auto& item : items) out += (out.empty() ? "" : std::string(glue)) + where(*item);
      return "(" + out + ")";
    };
    if (const auto* all = filter.get_if<WhereIR::And>()) return joined(all->value, " AND ");
    if (const auto* any = filter.get_if<WhereIR::Or>()) return joined(any->value, " OR ");
    if (const auto* negated = filter.get_if<WhereIR::Not>()) return fmt::format("NOT ({})", where(*negated->value));
    if (const auto* pattern = filter.get_if<WhereIR::ExistsPattern>()) return nested(pattern->value);
    if (const auto* subquery = filter.get_if<WhereIR::ExistsSubquery>()) return nested_query(subquery->value);
    const auto& p = filter.get_if<WhereIR::Pred>()->value;
    const std::string l = access(p.lhs);
    switch (p.op) {
      case PropOp::Eq:
      case PropOp::Ne:
      case PropOp::Lt:
      case PropOp::Lte:
      case PropOp::Gt:
      case PropOp::Gte: {
        if (!p.rhs) throw invalid_query("existential subquery WHERE predicate missing RHS");
        const std::string r = access(*p.rhs);
        if (p.op == PropOp::Eq) return cypher_eq_sql(l, r);
        if (p.op == PropOp::Ne) return cypher_ne_sql(l, r);
        static constexpr std::string_view kOps[] = {"<", "<=", ">", ">="};
        return cypher_ordered_cmp_sql(l, kOps[static_cast<int>(p.op) - static_cast<int>(PropOp::Lt)], r);
      }
      case PropOp::IsNull:
      case PropOp::NotExists: return fmt::format("(({}) IS NULL)", l);
      case PropOp::IsNotNull:
      case PropOp::Exists: return fmt::format("(({}) IS NOT NULL)", l);
      default:
        throw invalid_query(
            fmt::format("unsupported predicate in existential subquery WHERE: {}", engine::ir::ir_name(p.op)));
    }
  }

 private:
  // The test's own variables, else those of the tests around it.
  const std::string* lookup(const AliasSql& own, const std::string& var, bool nodes) const {
    if (const auto found = own.find(var); found != own.end()) return &found->second;
    if (enclosing_ == nullptr) return nullptr;
    const AliasSql& outer = nodes ? enclosing_->nodes : enclosing_->edges;
    const auto found = outer.find(var);
    return found == outer.end() ? nullptr : &found->second;
  }
  const std::string& node(const std::string& var) const {
    const std::string* found = lookup(nodes_, var, true);
    if (found == nullptr)
      throw invalid_query(fmt::format("unknown node alias '{}' in existential subquery WHERE", var));
    return *found;
  }
  const std::string& edge(const std::string& var) const {
    const std::string* found = lookup(edges_, var, false);
    if (found == nullptr)
      throw invalid_query(fmt::format("unknown relationship alias '{}' in existential subquery WHERE", var));
    return *found;
  }

  // Every variable in reach, this test's shadowing those around it.
  EnclosingAliases inner_scope() const {
    if (enclosing_ != nullptr && enclosing_->depth + 1 >= kMaxExistsNesting) {
      throw invalid_query(
          fmt::format("existential subqueries nested deeper than {} levels are not supported", kMaxExistsNesting));
    }
    EnclosingAliases inner{nodes_, edges_, enclosing_ == nullptr ? 1 : enclosing_->depth + 1};
    if (enclosing_ != nullptr) {
      inner.nodes.insert(enclosing_->nodes.begin(), enclosing_->nodes.end());
      inner.edges.insert(enclosing_->edges.begin(), enclosing_->edges.end());
    }
    return inner;
  }

  // A test inside this one: its elements that name a variable in reach are
  // that variable.
  std::string nested(const engine::ir::IRExistsPattern& pattern) const {
    const EnclosingAliases inner = inner_scope();
    return pattern_predicate_sql<engine::ir::SymbolicVar>(pattern, enclosing_alias_resolver(inner), ids_, &inner);
  }

  std::string nested_query(const engine::ir::IRExistsSubquery& subquery) const {
    const EnclosingAliases inner = inner_scope();
    const engine::ir::VarClassifier in_reach = [&inner](const std::string& name) -> std::optional<VarKind> {
      if (inner.nodes.contains(name)) return VarKind::Node;
      if (inner.edges.contains(name)) return VarKind::Edge;
      return std::nullopt;
    };
    std::optional<engine::ir::LoweredPatternTest> test =
        engine::ir::lower_exists_query_as_pattern(subquery.body, in_reach);
    if (!test) {
      throw invalid_query(
          "nested full existential subqueries support only one MATCH pattern with its WHERE and a RETURN");
    }
    return nested(std::get<WhereIR::ExistsPattern>(test->filter.node).value);
  }
  std::string property(VarKind kind, const std::string& var, const std::string& key) const {
    if (kind == VarKind::Edge) {
      return fmt::format(
          "(SELECT ep.value FROM edge_property ep WHERE ep.edge_id = ({}) AND ep.key_id = {} LIMIT 1)", edge(var),
          ids_.key_id(key));
    }
    return fmt::format("(SELECT np.value FROM node_property np WHERE np.node_id = ({}) AND np.key_id = {} LIMIT 1)",
                       node(var), ids_.key_id(key));
  }

  std::string access(const PredAccess& a) {
    if (const auto* prop = std::get_if<PredAccess::Prop>(&a.node)) return property(prop->kind, prop->var, prop->key);
    // A label test is a boolean value, compared like any other.
    if (const auto* label = std::get_if<PredAccess::Label>(&a.node)) {
      return bool_blob_sql(fmt::format(
          "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = n_lbl.label_group_id "
          "WHERE n_lbl.id = ({}) AND lgm.type_id = {})",
          node(label->var), ids_.label_id(label->label)));
    }
    if (const auto* constant = std::get_if<PredAccess::Const>(&a.node)) return existential_literal_sql(constant->value);
    if (const auto* expr = std::get_if<PredAccess::Expr>(&a.node)) return expression(*expr->expr);
    throw invalid_query("unsupported access in existential subquery WHERE: " + engine::ir::debug_text(a));
  }

  // An expression's value as Cypher sees it: tests yield stored booleans, so
  // that a predicate compares them with true and AND, OR and XOR combine them.
  std::string expression(const IRExpr& e) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    using S = engine::ir::GraphSelector;
    if (const auto* constant = e.get_if<IRExpr::Const>()) return existential_literal_sql(constant->value);
    if (const auto* graph = e.get_if<IRExpr::Graph>()) {
      const auto& s = graph->selector.node;
      if (const auto* id = std::get_if<S::NodeId>(&s)) return node(id->var);
      if (const auto* id = std::get_if<S::EdgeId>(&s)) return edge(id->var);
      if (const auto* type = std::get_if<S::EdgeType>(&s)) return ids_.type_name(edge(type->var));
      if (const auto* prop = std::get_if<S::Prop>(&s)) return property(prop->kind, prop->var, prop->key);
    }
    // A node or relationship compared as a value: its reference.
    if (const auto* ref = e.get_if<IRExpr::RuntimeNodeRef>()) return runtime_node_ref_sql(node(ref->var));
    if (const auto* ref = e.get_if<IRExpr::RuntimeEdgeRef>()) return runtime_edge_ref_sql(edge(ref->var));
    if (const auto* x = e.get_if<IRExpr::IsNull>())
      return bool_blob_sql(fmt::format("(({}) IS NULL)", expression(*x->arg)));
    if (const auto* x = e.get_if<IRExpr::IsNotNull>())
      return bool_blob_sql(fmt::format("(({}) IS NOT NULL)", expression(*x->arg)));
    if (const auto* binary = e.get_if<IRExpr::Binary>()) {
      const std::string l = expression(*binary->left);
      return binary_operator_sql(binary->op, l, expression(*binary->right));
    }
    throw invalid_query("unsupported expression in existential subquery WHERE: " + engine::ir::debug_text(e));
  }

  const AliasSql& nodes_;
  const AliasSql& edges_;
  const DictionarySql& ids_;
  const EnclosingAliases* enclosing_;
  std::size_t depth_ = 0;
};

}  // namespace existential_where_detail

std::string existential_pred_sql(const engine::ir::WhereIR& filter, const AliasSql& node_aliases,
                                 const AliasSql& edge_aliases, const DictionarySql& ids,
                                 const EnclosingAliases* enclosing) {
  return existential_where_detail::ExistentialWhereWriter(node_aliases, edge_aliases, ids, enclosing).where(filter);
}

}  // namespace zarn::sql
