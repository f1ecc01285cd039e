#pragma once
// The direct child expressions of an IR expression, for walks that treat
// every variant alike: operands, list items, map values, CASE test, arms and
// else, slice bounds, comprehension parts and temporal constructor
// arguments, in field order. A PatternCount's pattern is not an expression
// child. Walks that recurse through this hold a DepthGuard per level.

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

namespace detail {

// Every other member (names, literals, selectors, enums, patterns) holds no
// child expression.
template <class V, class T, class F>
void each_expr_in(const T&, F&) {}

template <class V, class F>
void each_expr_in(const Box<IRExprT<V>>& child, F& f) {
  f(*child);
}
template <class V, class F>
void each_expr_in(const std::optional<Box<IRExprT<V>>>& child, F& f) {
  if (child) f(**child);
}
template <class V, class F>
void each_expr_in(const std::vector<Box<IRExprT<V>>>& items, F& f) {
  for (const auto& item : items) f(*item);
}
template <class V, class F>
void each_expr_in(const std::vector<std::pair<std::string, Box<IRExprT<V>>>>& entries, F& f) {
  for (const auto& entry : entries) f(*entry.second);
}
template <class V, class F>
void each_expr_in(const std::vector<std::pair<Box<IRExprT<V>>, Box<IRExprT<V>>>>& arms, F& f) {
  for (const auto& arm : arms) {
    f(*arm.first);
    f(*arm.second);
  }
}
template <class V, class F>
void each_expr_in(const IRTemporalConstructorT<V>& constructor, F& f) {
  std::visit(
      [&f](const auto& args) {
        std::apply([&f](const auto&... member) { (each_expr_in<V>(member, f), ...); }, args.members());
      },
      constructor.args.node);
}

}  // namespace detail

template <class V, class F>
void for_each_child(const IRExprT<V>& expr, F&& f) {
  std::visit(
      [&f](const auto& alternative) {
        std::apply([&f](const auto&... member) { (detail::each_expr_in<V>(member, f), ...); },
                   alternative.members());
      },
      expr.node);
}

// The same over a mutable tree: `f` receives each child to change in place.
template <class V, class F>
void for_each_child(IRExprT<V>& expr, F&& f) {
  const auto mutable_f = [&f](const IRExprT<V>& child) { f(const_cast<IRExprT<V>&>(child)); };
  for_each_child(std::as_const(expr), mutable_f);
}

// Whether the expression reads a value of the graph: some part of it is a
// graph selector (a property, label, id or path part of a variable).
template <class V>
bool reads_graph(const IRExprT<V>& expr, std::size_t depth = 0) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (expr.template get_if<typename IRExprT<V>::Graph>() != nullptr) return true;
  bool found = false;
  for_each_child(expr, [&](const IRExprT<V>& child) { found = found || reads_graph(child, depth); });
  return found;
}

}  // namespace zarn::engine::ir
