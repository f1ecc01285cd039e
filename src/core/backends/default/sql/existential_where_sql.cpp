// The WHERE of a pattern-form existential test: its variables are known only
// by the SQL of their ids, so properties and types are scalar subqueries.

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "base/engine_error.h"
#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/predicate_literals.h"
#include "core/backends/default/sql/prop_op_sql.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/engine/ir/exists_query_pattern.h"
#include "core/engine/ir/ir_text.h"
#include "core/engine/ir/ir_depth.h"

namespace zarn::sql {

namespace existential_where_detail {

namespace ir = engine::ir;
using ir::IRExpr;
using ir::VarKind;

// The variables a test reads: its own, else those of the tests around it,
// known by the SQL of their ids.
class ExistentialScope {
 public:
  // Keeps references only, so the two maps, the dictionary and the enclosing aliases must outlive
  // the scope. A null `enclosing` marks the outermost test.
  ExistentialScope(const AliasSql& nodes, const AliasSql& edges, const DictionarySql& ids,
                   const EnclosingAliases* enclosing)
      : nodes_(nodes), edges_(edges), ids_(ids), enclosing_(enclosing) {}

  const DictionarySql& ids() const { return ids_; }

  // A name bound to a relationship counts as unknown here, because the lookup searches node maps
  // only; edge() does the same for relationships.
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
  // The subquery yields NULL when the entity has no row for the key, so an absent property reads
  // like a null one in comparisons and null tests. The id is put in parentheses because it may be
  // any SQL expression, even a subquery.
  std::string property(VarKind kind, const std::string& var, const std::string& key) const {
    if (kind == VarKind::Edge) {
      return fmt::format(
          "(SELECT ep.value FROM edge_property ep WHERE ep.edge_id = ({}) AND ep.key_id = {} LIMIT 1)", edge(var),
          ids_.key_id(key));
    }
    return fmt::format("(SELECT np.value FROM node_property np WHERE np.node_id = ({}) AND np.key_id = {} LIMIT 1)",
                       node(var), ids_.key_id(key));
  }

  // Every variable in reach, this test's shadowing those around it.
  EnclosingAliases inner_scope() const {
    // The first inner scope gets depth 1 and each further one adds 1: an enclosing depth of 2
    // gives 3. The check looks at the depth about to be built, so a scope made from an enclosing
    // one stays below kMaxExistsNesting, which bounds the recursion through nested tests.
    if (enclosing_ != nullptr && enclosing_->depth + 1 >= kMaxExistsNesting) {
      throw invalid_query(
          fmt::format("existential subqueries nested deeper than {} levels are not supported", kMaxExistsNesting));
    }
    EnclosingAliases inner{nodes_, edges_, enclosing_ == nullptr ? 1 : enclosing_->depth + 1};
    if (enclosing_ != nullptr) {
      // The test's own names are already in `inner`, and insert leaves an existing key alone,
      // which is what makes the inner binding win. Filling in the enclosing names first would
      // reverse that.
      inner.nodes.insert(enclosing_->nodes.begin(), enclosing_->nodes.end());
      inner.edges.insert(enclosing_->edges.begin(), enclosing_->edges.end());
    }
    return inner;
  }

 private:
  // Own names come first, then one enclosing level. One level is enough because inner_scope() has
  // already merged the outer names into it. The pointer refers into the map, so it lasts only as
  // long as that map.
  const std::string* lookup(const AliasSql& own, const std::string& var, bool nodes) const {
    if (const auto found = own.find(var); found != own.end()) return &found->second;
    if (enclosing_ == nullptr) return nullptr;
    const AliasSql& outer = nodes ? enclosing_->nodes : enclosing_->edges;
    const auto found = outer.find(var);
    return found == outer.end() ? nullptr : &found->second;
  }

  const AliasSql& nodes_;
  const AliasSql& edges_;
  const DictionarySql& ids_;
  const EnclosingAliases* enclosing_;
};

// Being noreturn, it lets the writer functions below end in a refusal without a return value. The
// message shows the expression as text, so the user can find it in the query.
[[noreturn]] void refuse_expression(const IRExpr& e) {
  throw invalid_query("unsupported expression in existential subquery WHERE: " + ir::ir_expression_text(e));
}

// The operator as the query wrote it.
std::string_view predicate_text(ir::PropOp op) {
  switch (op) {
    case ir::PropOp::In: return "IN";
    case ir::PropOp::StartsWith: return "STARTS WITH";
    case ir::PropOp::EndsWith: return "ENDS WITH";
    case ir::PropOp::Contains: return "CONTAINS";
    default: return ir::ir_name(op);
  }
}

// An expression's value as Cypher sees it: tests yield stored booleans, so
// that a predicate compares them with true and AND, OR and XOR combine them.
// Constants, ids, types, properties, node and relationship references,
// null tests and operators only.
class ExistentialExprWriter final : public ScalarSqlWriter<ir::SymbolicVar> {
 public:
  explicit ExistentialExprWriter(const ExistentialScope& scope)
      : ScalarSqlWriter({.null_test = NullTestSpelling::ParenBlob, .nest_operators = true}), scope_(scope) {}

