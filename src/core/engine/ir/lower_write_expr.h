#pragma once
// Lowering of the expressions of write contexts (the values of SET items in
// MERGE actions, and SKIP/LIMIT on the read-only path) into symbolic IR: a
// policy of the expression walk (expr_walk.h). It follows lower_expr
// (lower_expr.h) with these differences: a bare variable is always Var;
// aliases are unwrapped; no label predicates, key-value idiom or
// startNode()/endNode() shortcut; its own table of scalar functions, where
// coalesce() and ifnull() lower their arguments from the last to the first;
// and messages that speak of SET. Like every expression lowering it tries
// temporal calls first (lower_temporal.h); it folds no arithmetic.
//
// Failures are EngineError InvalidQuery; the first one ends the lowering and
// nothing partial is returned. Trees nested deeper than kMaxIrDepth are
// refused.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// Which names a write expression may use as graph variables. The sets a
// scope is built over must outlive it.
class WriteScope {
 public:
  // Knows no graph variable (SKIP and LIMIT of the read-only path).
  static WriteScope empty() { return WriteScope(no_var_kind); }

  // Node names, relationship names, then more node names; the first set
  // holding the name decides.
  template <class Nodes, class Edges, class MoreNodes>
  static WriteScope over(const Nodes& nodes, const Edges& edges, const MoreNodes& more_nodes) {
    return WriteScope([&nodes, &edges, &more_nodes](const std::string& name) {
      return var_kind_of_maps3(nodes, edges, more_nodes, name);
    });
  }

  // The variables of one MERGE pattern first (its relationship and its two
  // end nodes, each when present), then the relationship names, the node
  // names and more node names of the block.
  template <class Edges, class Nodes, class MoreNodes>
  static WriteScope over_merge(const std::optional<std::string>& edge,
                               const std::optional<std::string>& node,
                               const std::optional<std::string>& other_node, const Edges& edges,
                               const Nodes& nodes, const MoreNodes& more_nodes) {
    return WriteScope([&](const std::string& name) -> std::optional<VarKind> {
      if (edge == name) return VarKind::Edge;
      if (node == name || other_node == name) return VarKind::Node;
      if (edges.contains(name)) return VarKind::Edge;
      if (nodes.contains(name) || more_nodes.contains(name)) return VarKind::Node;
      return std::nullopt;
    });
  }

  std::optional<VarKind> kind_of(const std::string& name) const { return classify_(name); }

 private:
  explicit WriteScope(VarClassifier classify) : classify_(std::move(classify)) {}
  VarClassifier classify_;
};

IRExpr lower_write_expr(const ql::Expression& expression, const WriteScope& scope);

// The message of every form write lowering does not support.
std::string unsupported_write_message(const ql::Expression& expression);

}  // namespace zarn::engine::ir
