#pragma once
// The recursive pass behind lower_expr (lower_expr.cpp) and its function-call
// branch (lower_function_call.cpp). Internal to the lowering.

#include <cstddef>

#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_expr.h"

namespace zarn::engine::ir {

class ExprLowerer {
 public:
  explicit ExprLowerer(const VarScopes& scopes) : scopes_(scopes) {}

  IRExpr lower(const ql::Expression& expression);
  std::optional<Box<IRExpr>> lower_opt(const std::optional<Box<ql::Expression>>& expression);
  IRExpr lower_graph_arg(const ql::Expression& expression);
  // The kind of a bare variable that names a graph variable; none otherwise.
  std::optional<VarKind> kind_of(const ql::Expression& e) const;
  const VarScopes& scopes() const { return scopes_; }

 private:
  // Dispatch of one syntax-tree node; `whole` is the node itself, for messages.
  IRExpr lower_node(const ql::Expression& whole);
  IRExpr lower_function(const ql::FunctionE& call, const ql::Expression& whole);
  IRExpr lower_general(const ql::GeneralExpr& general, const ql::Expression& whole);
  IRExpr lower_property_access(const ql::PropertyAccess& access);
  IRExpr lower_label_predicate(const ql::AddLabels& labels);
  IRExpr lower_list_comprehension(const ql::ListComprehension& comprehension);
  IRExpr lower_case(const ql::CaseExpr& case_expr);
  std::optional<IRExpr> key_value_idiom(const ql::ListComprehension& comprehension) const;

  const VarScopes& scopes_;
  std::size_t depth_ = 0;
};

}  // namespace zarn::engine::ir
