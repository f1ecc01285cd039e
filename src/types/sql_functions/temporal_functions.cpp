// The temporal SQL functions: clocks, constructors, truncation, durations
// between values, arithmetic and components. The temporal operations
// themselves live in types/temporal; these bodies fix the argument protocol,
// the order of the checks and the messages they add. Temporal failures pass
// through with their own reasons.

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sqlite_cell.h"
#include "types/temporal/duration_between.h"
#include "types/temporal/temporal_components.h"
#include "types/temporal/temporal_convert.h"
#include "types/temporal/temporal_map.h"
#include "types/temporal/temporal_property.h"
#include "types/temporal/temporal_truncate.h"

namespace zarn::types::sql_functions {

namespace {

// Picks the operation by op. An empty result means that the operands do not fit it, and the caller
// turns that into a type error.
std::optional<PropertyValue> apply(TemporalArith op, const PropertyValue& a, const PropertyValue& b) {
  switch (op) {
    case TemporalArith::Add: return add_temporal_values(a, b);
    case TemporalArith::Sub: return subtract_temporal_values(a, b);
    case TemporalArith::Mul: return multiply_duration_value(a, b);
    case TemporalArith::Div: return divide_duration_value(a, b);
  }
  // Reached only for a value outside the enumerators, which then fails like unsupported operands.
  return std::nullopt;
}

// Key/value pairs from args[first] on, as the map constructors take them.
TemporalFieldMap field_pairs(FunctionArgs args, std::size_t first, std::string_view key_name,
                             const char* null_key_message) {
  // Pairs are appended in argument order, and a repeated name is kept twice rather than merged
  // here.
  TemporalFieldMap fields;
  // The bound i + 1 keeps the value read inside the arguments, but it would silently drop a last
  // key without a value. Both callers therefore check the parity first: with first = 1 and five
  // arguments, the pairs are (1, 2) and (3, 4).
  for (std::size_t i = first; i + 1 < args.size(); i += 2) {
    std::optional<std::string> key = arg_optional_text(args[i], key_name);
    // Only a null name is refused; a null value is decoded and passed on as a field.
    if (!key) fail_type(null_key_message);
    fields.emplace_back(std::move(*key), field_value_from_property(decode_cell(arg_cell(args[i + 1]))));
  }
  return fields;
}

}  // namespace

// Works on cells rather than SQL arguments, so it can be used without a function call from SQLite.
StoredCell temporal_arith_cells(TemporalArith op, const StoredCellRef& a, const StoredCellRef& b) {
  // Nulls are settled before decoding, so a null operand gives NULL even when the other one would
  // be unsupported.
  if (std::holds_alternative<std::monostate>(a) || std::holds_alternative<std::monostate>(b)) {
    return std::monostate{};
  }
  const PropertyValue x = decode_cell(a);
  const PropertyValue y = decode_cell(b);
  const std::optional<PropertyValue> result = apply(op, x, y);
  if (!result) fail_type("unsupported temporal arithmetic operands");
  return encode_result(*result);
}

template <TemporalArith Op>
StoredCell cypher_temporal_arith(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef a = arg_cell(args[0]);
  const StoredCellRef b = arg_cell(args[1]);
  return temporal_arith_cells(Op, a, b);
}

// registration.cpp refers to these four instances, and the template body is visible only in this
// file.
template StoredCell cypher_temporal_arith<TemporalArith::Add>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_temporal_arith<TemporalArith::Sub>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_temporal_arith<TemporalArith::Mul>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_temporal_arith<TemporalArith::Div>(sqlite3_context*, FunctionArgs);

StoredCell cypher_temporal_component(sqlite3_context*, FunctionArgs args) {
  // The name is read before the value, so a null name gives NULL without the value being decoded.
  const std::optional<std::string> name = arg_optional_text(args[1], "temporal component name");
  if (!name) return std::monostate{};
  const PropertyValue value = decode_cell(arg_cell(args[0]));
  const std::optional<PropertyValue> component = temporal_component(value, *name);
  // A component that temporal_component does not find gives NULL, not an error.
  if (!component) return std::monostate{};
  return encode_result(*component);
}

StoredCell cypher_realtime_millis(sqlite3_context*, FunctionArgs) {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  constexpr const char* kOutOfRange = "current time is outside supported epoch millisecond range";
  // A clock set before the epoch is refused rather than returned as a negative number.
  if (since_epoch.count() < 0) fail_arithmetic(kOutOfRange);
  // Seconds and the remainder are split so that each step can be checked for overflow. For
  // 1.234567 s the parts are 1 and 234567000 ns, giving 1000 + 234 = 1234; the rest of the
  // millisecond is cut off, not rounded.
  const auto whole_seconds = duration_cast<seconds>(since_epoch);
  const auto sub_second = duration_cast<nanoseconds>(since_epoch - whole_seconds).count();
  std::int64_t millis = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(whole_seconds.count()), 1000, &millis) ||
      __builtin_add_overflow(millis, static_cast<std::int64_t>(sub_second / 1'000'000), &millis)) {
    fail_arithmetic(kOutOfRange);
  }
  return millis;
}