 protected:
  // A list of accepted kinds, so an expression kind added to the IR later is refused here until it
  // is listed and its SQL is written.
  void check_form(const Expr& e) override {
    using K = ir::IRExprKind;
    static constexpr K kWritten[] = {K::Const,  K::Graph,     K::RuntimeNodeRef, K::RuntimeEdgeRef,
                                     K::IsNull, K::IsNotNull, K::Binary};
    if (std::find(std::begin(kWritten), std::end(kWritten), e.kind()) == std::end(kWritten)) refuse_expression(e);
  }
  std::string const_sql(const ql::PrimV& constant) override { return existential_literal_sql(constant); }
  // A bare variable has no value in this scope, which knows ids only. The name is wrapped as an
  // expression so that the refusal prints it like the other ones.
  std::string var_sql(const std::string& name) override { refuse_expression(IRExpr(IRExpr::Var{name})); }
  // Node and relationship ids come back as the bare id SQL, while a variable compared as a value
  // goes through runtime_ref_sql and becomes a reference. The two forms must not be mixed up,
  // since an id is a plain number and a reference is not.
  std::string graph_sql(const Selector& selector) override {
    using S = ir::GraphSelector;
    const auto& s = selector.node;
    if (const auto* id = std::get_if<S::NodeId>(&s)) return scope_.node(id->var);
    if (const auto* id = std::get_if<S::EdgeId>(&s)) return scope_.edge(id->var);
    if (const auto* type = std::get_if<S::EdgeType>(&s)) return scope_.ids().type_name(scope_.edge(type->var));
    if (const auto* prop = std::get_if<S::Prop>(&s)) return scope_.property(prop->kind, prop->var, prop->key);
    refuse_expression(IRExpr(IRExpr::Graph{selector}));
  }
  // A node or relationship compared as a value: its reference.
  std::string runtime_ref_sql(ir::IRExprKind kind, const std::string& var) override {
    if (kind == ir::IRExprKind::RuntimeNodeRef) return runtime_node_ref_sql(scope_.node(var));
    return runtime_edge_ref_sql(scope_.edge(var));
  }

 private:
  const ExistentialScope& scope_;
};

// Turns a filter tree into one SQL condition by recursion: where() handles the connectives and
// predicates, access() the operands, and nested() hands an inner test back to the pattern writer
// with a widened scope.
class ExistentialWhereWriter {
 public:
  explicit ExistentialWhereWriter(const ExistentialScope& scope) : scope_(scope) {}

  std::string where(const ir::WhereIR& filter) {
    using W = ir::WhereIR;
    // depth_ is shared by the recursive calls of one writer. existential_pred_sql makes a new
    // writer for each call, so the count covers a single WHERE, and the nesting of tests is
    // limited separately by inner_scope().
    ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    // Two items a and b with " OR " give "(a OR b)". The outer parentheses keep that group whole
    // inside an AND, which binds tighter in SQL.
    const auto joined = [&](const auto& items, std::string_view glue) {
      std::string out;
      for (const auto& item : items) out += (out.empty() ? "" : std::string(glue)) + where(*item);
      return "(" + out + ")";
    };
    if (const auto* all = filter.get_if<W::And>()) return joined(all->value, " AND ");
    if (const auto* any = filter.get_if<W::Or>()) return joined(any->value, " OR ");
    if (const auto* negated = filter.get_if<W::Not>()) return fmt::format("NOT ({})", where(*negated->value));
    if (const auto* pattern = filter.get_if<W::ExistsPattern>()) return nested(pattern->value);
    if (const auto* subquery = filter.get_if<W::ExistsSubquery>()) return nested_query(subquery->value);
    // Whatever the branches above did not take is read as a predicate, and the pointer is not
    // tested. A new filter form therefore needs its own branch before this line.
    const auto& p = filter.get_if<W::Pred>()->value;
    // The left side is written before the operator is examined, so an operand that cannot be read
    // is reported ahead of an unsupported operator.
    const std::string l = access(p.lhs);
    if (is_comparison(p.op)) {
      if (!p.rhs) throw invalid_query("existential subquery WHERE predicate missing RHS");
      return cypher_compare_sql(l, p.op, access(*p.rhs));
    }
    switch (p.op) {
      case ir::PropOp::IsNull:
      // Both spellings give the same test because a missing property row and a null value are both
      // NULL here. The right side is not read for null tests.
      case ir::PropOp::NotExists: return fmt::format("(({}) IS NULL)", l);
      case ir::PropOp::IsNotNull:
      case ir::PropOp::Exists: return fmt::format("(({}) IS NOT NULL)", l);
      default:
        throw invalid_query(fmt::format("unsupported predicate in existential subquery WHERE: {}", predicate_text(p.op)));
    }
  }

