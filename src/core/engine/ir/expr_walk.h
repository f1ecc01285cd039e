#pragma once
// The one recursive walk that lowers a syntax-tree expression into symbolic
// IR for any clause context. A context is an ExprPolicy: its call table,
// the messages it refuses with and, per form where contexts differ, whether
// it lowers the form. The walk itself holds the rules every context shares
// (operators, literals, CASE, comprehensions, indexing, value functions,
// temporal calls); docs/expression_lowering.md has the table of contexts.
//
// Failures are EngineError InvalidQuery; the first one ends the lowering.
// A policy without a refusal message gives nothing instead of a message for
// the forms it does not lower (try_lower); errors that are the query's
// whatever the context (a constant that overflows, a wrong argument count of
// a value function) are still thrown. Trees nested deeper than kMaxIrDepth
// are refused.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/ir/call_table.h"
#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/value_calls.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

class ExprWalk;

struct ExprPolicy {
  // The context's own calls, looked up before the value functions.
  std::span<const CallEntry<ExprWalk>> calls;
  // The message of a form the context does not lower; `whole` is the form.
  // Null: the context gives nothing for it, and for every other form error
  // below.
  std::string (*refusal)(const ql::Expression& whole);
  // The message of a call no table knows; null: the refusal of the call.
  std::string (*unknown_call)(const ql::FunctionE& call) = nullptr;
  // The error of a wrong argument count for the context's own calls; null:
  // call_count_error.
  EngineError (*call_count)(const CallEntry<ExprWalk>& entry, std::size_t count) = nullptr;
  // The message of a property key that is no name or text (`whole` is the
  // property read); null: "property access rhs must be Var or String".
  std::string (*bad_property_key)(const ql::Expression& key, const ql::Expression& whole) = nullptr;
  // Non-null: v.k must name a graph or row variable v, else this message.
  std::string (*unknown_property_base)(const std::string& name) = nullptr;
  // A temporal call as the context takes it; null: lower_temporal_expr.
  std::optional<IRExpr> (*temporal)(ExprWalk& walk, const ql::Expression& whole) = nullptr;
  // Non-null: a bare node or relationship variable is refused with this
  // message.
  std::string (*bare_graph_var)(const std::string& name) = nullptr;
  // The message of a label test on relationship `name`; null: "label
  // predicate requires a node variable, got relationship '<name>'".
  std::string (*label_on_relationship)(const std::string& name) = nullptr;
  // [k IN keys(v) | k + '->' + v[k]] over a graph variable reads all of v's
  // properties as "key->value" texts at once.
  bool key_value_idiom = false;
  // An alias is its expression, unwrapped within one nesting level.
  bool unwrap_aliases = false;
  // A bare node or relationship variable is its runtime reference; else Var.
  bool graph_vars_as_refs = false;
  // n:A:B is a label test; else refused.
  bool label_predicates = false;
  // startNode(r).k and endNode(r).k read the property of that end.
  bool end_node_properties = false;
  // An alias as the base of a property read reads the alias' column.
  bool alias_base_by_name = false;
  // List comprehensions and aliases are lowered; else refused.
  bool comprehensions = true;
  bool aliases = true;
  // Concatenation, comparisons, IS [NOT] NULL, boolean operators, maps,
  // CASE and indexing (v[i], x[a..b]) are lowered; else refused.
  bool operators = true;
  bool maps = true;
  bool cases = true;
  bool indexing = true;
  // Literal arithmetic folds to its constant before anything else.
  bool fold_literal_arithmetic = false;
  // x[i] lowers i before x, so that a failure of i comes first.
  bool index_first = false;
  // Non-null: a bare variable must name a graph or row variable, else this
  // message.
  std::string (*unknown_var)(const std::string& name) = nullptr;
};

class ExprWalk {
 public:
  // All must outlive the walk. `is_path` names the path variables and
  // `is_row_var` the row variables, when the context knows them.
  ExprWalk(const ExprPolicy& policy, const VarClassifier& classify,
           const VarScopes::Membership* is_path = nullptr, const VarScopes::Membership* is_row_var = nullptr)
      : policy_(policy), outer_classify_(classify), is_path_(is_path), is_row_var_(is_row_var) {}
  // classify_ refers to the walk itself.
  ExprWalk(const ExprWalk&) = delete;
  ExprWalk& operator=(const ExprWalk&) = delete;

