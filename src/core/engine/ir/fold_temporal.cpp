/*
 * Evaluates a temporal call on constant arguments and wraps the result as a PropertyConst. Control
 * enters at fold, which passes function calls to fold_call for dispatch by name; duration
 * operands, constructor arguments and map entries go back through fold, so nested calls are
 * computed from the inside out. Each step ends in one of three ways: a value, which may be null;
 * an empty optional, which leaves the call to run time; or an exception for a faulty call. The
 * depth counter is shared by the nested calls of one fold.
 */
#include "core/engine/ir/fold_temporal.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_temporal.h"
#include "ql/ast/expression_children.h"
#include "types/overload.h"
#include "types/temporal/duration_between.h"
#include "types/temporal/temporal_convert.h"
#include "types/temporal/temporal_map.h"
#include "types/temporal/temporal_names.h"

namespace zarn::engine::ir {
namespace {

// Tests the node itself, so a nested call that evaluates to null does not match; it has to be
// folded first.
bool is_null_literal(const ql::Expression& expr) {
  const auto* literal = std::get_if<ql::PrimV>(&expr.node);
  return literal != nullptr && std::holds_alternative<ql::NullV>(*literal);
}

// A map value as the map constructor's SQL function receives it: booleans
// and lists are of no kind the constructor reads.
types::TemporalFieldValue field_value_from_literal(const ql::PrimV& literal) {
  using Field = types::TemporalFieldValue;
  return std::visit(
      types::Overload{[](const ql::NullV&) -> Field { return std::monostate{}; },
                      [](bool) -> Field { return types::OtherFieldValue{}; },
                      [](std::int64_t i) -> Field { return i; },
                      [](double f) -> Field { return f; },
                      [](const std::string& s) -> Field { return s; },
                      [](const std::vector<bool>&) -> Field { return types::OtherFieldValue{}; },
                      [](const std::vector<std::int64_t>&) -> Field {
                        return types::OtherFieldValue{};
                      },
                      [](const std::vector<double>&) -> Field { return types::OtherFieldValue{}; },
                      [](const std::vector<std::string>&) -> Field {
                        return types::OtherFieldValue{};
                      }},
      literal);
}

// One fold of a whole expression: the literal folder and the nesting depth of
// the calls folded so far.
class TemporalFolder {
 public:
  explicit TemporalFolder(const LiteralFolder& fold_literal) : fold_literal_(fold_literal) {}

  // The value of a temporal call with constant arguments, or nothing.
  std::optional<types::PropertyValue> fold(const ql::Expression& expr) {
    const auto* call = std::get_if<ql::FunctionE>(&expr.node);
    // Anything but a plain call gives nothing, including a bare literal, so callers that accept
    // literals must test for them separately.
    if (call == nullptr || call->distinct) return std::nullopt;
    // Taken after the call test, so only nested calls use up depth; the count drops again when the
    // guard leaves scope.
    const DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    return fold_call(*call);
  }

 private:
  std::optional<types::PropertyValue> fold_call(const ql::FunctionE& call) {
    const std::optional<types::TemporalKind> kind = types::temporal_kind_from_name(call.name);
    const bool current = types::current_clock_from_name(call.name).has_value();
    // A null argument gives null wherever one argument is a valid call;
    // datetime.fromepoch(null) lacks its nanoseconds and fails below.
    if ((current || (kind && *kind != types::TemporalKind::DateTimeFromEpoch)) &&
        call.args.size() == 1 && is_null_literal(call.args[0])) {
      // An engaged optional holding null is a finished result: date(null) becomes a null constant.
      // Returning std::nullopt here would leave the call to run time instead.
      return types::PropertyValue{};
    }
    if (const auto unit = types::duration_fn_kind_from_name(call.name)) {
      return fold_duration_between(*unit, call.args);
    }
    // A clock call with any argument but a lone null has no constant value, so it is left to run
    // time, as is a name of no temporal kind.
    if (current || !kind) return std::nullopt;
    switch (*kind) {
      case types::TemporalKind::DateTimeFromEpoch: return fold_epoch(call.args);
      case types::TemporalKind::DateTimeFromEpochMillis: return fold_epoch_millis(call.args);
      case types::TemporalKind::Date:
      case types::TemporalKind::LocalTime:
      case types::TemporalKind::Time:
      case types::TemporalKind::LocalDateTime:
      case types::TemporalKind::DateTime:
      case types::TemporalKind::Duration: return fold_constructor(call, *kind);
    }
    return std::nullopt;
  }

  // Both operands are folded before either is read, and a null operand gives
  // null, in the order the SQL function tests them.
  std::optional<types::PropertyValue> fold_duration_between(types::DurationBetweenUnit unit,
                                                     const std::vector<ql::Expression>& args) {
    if (args.size() != 2) {
      throw invalid_query("duration between function expects exactly 2 arguments");
    }
    const std::optional<types::PropertyValue> from = fold_duration_operand(args[0]);
    // Stops before the second operand is evaluated, so a fault in that operand is not raised by
    // this fold. The walk in throw_constant_temporal_fault can still reach it, because it goes on
    // into the arguments of a call that did not fold.
    if (!from) return std::nullopt;
    const std::optional<types::PropertyValue> to = fold_duration_operand(args[1]);
    if (!to) return std::nullopt;
    if (from->kind() == types::ValueKind::Null || to->kind() == types::ValueKind::Null) {
      return types::PropertyValue{};
    }
    return types::PropertyValue(types::duration_between_by_kind(
        unit, types::duration_between_values(*from), types::duration_between_values(*to)));
  }

