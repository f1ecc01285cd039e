/*
 * Turns a temporal function call of the syntax tree into a temporal constructor whose operands are
 * already lowered. lower_temporal_expr tries constant folding first; when that gives nothing,
 * lower_temporal_call looks the function name up in four name tables in turn and hands the call to
 * the helper for that form. The helpers check the arguments' number and shape, then lower the
 * operands through the caller's callback, and keep no state between calls. An empty result means
 * the expression is no temporal call, whereas a malformed temporal call throws.
 */
#include "core/engine/ir/lower_temporal.h"

#include <string>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "types/temporal/temporal_names.h"

namespace zarn::engine::ir {
namespace {

// The IR and the temporal operations number kinds, clocks and duration units
// alike, so the IR values are the operations' values.
static_assert(static_cast<int>(TemporalKind::Duration) ==
              static_cast<int>(types::TemporalKind::Duration));
static_assert(static_cast<int>(TemporalKind::DateTimeFromEpochMillis) ==
              static_cast<int>(types::TemporalKind::DateTimeFromEpochMillis));
static_assert(static_cast<int>(TemporalClock::Realtime) ==
              static_cast<int>(types::TemporalClock::Realtime));
static_assert(static_cast<int>(DurationUnit::Seconds) ==
              static_cast<int>(types::DurationBetweenUnit::Seconds));

// These casts hold only while both enums number their members alike. The asserts above compare
// just some of the members, so one added to either enum needs the same position in the other.
TemporalKind ir_kind(types::TemporalKind kind) { return static_cast<TemporalKind>(kind); }
TemporalClock ir_clock(types::TemporalClock clock) { return static_cast<TemporalClock>(clock); }
DurationUnit ir_unit(types::DurationBetweenUnit unit) { return static_cast<DurationUnit>(unit); }

[[noreturn]] void fail(std::string message) { throw invalid_query(std::move(message)); }

// Pairs keep the order of the map's entries. Keys are copied without a check, so an unknown or
// repeated key is not refused here.
ExprPairs<SymbolicVar> lower_entries(const ql::MapE& map, const ArgumentLowerer& lower_arg) {
  ExprPairs<SymbolicVar> entries;
  entries.reserve(map.entries.size());
  for (const ql::MapEntry& entry : map.entries) {
    entries.emplace_back(entry.key, lower_arg(entry.value));
  }
  return entries;
}

// date.transaction() leaves the timezone empty, and date.transaction(z) lowers z into it. Kind and
// clock both come from the name lookup.
IRTemporalConstructor lower_current(const ql::FunctionE& call, types::CurrentCall current,
                                    const ArgumentLowerer& lower_arg) {
  if (call.args.size() > 1) {
    fail(call.name + "() current temporal constructor expects 0 or 1 arguments");
  }
  OptExpr<SymbolicVar> timezone;
  if (!call.args.empty()) timezone = lower_arg(call.args.front());
  return {ir_kind(current.kind), IRTemporalArgs::Current{ir_clock(current.clock), std::move(timezone)}};
}

IRTemporalConstructor lower_duration_between(const ql::FunctionE& call,
                                             types::DurationBetweenUnit unit,
                                             const ArgumentLowerer& lower_arg) {
  if (call.args.size() != 2) fail(call.name + "() expects exactly 2 arguments");
  // The left operand is lowered first, so its error is the one reported when both operands are
  // bad.
  ExprBox<SymbolicVar> lhs = lower_arg(call.args[0]);
  ExprBox<SymbolicVar> rhs = lower_arg(call.args[1]);
  return {TemporalKind::Duration,
          IRTemporalArgs::DurationBetween{ir_unit(unit), std::move(lhs), std::move(rhs)}};
}

IRTemporalConstructor lower_truncate(const ql::FunctionE& call, types::TemporalKind kind,
                                     const ArgumentLowerer& lower_arg) {
  if (call.args.size() != 3) {
    fail(call.name + "() temporal truncate expects unit, input, and fields map");
  }
  // The fields must be written as a map literal because their entries are lowered one by one; a
  // variable is refused even if it would hold a map at run time.
  const auto* fields = std::get_if<ql::MapE>(&call.args[2].node);
  if (fields == nullptr) fail(call.name + "() temporal truncate third argument must be a map");
  // The unit is any expression; its text is checked when the call is evaluated.
  ExprBox<SymbolicVar> unit = lower_arg(call.args[0]);
  ExprBox<SymbolicVar> input = lower_arg(call.args[1]);
  return {ir_kind(kind), IRTemporalArgs::Truncate{std::move(unit), std::move(input),
                                                  lower_entries(*fields, lower_arg)}};
}

// The order of the cases matters. The epoch kinds have argument counts of their own, and the clock
// test has to come before the one-argument check: date() would fail that check, and
// date({timezone: z}) would be lowered as an ordinary field map.
IRTemporalConstructor lower_constructor(const ql::FunctionE& call, types::TemporalKind kind,
                                        const ArgumentLowerer& lower_arg) {
  const std::vector<ql::Expression>& args = call.args;
  if (kind == types::TemporalKind::DateTimeFromEpoch) {
    if (args.size() != 2) fail("datetime.fromepoch() expects seconds and nanoseconds");
    ExprBox<SymbolicVar> seconds = lower_arg(args[0]);
    ExprBox<SymbolicVar> nanoseconds = lower_arg(args[1]);
    return {ir_kind(kind), IRTemporalArgs::Epoch{std::move(seconds), std::move(nanoseconds)}};
  }
  if (kind == types::TemporalKind::DateTimeFromEpochMillis) {
    if (args.size() != 1) fail("datetime.fromepochmillis() expects milliseconds");
    return {ir_kind(kind), IRTemporalArgs::EpochMillis{lower_arg(args[0])}};
  }
  if (reads_transaction_clock(kind, args)) {
    OptExpr<SymbolicVar> timezone;
    // reads_transaction_clock has just held, so a non-empty argument list is exactly one timezone
    // map and the pointer cannot be null.
    if (!args.empty()) timezone = lower_arg(*timezone_only_map_arg(args));
    return {ir_kind(kind), IRTemporalArgs::Current{TemporalClock::Transaction, std::move(timezone)}};
  }
  if (args.size() != 1) fail(call.name + "() temporal constructor expects exactly 1 argument");
  if (const auto* map = std::get_if<ql::MapE>(&args[0].node)) {
    return {ir_kind(kind), IRTemporalArgs::Map{lower_entries(*map, lower_arg)}};
  }
  return {ir_kind(kind), IRTemporalArgs::Single{lower_arg(args[0])}};
}

}  // namespace

// The result points into `args` and lives no longer than they do. The key is compared
// case-sensitively, and a map with a second entry, such as {timezone: z, hour: 1}, gives null.
const ql::Expression* timezone_only_map_arg(const std::vector<ql::Expression>& args) {
  if (args.size() != 1) return nullptr;
  const auto* map = std::get_if<ql::MapE>(&args[0].node);
  if (map == nullptr || map->entries.size() != 1 || map->entries[0].key != "timezone") {
    return nullptr;
  }
  return &map->entries[0].value;
}

// Relies on the order of the enum: each kind numbered up to DateTime counts as an instant, so a
// kind inserted before DateTime would join them.
bool reads_transaction_clock(types::TemporalKind kind, const std::vector<ql::Expression>& args) {
  const bool instant_kind =
      static_cast<int>(kind) <= static_cast<int>(types::TemporalKind::DateTime);
  return instant_kind && (args.empty() || timezone_only_map_arg(args) != nullptr);
}

// Has to consult the same four tables as lower_temporal_call, or the two would disagree on which
// names are temporal.
bool is_temporal_call_name(std::string_view name) {
  return types::current_clock_from_name(name) || types::duration_fn_kind_from_name(name) ||
         types::truncate_kind_from_name(name) || types::temporal_kind_from_name(name);
}

std::optional<IRTemporalConstructor> lower_temporal_call(const ql::Expression& expr,
                                                         const ArgumentLowerer& lower_arg) {
  const auto* call = std::get_if<ql::FunctionE>(&expr.node);
  if (call == nullptr || call->distinct) return std::nullopt;
  // The first table that knows the name wins. After a match the helper returns a constructor or
  // throws, so no later table is tried.
  if (const auto current = types::current_clock_from_name(call->name)) {
    return lower_current(*call, *current, lower_arg);
  }
  if (const auto unit = types::duration_fn_kind_from_name(call->name)) {
    return lower_duration_between(*call, *unit, lower_arg);
  }
  if (const auto kind = types::truncate_kind_from_name(call->name)) {
    return lower_truncate(*call, *kind, lower_arg);
  }
  if (const auto kind = types::temporal_kind_from_name(call->name)) {
    return lower_constructor(*call, *kind, lower_arg);
  }
  return std::nullopt;
}

std::optional<IRExpr> lower_temporal_expr(const ql::Expression& expr,
                                          const LiteralFolder& fold_literal,
                                          const ArgumentLowerer& lower_arg) {
  // Folding goes first so that a call over literals becomes a constant instead of being evaluated
  // for each row.
  if (std::optional<IRExpr> constant = fold_temporal_call(expr, fold_literal)) return constant;
  std::optional<IRTemporalConstructor> constructor = lower_temporal_call(expr, lower_arg);
  if (!constructor) return std::nullopt;
  return IRExpr(IRExpr::TemporalConstructor{std::move(*constructor)});
}

}  // namespace zarn::engine::ir