StoredCell cypher_temporal_current(sqlite3_context*, FunctionArgs args) {
  // The function is registered for any number of arguments, so SQLite does not check the count.
  if (args.size() != 2 && args.size() != 3) {
    fail_argument("current temporal constructor expects kind, epoch milliseconds, and optional timezone");
  }
  const TemporalKind kind = arg_temporal_kind(args[0]);
  // Guards the cast to CurrentKind below. Only the kinds numbered before DateTimeFromEpoch may
  // pass, and their numbers must match those of CurrentKind, so reordering either enum would
  // select the wrong type.
  if (static_cast<int>(kind) >= static_cast<int>(TemporalKind::DateTimeFromEpoch)) {
    fail_type("current temporal constructor kind must be an instant type");
  }
  const std::optional<std::int64_t> clock = arg_optional_int(args[1], "current temporal epochMillis");
  if (!clock) return std::monostate{};
  const auto current_kind = static_cast<CurrentKind>(kind);
  // Leaving the zone out differs from passing null: the former hands on std::nullopt and yields a
  // value, the latter yields NULL.
  if (args.size() == 2) return encode_result(current_temporal_value(current_kind, *clock, std::nullopt));
  // A zone given as null gives null, as a temporal function of a null
  // argument does (and as date.statement(null) folds).
  const std::optional<std::string> zone = arg_optional_text(args[2], "current temporal timezone");
  if (!zone) return std::monostate{};
  return encode_result(current_temporal_value(current_kind, *clock, *zone));
}

StoredCell cypher_temporal_from_string(sqlite3_context*, FunctionArgs args) {
  // The kind is read before the null test, so a bad kind is noticed even when the value is null.
  const TemporalKind kind = arg_temporal_kind(args[0]);
  const PropertyValue value = decode_cell(arg_cell(args[1]));
  if (value.kind() == ValueKind::Null) return std::monostate{};
  return encode_result(temporal_from_value(kind, value));
}

StoredCell cypher_temporal_from_map(sqlite3_context*, FunctionArgs args) {
  // The kind plus whole pairs makes an odd count. The test also rejects an empty call, since 0 is
  // even, so args[0] exists below.
  if (args.size() % 2 == 0) fail_argument("temporal map constructor expects a kind followed by key/value pairs");
  const TemporalKind kind = arg_temporal_kind(args[0]);
  const TemporalFieldMap fields = field_pairs(args, 1, "temporal constructor field name",
                                              "temporal constructor field name cannot be null");
  return encode_result(temporal_from_map(kind, fields));
}

StoredCell cypher_temporal_truncate(sqlite3_context*, FunctionArgs args) {
  // Three leading arguments plus whole pairs is again odd: 3 and 5 pass, 4 fails.
  if (args.size() < 3 || args.size() % 2 == 0) {
    fail_argument("temporal truncate expects kind, unit, input, and key/value pairs");
  }
  const TemporalKind kind = arg_temporal_kind(args[0]);
  const std::optional<std::string> unit_text = arg_optional_text(args[1], "temporal truncate unit");
  if (!unit_text) return std::monostate{};
  const PropertyValue input = decode_cell(arg_cell(args[2]));
  // Returns before the fields and the unit name are examined, so a null input gives NULL even with
  // an unknown unit.
  if (input.kind() == ValueKind::Null) return std::monostate{};
  const TemporalFieldMap fields = field_pairs(args, 3, "temporal truncate field name",
                                              "temporal truncate field name cannot be null");
  // Looked up after the pairs are read, so a null field name is reported ahead of an unsupported
  // unit.
  const std::optional<TruncateUnit> unit = truncate_unit_from_text(*unit_text, /*ignore_case=*/true);
  if (!unit) fail_argument(fmt::format("unsupported temporal truncate unit '{}'", *unit_text));
  return encode_result(truncate_temporal(kind, *unit, input, fields));
}

StoredCell cypher_duration_between(sqlite3_context*, FunctionArgs args) {
  const std::optional<std::string> unit_text = arg_optional_text(args[0], "duration between unit");
  // Unlike in cypher_temporal_truncate, a null unit is an error here, not a NULL result.
  if (!unit_text) fail_type("duration between unit cannot be null");
  const std::optional<DurationBetweenUnit> unit =
      duration_fn_kind_from_name("duration." + *unit_text, /*ignore_case=*/true);
  if (!unit) fail_argument(fmt::format("unknown duration between unit '{}'", *unit_text));
  const PropertyValue a = decode_cell(arg_cell(args[1]));
  const PropertyValue b = decode_cell(arg_cell(args[2]));
  // Tested after the unit, so an unknown unit fails even when both values are null.
  if (a.kind() == ValueKind::Null || b.kind() == ValueKind::Null) return std::monostate{};
  const DurationOperand from = duration_between_values(a);
  const DurationOperand to = duration_between_values(b);
  // The order of the operands matters: the second argument is the start and the third the end.
  return encode_result(PropertyValue(duration_between_by_kind(*unit, from, to)));
}

StoredCell cypher_datetime_fromepoch(sqlite3_context*, FunctionArgs args) {
  // Seconds are tested first, so null seconds give NULL before the nanoseconds argument is read.
  const std::optional<std::int64_t> seconds = arg_optional_int(args[0], "datetime.fromepoch() seconds");
  if (!seconds) return std::monostate{};
  const std::optional<std::int64_t> nanos = arg_optional_int(args[1], "datetime.fromepoch() nanoseconds");
  if (!nanos) return std::monostate{};
  return encode_result(PropertyValue(datetime_from_epoch(*seconds, *nanos)));
}

StoredCell cypher_datetime_fromepochmillis(sqlite3_context*, FunctionArgs args) {
  const std::optional<std::int64_t> millis =
      arg_optional_int(args[0], "datetime.fromepochmillis() milliseconds");
  // Null passes through as NULL; any other integer goes to the conversion, which does its own
  // range handling.
  if (!millis) return std::monostate{};
  return encode_result(PropertyValue(datetime_from_epoch_millis(*millis)));
}

}  // namespace zarn::types::sql_functions