  std::optional<types::PropertyValue> fold_duration_operand(const ql::Expression& expr) {
    // fold accepts only calls, so without this test a literal null operand would look like a value
    // known only at run time.
    if (is_null_literal(expr)) return types::PropertyValue{};
    return fold(expr);
  }

  std::optional<types::PropertyValue> fold_epoch(const std::vector<ql::Expression>& args) {
    if (args.size() != 2) throw invalid_query("datetime.fromepoch() expects seconds and nanoseconds");
    const std::optional<std::int64_t> seconds = fold_integer(args[0]);
    // A null or a floating-point argument ends here too, since fold_integer yields nothing for it.
    if (!seconds) return std::nullopt;
    const std::optional<std::int64_t> nanoseconds = fold_integer(args[1]);
    if (!nanoseconds) return std::nullopt;
    return types::PropertyValue(types::datetime_from_epoch(*seconds, *nanoseconds));
  }

  std::optional<types::PropertyValue> fold_epoch_millis(const std::vector<ql::Expression>& args) {
    if (args.size() != 1) throw invalid_query("datetime.fromepochmillis() expects milliseconds");
    const std::optional<std::int64_t> millis = fold_integer(args[0]);
    if (!millis) return std::nullopt;
    return types::PropertyValue(types::datetime_from_epoch_millis(*millis));
  }

  std::optional<types::PropertyValue> fold_constructor(const ql::FunctionE& call, types::TemporalKind kind) {
    // Must precede the count check: a form that reads the clock is left to run time whatever its
    // argument count, instead of being rejected below.
    if (reads_transaction_clock(kind, call.args)) return std::nullopt;
    if (call.args.size() != 1) {
      throw invalid_query(call.name + "() temporal constructor expects exactly 1 argument");
    }
    const ql::Expression& arg = call.args[0];
    // For date('2020-01-01') the literal is a string and is parsed right here. A literal of
    // another type, such as 5, drops through both later tests and the call stays unfolded.
    if (const std::optional<ql::PrimV> literal = fold_literal_(arg)) {
      if (const auto* text = std::get_if<std::string>(&*literal)) {
        return types::temporal_from_string(kind, *text);
      }
    }
    // Handles a nested call: in date(datetime('2020-01-01T10:00')) the inner call is folded first
    // and its value is then converted to the outer kind.
    if (const std::optional<types::PropertyValue> value = fold(arg)) {
      return types::temporal_from_value(kind, *value);
    }
    if (const auto* map = std::get_if<ql::MapE>(&arg.node)) return fold_map(kind, *map);
    return std::nullopt;
  }

  std::optional<types::PropertyValue> fold_map(types::TemporalKind kind, const ql::MapE& map) {
    types::TemporalFieldMap fields;
    fields.reserve(map.entries.size());
    for (const ql::MapEntry& entry : map.entries) {
      // Each entry is tried as a temporal call first, then as a literal; fields keep the order of
      // the query, and repeated keys are all passed on. One entry that is neither abandons the
      // whole map, though a faulty call in an earlier entry has thrown by then.
      if (const std::optional<types::PropertyValue> value = fold(entry.value)) {
        fields.emplace_back(entry.key, types::field_value_from_property(*value));
      } else if (const std::optional<ql::PrimV> literal = fold_literal_(entry.value)) {
        fields.emplace_back(entry.key, field_value_from_literal(*literal));
      } else {
        return std::nullopt;
      }
    }
    return types::temporal_from_map(kind, fields);
  }

  std::optional<std::int64_t> fold_integer(const ql::Expression& expr) {
    const std::optional<ql::PrimV> literal = fold_literal_(expr);
    if (!literal) return std::nullopt;
    // No conversion takes place: 1 is accepted, while 1.0 holds a double and gives nothing.
    if (const auto* value = std::get_if<std::int64_t>(&*literal)) return *value;
    return std::nullopt;
  }

  // Held by reference, so the folder passed in must outlive this object; fold_temporal_call uses
  // it within a single expression.
  const LiteralFolder& fold_literal_;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<IRExpr> fold_temporal_call(const ql::Expression& expr,
                                         const LiteralFolder& fold_literal) {
  std::optional<types::PropertyValue> value = TemporalFolder(fold_literal).fold(expr);
  // Tests whether there is a result, not whether it is null: a null value still becomes a
  // PropertyConst.
  if (!value) return std::nullopt;
  return IRExpr(IRExpr::PropertyConst{std::move(*value)});
}

void throw_constant_temporal_fault(const ql::Expression& expr, const LiteralFolder& fold_literal) {
  // The folded value is thrown away; only the exception matters, and it leaves through the walk.
  // For f(date('x')), f does not fold, so the walk continues to date('x') and its parse error
  // surfaces.
  ql::walk_expression(expr, [&](const ql::Expression& e) {
    // A call that folds has folded its arguments too.
    return fold_temporal_call(e, fold_literal) ? ql::WalkStep::SkipChildren : ql::WalkStep::Continue;
  });
}

}  // namespace zarn::engine::ir
