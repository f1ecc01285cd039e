#pragma once
// Rebuilds a symbolic IR expression in the resolved form. Every variant is
// copied member by member; the places that name a variable are handed to a
// policy, which decides the slot (and may answer with another variant, such
// as a row field for a property of a value variable):
//   ResolvedIRExpr var_ref(IRExprKind kind, const std::string& name);
//       Var and the runtime node, relationship and path references
//   ResolvedIRExpr graph(const GraphSelector& selector);
//   ResolvedIRExpr path_of_var(IRExprKind kind, const std::string& name);
//       nodes()/relationships() applied directly to a Var
//   ResolvedIRExistsPattern pattern(const IRExistsPattern& pattern);
// and, optionally, ResolvedIRExpr runtime_nan() for RuntimeNan (copied
// when the policy has none).
// A policy reports a name it cannot place by throwing ResolverFault.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

// A variable that resolution cannot place although the check before it
// passed (or was skipped by the caller). The guarded entries report its text
// as InvalidQuery; it never leaves the lowering.
class ResolverFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

template <class Alt, class Variant>
struct AlternativeIndex;
template <class Alt, class... Ts>
struct AlternativeIndex<Alt, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool matches[] = {std::is_same_v<Alt, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
      if (matches[i]) return i;
    }
    return sizeof...(Ts);
  }();
};

// The resolved alternative at the same position as the symbolic `Alt`.
template <class Alt, class InVariant, class OutVariant>
using ResolvedAlternative =
    std::variant_alternative_t<AlternativeIndex<Alt, InVariant>::value, OutVariant>;

}  // namespace detail

template <class Policy>
class FormConverter {
 public:
  explicit FormConverter(Policy& policy) : policy_(policy) {}

  ResolvedIRExpr expr(const IRExpr& in) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    return std::visit([&](const auto& alt) { return alternative(in, alt); }, in.node);
  }

 private:
  template <class Alt>
  ResolvedIRExpr alternative(const IRExpr& in, const Alt& alt) {
    if constexpr (requires { alt.var; }) {
      return policy_.var_ref(in.kind(), alt.var);
    } else if constexpr (std::is_same_v<Alt, IRExpr::Graph>) {
      return policy_.graph(alt.selector);
    } else if constexpr (std::is_same_v<Alt, IRExpr::RuntimeNan> &&
                         requires(Policy& p) { p.runtime_nan(); }) {
      return policy_.runtime_nan();
    } else if constexpr (std::is_same_v<Alt, IRExpr::PatternCount>) {
      return ResolvedIRExpr::PatternCount{Box<ResolvedIRExistsPattern>(policy_.pattern(*alt.pattern))};
    } else {
      if constexpr (std::is_same_v<Alt, IRExpr::PathNodes> || std::is_same_v<Alt, IRExpr::PathRels>) {
        if (const auto* var = alt.arg->template get_if<IRExpr::Var>()) {
          return policy_.path_of_var(in.kind(), var->var);
        }
      }
      using Out = detail::ResolvedAlternative<Alt, IRExpr::Variant, ResolvedIRExpr::Variant>;
      return std::apply([&](const auto&... m) { return ResolvedIRExpr(Out{member(m)...}); },
                        alt.members());
    }
  }

  template <class T>
  T member(const T& value) {  // names, literals, operators: copied
    return value;
  }
  Box<ResolvedIRExpr> member(const Box<IRExpr>& child) { return Box<ResolvedIRExpr>(expr(*child)); }
  std::optional<Box<ResolvedIRExpr>> member(const std::optional<Box<IRExpr>>& child) {
    if (!child) return std::nullopt;
    return member(*child);
  }
  std::vector<Box<ResolvedIRExpr>> member(const std::vector<Box<IRExpr>>& items) {
    std::vector<Box<ResolvedIRExpr>> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(member(item));
    return out;
  }
  ExprPairs<ResolvedVar> member(const ExprPairs<SymbolicVar>& entries) {
    ExprPairs<ResolvedVar> out;
    out.reserve(entries.size());
    for (const auto& [key, value] : entries) out.emplace_back(key, member(value));
    return out;
  }
  std::vector<std::pair<Box<ResolvedIRExpr>, Box<ResolvedIRExpr>>> member(
      const std::vector<std::pair<Box<IRExpr>, Box<IRExpr>>>& arms) {
    std::vector<std::pair<Box<ResolvedIRExpr>, Box<ResolvedIRExpr>>> out;
    out.reserve(arms.size());
    for (const auto& [when, then] : arms) out.emplace_back(member(when), member(then));
    return out;
  }
  ResolvedIRTemporalConstructor member(const IRTemporalConstructor& constructor) {
    return ResolvedIRTemporalConstructor{
        constructor.kind,
        std::visit(
            [&](const auto& args) -> IRTemporalArgsT<ResolvedVar> {
              using Out = detail::ResolvedAlternative<std::decay_t<decltype(args)>,
                                                      IRTemporalArgs::Variant,
                                                      IRTemporalArgsT<ResolvedVar>::Variant>;
              return std::apply([&](const auto&... m) { return Out{member(m)...}; },
                                args.members());
            },
            constructor.args.node)};
  }

  Policy& policy_;
  std::size_t depth_ = 0;
};

}  // namespace zarn::engine::ir
