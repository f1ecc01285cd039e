#pragma once
// Which paths an expression needs, asked before path material is built: the
// path variables it names (directly, through nodes(p), relationships(p),
// length(p), or as an element of a counted pattern), and whether it holds a
// runtime path reference, which may be any path. Both forms of the IR.

#include <map>
#include <set>
#include <string>
#include <type_traits>

#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::sql {

namespace path_ref_scans_detail {

template <class V>
void collect_path_ids(const engine::ir::IRExprT<V>& expr, const std::map<V, engine::ir::Slot>& path_ids,
                      std::set<engine::ir::Slot>& out, std::size_t& depth) {
  using Expr = engine::ir::IRExprT<V>;
  using Selector = engine::ir::GraphSelectorT<V>;
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  const auto add = [&](const V& var) {
    const auto found = path_ids.find(var);
    if (found != path_ids.end()) out.insert(found->second);
  };
  if (const auto* var = expr.template get_if<typename Expr::Var>()) return add(var->var);
  if (const auto* graph = expr.template get_if<typename Expr::Graph>()) {
    std::visit(
        [&](const auto& selector) {
          using S = std::remove_cvref_t<decltype(selector)>;
          if constexpr (std::is_same_v<S, typename Selector::PathNodes> ||
                        std::is_same_v<S, typename Selector::PathRels> ||
                        std::is_same_v<S, typename Selector::PathLength>)
            add(selector.var);
        },
        graph->selector.node);
    return;
  }
  if (const auto* count = expr.template get_if<typename Expr::PatternCount>()) {
    // Pattern elements carry their variables by name.
    if constexpr (std::is_same_v<V, engine::ir::SymbolicVar>) {
      for (const auto& element : count->pattern->elements)
        std::visit([&](const auto& e) { if (e.alias) add(*e.alias); }, element.node);
    }
    return;
  }
  engine::ir::for_each_child(expr, [&](const Expr& child) { collect_path_ids(child, path_ids, out, depth); });
}

template <class V>
bool has_runtime_path_ref(const engine::ir::IRExprT<V>& expr, std::size_t& depth) {
  using Expr = engine::ir::IRExprT<V>;
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (expr.template get_if<typename Expr::RuntimePathRef>() != nullptr) return true;
  bool found = false;
  engine::ir::for_each_child(expr, [&](const Expr& child) { found = found || has_runtime_path_ref(child, depth); });
  return found;
}

}  // namespace path_ref_scans_detail

// Adds to out the ids of the path variables the expression names.
template <class V>
void collect_expr_path_ids(const engine::ir::IRExprT<V>& expr, const std::map<V, engine::ir::Slot>& path_ids,
                           std::set<engine::ir::Slot>& out) {
  std::size_t depth = 0;
  path_ref_scans_detail::collect_path_ids(expr, path_ids, out, depth);
}

template <class V>
bool expr_has_runtime_path_ref(const engine::ir::IRExprT<V>& expr) {
  std::size_t depth = 0;
  return path_ref_scans_detail::has_runtime_path_ref(expr, depth);
}

}  // namespace zarn::sql