 private:
  // A test inside this one: its elements that name a variable in reach are
  // that variable.
  std::string nested(const ir::IRExistsPattern& pattern) const {
    // `inner` is local but is passed by address and through the resolver. That works because the
    // call returns finished SQL text, which refers to neither.
    const EnclosingAliases inner = scope_.inner_scope();
    return pattern_predicate_sql<ir::SymbolicVar>(pattern, enclosing_alias_resolver(inner), scope_.ids(), &inner);
  }

  std::string nested_query(const ir::IRExistsSubquery& subquery) const {
    const EnclosingAliases inner = scope_.inner_scope();
    // Tells the lowering which names are already bound outside the subquery, and as what kind. An
    // empty answer means that no test around it binds the name.
    const ir::VarClassifier in_reach = [&inner](const std::string& name) -> std::optional<VarKind> {
      if (inner.nodes.contains(name)) return VarKind::Node;
      if (inner.edges.contains(name)) return VarKind::Edge;
      return std::nullopt;
    };
    std::optional<ir::LoweredPatternTest> test = ir::lower_exists_query_as_pattern(subquery.body, in_reach);
    if (!test) {
      throw invalid_query(
          "nested full existential subqueries support only one MATCH pattern with its WHERE and a RETURN");
    }
    // std::get throws if the lowered filter is anything but a pattern test, so this relies on the
    // lowering to return that form. `test` stays alive until the nested SQL is built.
    return nested(std::get<ir::WhereIR::ExistsPattern>(test->filter.node).value);
  }

  std::string access(const ir::PredAccess& a) {
    using A = ir::PredAccess;
    if (const auto* prop = std::get_if<A::Prop>(&a.node)) return scope_.property(prop->kind, prop->var, prop->key);
    // A label test is a boolean value, compared like any other.
    if (const auto* label = std::get_if<A::Label>(&a.node)) {
      // EXISTS gives the integer 0 or 1, which bool_blob_sql turns into a stored boolean so that
      // it compares with a Cypher true or false. Labels are reached through the node's label
      // group. A NULL id matches no node, so the result is false, not NULL.
      return bool_blob_sql(fmt::format(
          "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = n_lbl.label_group_id "
          "WHERE n_lbl.id = ({}) AND lgm.type_id = {})",
          scope_.node(label->var), scope_.ids().label_id(label->label)));
    }
    if (const auto* constant = std::get_if<A::Const>(&a.node)) return existential_literal_sql(constant->value);
    if (const auto* expr = std::get_if<A::Expr>(&a.node)) return ExistentialExprWriter(scope_).sql(*expr->expr);
    // What is left reads a value of the enclosing rows: a property of a value
    // variable, or the variable itself.
    const auto* row = std::get_if<A::RowField>(&a.node);
    // Only the text for the message is built here: alias r and field name give "r.name". BindCol
    // is taken as the last remaining form, so a new access form must be handled above.
    const std::string shown = row != nullptr ? row->alias + "." + row->field : std::get<A::BindCol>(a.node).name;
    throw invalid_query("unsupported access in existential subquery WHERE: " + shown);
  }

  const ExistentialScope& scope_;
  std::size_t depth_ = 0;
};

}  // namespace existential_where_detail

// Scope and writer live only for this call, and the returned text stands on its own. Tests inside
// the filter pass their merged aliases as `enclosing`, while a null pointer means there are none
// around it.
std::string existential_pred_sql(const engine::ir::WhereIR& filter, const AliasSql& node_aliases,
                                 const AliasSql& edge_aliases, const DictionarySql& ids,
                                 const EnclosingAliases* enclosing) {
  const existential_where_detail::ExistentialScope scope(node_aliases, edge_aliases, ids, enclosing);
  return existential_where_detail::ExistentialWhereWriter(scope).where(filter);
}

}  // namespace zarn::sql
