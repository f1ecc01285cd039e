/*
 * Rewrites names in symbolic IR by copying the input and then editing the copy in place from the
 * root down. ExprRenamer handles expressions; FilterRenamer walks a WHERE tree and hands
 * expression operands to ExprRenamer. Both change names through rename_in_place, and names without
 * an entry stay as they are. Rewriting by column names is a separate walk that replaces whole
 * sub-expressions instead of single names.
 */
#include "core/engine/ir/ir_rename.h"

#include <cstddef>

#include "core/engine/ir/column_text.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::engine::ir {

namespace {

// One lookup per name, and the result is not looked up again. With {a: b, b: a} the two names are
// swapped rather than chased in a circle.
void rename_in_place(std::string& name, const NameRenames& renames) {
  if (auto found = renames.find(name); found != renames.end()) name = found->second;
}

// Renames a copy in place, node by node.
class ExprRenamer {
 public:
  explicit ExprRenamer(const NameRenames& renames) : renames_(renames) {}

  // Edits the node's own name first, then recurses into its children. The guard counts one level
  // per call and refuses a tree that is too deep before the recursion can exhaust the stack.
  void rename(IRExpr& expr) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    std::visit(
        [this](auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          // Catches every alternative with a `var` member, Var and the runtime references among
          // them, so a new alternative with such a member is renamed without a change here.
          if constexpr (requires { alt.var; }) {
            rename_in_place(alt.var, renames_);
          } else if constexpr (std::is_same_v<Alt, IRExpr::RowField>) {
            rename_in_place(alt.alias, renames_);
          } else if constexpr (std::is_same_v<Alt, IRExpr::Graph>) {
            std::visit([this](auto& selector) { rename_in_place(selector.var, renames_); },
                       alt.selector.node);
          }
        },
        expr.node);
    for_each_child(expr, [this](IRExpr& child) { rename(child); });
  }

 private:
  const NameRenames& renames_;
  std::size_t depth_ = 0;
};

// Has two overloads of rename that work together: the one for filters recurses through the boolean
// structure and calls the one for PredAccess on the operands of a predicate.
class FilterRenamer {
 public:
  explicit FilterRenamer(const NameRenames& renames) : renames_(renames) {}

  void rename(WhereIR& filter) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    std::visit(
        [this](auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          if constexpr (std::is_same_v<Alt, WhereIR::Pred>) {
            rename(alt.value.lhs);
            // The right operand is optional and is skipped when the predicate has none.
            if (alt.value.rhs) rename(*alt.value.rhs);
          } else if constexpr (std::is_same_v<Alt, WhereIR::ExistsPattern>) {
            // An element named by a renamed alias that is no graph variable
            // (a node a WITH renamed after UNWIND) stands for the renamed value.
            for (auto& element : alt.value.elements) {
              std::visit(
                  [this](auto& e) {
                    // An element that is already correlated keeps its alias and only points at the
                    // new outer name.
                    if (e.correlation) {
                      rename_in_place(e.correlation->var, renames_);
                    } else if (const auto found = e.alias ? renames_.find(*e.alias) : renames_.end();
                               found != renames_.end()) {
                      // The correlation's kind comes from the type of the pattern element. A node
                      // with alias m and renames {m: x} becomes the correlation (m, Node, x): the
                      // pattern still says m, while the value is read from x.
                      constexpr bool is_edge = std::is_same_v<std::decay_t<decltype(e)>, IRPatternElement::Edge>;
                      e.correlation = IRPatternCorrelation{*e.alias, is_edge ? VarKind::Edge : VarKind::Node,
                                                           found->second};
                    }
                  },
                  element.node);
            }
            // The pattern's own WHERE goes through this same renamer, so its depth adds to that of
            // the enclosing filter.
            if (alt.value.where_) rename(**alt.value.where_);
          } else if constexpr (std::is_same_v<Alt, WhereIR::ExistsSubquery>) {
            // Only the outer variable changes. The alias stays, because the subquery's body is
            // copied and goes on using it.
            for (auto& correlation : alt.value.correlations) rename_in_place(correlation.var, renames_);
          } else if constexpr (std::is_same_v<Alt, WhereIR::Not>) {
            rename(*alt.value);
          } else {  // And, Or
            for (auto& child : alt.value) rename(*child);
          }
        },
        filter.node);
  }

  void rename(PredAccess& access) {
    std::visit(
        [this](auto& a) {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, PredAccess::Prop> || std::is_same_v<A, PredAccess::Label>) {
            rename_in_place(a.var, renames_);
          } else if constexpr (std::is_same_v<A, PredAccess::RowField>) {
            rename_in_place(a.alias, renames_);
          } else if constexpr (std::is_same_v<A, PredAccess::Expr>) {
            // A new renamer starts at depth zero, so an operand's nesting is counted apart from
            // the filter's.
            ExprRenamer expr_renamer(renames_);
            expr_renamer.rename(*a.expr);
          }
        },
        access.node);
  }

 private:
  const NameRenames& renames_;
  std::size_t depth_ = 0;
};

// Tests a node before its children, so the largest matching expression wins. `depth` is passed by
// reference so that all levels of the recursion share one counter.
void rewrite_columns_in_place(IRExpr& expr, const std::unordered_map<std::string, std::string>& columns,
                              std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (auto name = ir_column_name(expr)) {
    if (auto found = columns.find(*name); found != columns.end()) {
      expr = IRExpr::Var{found->second};
      // The replacement is final: with {a: b, b: c}, a becomes Var(b) and is not carried on to c.
      return;
    }
  }
  for_each_child(expr, [&](IRExpr& child) { rewrite_columns_in_place(child, columns, depth); });
}

}  // namespace

IRExpr rename_vars_in_expr(const IRExpr& expr, const NameRenames& renames) {
  IRExpr out = expr;
  ExprRenamer(renames).rename(out);
  return out;
}

PredAccess rename_vars_in_pred_access(const PredAccess& access, const NameRenames& renames) {
  PredAccess out = access;
  FilterRenamer(renames).rename(out);
  return out;
}

WhereIR rename_vars_in_filter(const WhereIR& filter, const NameRenames& renames) {
  WhereIR out = filter;
  FilterRenamer(renames).rename(out);
  return out;
}

IRPatternCorrelation rename_correlation(const IRPatternCorrelation& correlation,
                                        const NameRenames& renames) {
  IRPatternCorrelation out = correlation;
  // Both names change here, unlike in a filter, where a correlation keeps its alias.
  rename_in_place(out.alias, renames);
  rename_in_place(out.var, renames);
  return out;
}

IRExpr rewrite_by_column_names(const IRExpr& expr,
                               const std::unordered_map<std::string, std::string>& columns) {
  IRExpr out = expr;
  // With no columns nothing can match, so the walk is skipped.
  if (columns.empty()) return out;
  std::size_t depth = 0;
  rewrite_columns_in_place(out, columns, depth);
  return out;
}

}  // namespace zarn::engine::ir
