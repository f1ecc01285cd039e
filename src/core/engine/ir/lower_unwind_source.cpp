/*
 * Lowers the source of an UNWIND to resolved IR. A range() call whose bounds all fold to integers
 * is worked out first; any other source goes to UnwindLowerer, which tries its rules in a fixed
 * order and leaves what none of them takes to lower_expr and the caller's resolver. Lists and maps
 * recurse through the same lower(), so their items follow the same rules and share one depth
 * counter. The lowerer keeps references to the caller's scopes, slots and resolver, and is built
 * for a single call.
 */
#include "core/engine/ir/lower_unwind_source.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/fold_temporal.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_expr.h"

namespace zarn::engine::ir {

namespace unwind_lowering {

// Integer and float zeros are told apart because 0/0 throws for integers but is NaN once a float
// takes part. A value that did not fold counts as NotZero.
enum class ZeroKind { NotZero, Integer, Float };

ZeroKind zero_kind(const std::optional<ql::PrimV>& value) {
  if (!value) return ZeroKind::NotZero;
  if (const auto* i = std::get_if<std::int64_t>(&*value)) return *i == 0 ? ZeroKind::Integer : ZeroKind::NotZero;
  // Negative zero compares equal to 0.0 and so counts as a float zero too.
  if (const auto* d = std::get_if<double>(&*value)) return *d == 0.0 ? ZeroKind::Float : ZeroKind::NotZero;
  return ZeroKind::NotZero;
}

// 0/0 over folded numbers: NaN when either is a float; integers have no NaN,
// so an integer 0/0 is the division-by-zero error the analyser reports for
// constants. Any other expression: nothing.
std::optional<ResolvedIRExpr> zero_over_zero(const ql::Expression& expression) {
  const auto* div = std::get_if<ql::ArithmeticExpr>(&expression.node);
  if (div == nullptr || div->op != ql::ArithmeticOp::Div || !div->right) return std::nullopt;
  // A non-zero numerator, as in 1/0, leaves here and is left to the caller's next rules. For (1 -
  // 1) / 0.0 the left side folds to an integer zero and the right to a float zero, which gives
  // NaN.
  const ZeroKind left = zero_kind(fold_arith(*div->left));
  if (left == ZeroKind::NotZero) return std::nullopt;
  const ZeroKind right = zero_kind(fold_arith(**div->right));
  if (right == ZeroKind::NotZero) return std::nullopt;
  if (left == ZeroKind::Integer && right == ZeroKind::Integer) {
    throw invalid_query("Integer division by zero");
  }
  return ResolvedIRExpr(ResolvedIRExpr::RuntimeNan{});
}

// Holds references only, so the scopes, slots and resolver passed in must outlive it.
class UnwindLowerer {
 public:
  UnwindLowerer(const VarScopes& scopes, const UnwindVarSlots& slots, const ExprResolver& resolve)
      : scopes_(scopes), slots_(slots), resolve_(resolve) {}

  ResolvedIRExpr lower(const ql::Expression& expression) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    // Has to run before fold_arith, so that 0/0 ends as NaN or as this error and not as whatever
    // the general folding makes of it.
    if (auto nan = zero_over_zero(expression)) return std::move(*nan);
    if (auto constant = fold_arith(expression)) return ResolvedIRExpr::Const{std::move(*constant)};
    if (auto temporal = fold_temporal_call(expression, fold_arith)) {
      // The pointer is used without a test: this relies on a successful temporal fold being a
      // PropertyConst.
      return ResolvedIRExpr::PropertyConst{std::move(temporal->get_if<IRExpr::PropertyConst>()->value)};
    }
    if (const auto* list = std::get_if<ql::ListV>(&expression.node)) {
      ResolvedIRExpr::List out;
      out.items.reserve(list->elements.size());
      // Each item goes through all the rules again, so [n, 1 + 1, 0.0 / 0] may mix a node
      // reference, a constant and a NaN.
      for (const auto& element : list->elements) out.items.emplace_back(lower(element));
      return out;
    }
    if (const auto* var = std::get_if<ql::VarE>(&expression.node)) return variable(var->name);
    // Stands ahead of lower_expr, so that length(p) of a matched path becomes a path selector and
    // not an ordinary call.
    if (auto length = path_length(expression)) return resolve_(*length);
    if (const auto* map = std::get_if<ql::MapE>(&expression.node)) {
      ResolvedIRExpr::Map out;
      out.entries.reserve(map->entries.size());
      for (const auto& entry : map->entries) out.entries.emplace_back(entry.key, lower(entry.value));
      return out;
    }
    return resolve_(lower_expr(expression, scopes_));
  }