  IRExpr lower(const ql::Expression& expression);
  // For a policy that gives nothing: the lowering, or nothing where a form
  // has no lowering in the context.
  std::optional<IRExpr> try_lower(const ql::Expression& expression);
  // Absent stays absent.
  std::optional<Box<IRExpr>> lower_opt(const std::optional<Box<ql::Expression>>& expression);
  // A bare node, relationship or path variable gives its runtime reference;
  // anything else lowers as lower() does.
  IRExpr lower_graph_arg(const ql::Expression& expression);
  // A value a property map stores: a bare node or relationship variable that
  // is the whole value, or an item of a list that is, stands for its id; a
  // graph variable anywhere else (a call argument, an operand) is read as
  // lower() reads it, so a conversion of it fails as it does elsewhere.
  IRExpr lower_stored_value(const ql::Expression& expression);

  // The kind of a bare variable that names a graph variable; none otherwise.
  std::optional<VarKind> kind_of(const ql::Expression& e) const;
  const VarClassifier& classify() const { return classify_; }
  bool is_path(const std::string& name) const {
    return is_path_ != nullptr && !hidden(name) && (*is_path_)(name);
  }
  bool is_row_var(const std::string& name) const { return is_row_var_ != nullptr && (*is_row_var_)(name); }

  // The form `whole` has no lowering here: throws the policy's refusal, or
  // for a policy that gives nothing ends the lowering (the value returned
  // stands in for the form and is never used).
  IRExpr refuse(const ql::Expression& whole);

 private:
  IRExpr lower_node(const ql::Expression& whole);
  IRExpr lower_var(const std::string& name);
  IRExpr lower_function(const ql::FunctionE& call, const ql::Expression& whole);
  IRExpr lower_general(const ql::GeneralExpr& general, const ql::Expression& whole);
  IRExpr lower_property_access(const ql::PropertyAccess& access, const ql::Expression& whole);
  IRExpr lower_label_predicate(const ql::AddLabels& labels);
  IRExpr lower_value_label_predicate(const ql::AddLabels& labels);
  IRExpr lower_list_comprehension(const ql::ListComprehension& comprehension);
  std::optional<IRExpr> key_value_idiom(const ql::ListComprehension& comprehension) const;
  // A form error with its own message: thrown, or as refuse() for a policy
  // that gives nothing.
  IRExpr fail(EngineError error);
  IRExpr give_up();
  // Whether a comprehension being lowered declares the name: inside it the
  // name is the list element, not the graph variable of the scope around.
  bool hidden(const std::string& name) const;

  const ExprPolicy& policy_;
  const VarClassifier& outer_classify_;
  // The scope's graph variables less the names hidden here.
  const VarClassifier classify_ = [this](const std::string& name) {
    return hidden(name) ? std::nullopt : outer_classify_(name);
  };
  std::vector<std::string> hidden_;
  const VarScopes::Membership* is_path_;
  const VarScopes::Membership* is_row_var_;
  std::size_t depth_ = 0;
  bool given_up_ = false;
};

// `expression` lowered under `policy`, the graph variables those that
// `scope.kind_of(name)` names.
template <class Scope>
IRExpr lower_in_scope(const ExprPolicy& policy, const Scope& scope, const ql::Expression& expression,
                      const VarScopes::Membership* is_row_var = nullptr) {
  const VarClassifier classify = [&scope](const std::string& name) { return scope.kind_of(name); };
  return ExprWalk(policy, classify, nullptr, is_row_var).lower(expression);
}

// size(x) for the call tables: the count of a pattern comprehension, else
// the size of the value.
IRExpr lower_size_call(ExprWalk& walk, const CallArgs& args, const ql::Expression& whole);

// size() and the graph accessors as the general and SET value contexts take
// them, a wrong argument count worded as a whole sentence.
inline constexpr CallEntry<ExprWalk> kGraphAccessorCalls[] = {
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size_call},
    {"id", 1, 1, "id() expects exactly 1 argument", call_builders::id<ExprWalk>},
    {"type", 1, 1, "type() expects exactly 1 argument", call_builders::kind_call<VarKind::Edge, ExprWalk>},
    {"labels", 1, 1, "labels() expects exactly 1 argument", call_builders::kind_call<VarKind::Node, ExprWalk>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", call_builders::keys<ExprWalk>},
    {"properties", 1, 1, "properties() expects exactly 1 argument", call_builders::properties<ExprWalk>},
    {"startnode", 1, 1, "startNode() expects exactly 1 argument",
     call_builders::end_node<ScalarFunction::StartNode, ExprWalk>},
    {"endnode", 1, 1, "endNode() expects exactly 1 argument",
     call_builders::end_node<ScalarFunction::EndNode, ExprWalk>},
};

}  // namespace zarn::engine::ir