 private:
  // The first map that holds the name wins. A name in both `paths` and `values` therefore reads
  // the path here, while path_length leaves that same name to the general lowering.
  ResolvedIRExpr variable(const std::string& name) const {
    if (const auto it = slots_.nodes.find(name); it != slots_.nodes.end()) {
      return ResolvedIRExpr::RuntimeNodeRef{it->second};
    }
    if (const auto it = slots_.edges.find(name); it != slots_.edges.end()) {
      return ResolvedIRExpr::RuntimeEdgeRef{it->second};
    }
    if (const auto it = slots_.paths.find(name); it != slots_.paths.end()) {
      return ResolvedIRExpr::RuntimePathRef{it->second};
    }
    if (const auto it = slots_.values.find(name); it != slots_.values.end()) {
      return ResolvedIRExpr::Var{it->second};
    }
    throw invalid_query("UNWIND literal list cannot resolve variable '" + name + "'");
  }

  // length(p) of a path variable the block matches reads the row's path; a
  // path carried in from an earlier block is a value like any other.
  std::optional<IRExpr> path_length(const ql::Expression& expression) const {
    const auto* call = std::get_if<ql::FunctionE>(&expression.node);
    if (call == nullptr || call->distinct || !ascii_iequals(call->name, "length") || call->args.size() != 1) {
      return std::nullopt;
    }
    const auto* var = std::get_if<ql::VarE>(&call->args.front().node);
    if (var == nullptr || !slots_.paths.contains(var->name) || slots_.values.contains(var->name)) {
      return std::nullopt;
    }
    return IRExpr::Graph{GraphSelector::PathLength{var->name}};
  }

  const VarScopes& scopes_;
  const UnwindVarSlots& slots_;
  const ExprResolver& resolve_;
  std::size_t depth_ = 0;
};

// Gives a value only for a bound that folds to an integer: 2 + 3 gives 5, while 5.0 or a variable
// gives nothing.
std::optional<std::int64_t> constant_range_bound(const ql::Expression& bound) {
  const auto folded = fold_arith(bound);
  const auto* value = folded ? std::get_if<std::int64_t>(&*folded) : nullptr;
  return value ? std::optional<std::int64_t>(*value) : std::nullopt;
}

ResolvedIRExpr int_const(std::int64_t value) { return ResolvedIRExpr::Const{ql::PrimV(value)}; }

// range() over constant bounds. Up to kMaxMaterialisedRange elements become
// a list of constants; a longer range stays a Range with constant bounds,
// which the binds fill enumerates in SQL. The count is taken in 128 bits, so
// a range ending at the greatest (or least) 64-bit integer stops there.
ResolvedIRExpr constant_range(std::int64_t start, std::int64_t end, std::int64_t step) {
  if (step == 0) throw invalid_query("range() step must not be 0");
  ResolvedIRExpr::List out;
  const bool runs_forward = step > 0 ? start <= end : start >= end;
  // A range that runs against its step is empty, not an error: range(5, 1) gives an empty list.
  if (!runs_forward) return out;
  // range(1, 10, 3) has (10 - 1) / 3 + 1 = 4 elements: 1, 4, 7 and 10. With a negative step both
  // difference and step are negative, so range(10, 1, -3) has 4 as well.
  const __int128 count = (static_cast<__int128>(end) - start) / step + 1;
  if (count > static_cast<__int128>(kMaxMaterialisedRange)) {
    return ResolvedIRExpr::Range{int_const(start), int_const(end), int_const(step)};
  }
  out.items.reserve(static_cast<std::size_t>(count));
  // No element passes `end`, because `count` was rounded down, so narrowing each one back to 64
  // bits loses nothing.
  for (__int128 i = 0; i < count; ++i) out.items.emplace_back(int_const(static_cast<std::int64_t>(start + i * step)));
  return out;
}

// The range() call of an UNWIND source, or nothing for any other source.
std::optional<ResolvedIRExpr> unwind_range(const ql::Expression& expression) {
  const auto* call = std::get_if<ql::FunctionE>(&expression.node);
  if (call == nullptr || call->distinct || !ascii_iequals(call->name, "range")) return std::nullopt;
  const std::size_t count = call->args.size();
  if (count != 2 && count != 3) throw invalid_query("range() expects 2 or 3 args, got " + std::to_string(count));
  const auto start = constant_range_bound(call->args[0]);
  const auto end = constant_range_bound(call->args[1]);
  const auto step = count == 3 ? constant_range_bound(call->args[2]) : std::optional<std::int64_t>(1);
  // One bound that is not constant is enough to give up here, and the whole call then takes the
  // general lowering. The argument count has been checked by then in either case.
  if (!start || !end || !step) return std::nullopt;
  return constant_range(*start, *end, *step);
}

}  // namespace unwind_lowering

ResolvedIRExpr lower_unwind_source(const ql::Expression& expression, const VarScopes& scopes,
                                   const UnwindVarSlots& slots, const ExprResolver& resolve) {
  // Tried once, on the whole source; a range() nested in a list is not expanded by this step.
  if (auto range = unwind_lowering::unwind_range(expression)) return std::move(*range);
  return unwind_lowering::UnwindLowerer(scopes, slots, resolve).lower(expression);
}

}  // namespace zarn::engine::ir
