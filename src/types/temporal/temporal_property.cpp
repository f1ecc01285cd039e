/*
 * Links property values to the temporal code: it takes the temporal payload out of a
 * PropertyValue, puts one back, and runs the arithmetic operators. Extraction relies on the two
 * variants listing the temporal kinds in the same order. The operators first find out which
 * operand is a duration, then call the duration functions or hand the other operand to shift.
 * Operands without a meaning give an empty result, while exceptions from the called functions pass
 * through.
 */
#include "types/temporal/temporal_property.h"

#include "types/temporal/duration.h"
#include "types/temporal/temporal_arithmetic.h"
#include "types/temporal/temporal_text.h"

namespace zarn::types {
namespace {

// Index of DateValue in PropertyValue::Data; the six temporal kinds follow it
// in the order of TemporalValue.
constexpr std::size_t kFirstTemporalIndex = static_cast<std::size_t>(ValueKind::Date);
// Checks that the range from Date to Duration is as long as TemporalValue. It compares the count,
// not the order.
static_assert(static_cast<std::size_t>(ValueKind::Duration) - kFirstTemporalIndex + 1 ==
              std::variant_size_v<TemporalValue>);

// Expands to one index test for each temporal kind, of which at most one matches. The ", 0" gives
// both arms of the conditional the type int, since emplace returns a reference.
template <std::size_t... I>
std::optional<TemporalValue> temporal_of_impl(const PropertyValue::Data& data,
                                              std::index_sequence<I...>) {
  std::optional<TemporalValue> out;
  ((data.index() == kFirstTemporalIndex + I
        ? (out.emplace(std::in_place_index<I>, std::get<kFirstTemporalIndex + I>(data)), 0)
        : 0),
   ...);
  return out;
}

const DurationValue* duration_of(const PropertyValue& v) {
  return std::get_if<DurationValue>(&v.data);
}

// Integers above 2^53 in magnitude may be rounded by the conversion to double.
std::optional<double> number_of(const PropertyValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v.data)) return static_cast<double>(*i);
  if (const auto* f = std::get_if<double>(&v.data)) return *f;
  return std::nullopt;
}

// value ± duration for the five instant kinds; nothing for a duration or a
// non-temporal value.
std::optional<PropertyValue> shift(const PropertyValue& value, const DurationValue& d, bool add) {
  if (const auto* v = std::get_if<DateValue>(&value.data)) {
    return PropertyValue(add ? date_add_duration(*v, d) : date_sub_duration(*v, d));
  }
  if (const auto* v = std::get_if<LocalTimeValue>(&value.data)) {
    return PropertyValue(add ? time_add_duration(*v, d) : time_sub_duration(*v, d));
  }
  // Only the clock time moves; the offset is carried over unchanged.
  if (const auto* v = std::get_if<ZonedTimeValue>(&value.data)) {
    return PropertyValue(ZonedTimeValue{
        add ? time_add_duration(v->time, d) : time_sub_duration(v->time, d), v->offset});
  }
  if (const auto* v = std::get_if<LocalDateTimeValue>(&value.data)) {
    return PropertyValue(add ? local_datetime_add_duration(*v, d)
                             : local_datetime_sub_duration(*v, d));
  }
  // The zoned value goes over whole, with its offset and zone id, and not just its local part.
  if (const auto* v = std::get_if<ZonedDateTimeValue>(&value.data)) {
    return PropertyValue(add ? zoned_datetime_add_duration(*v, d)
                             : zoned_datetime_sub_duration(*v, d));
  }
  return std::nullopt;
}

}  // namespace

std::optional<TemporalValue> temporal_of(const PropertyValue& value) {
  return temporal_of_impl(value.data,
                          std::make_index_sequence<std::variant_size_v<TemporalValue>>{});
}

PropertyValue to_property_value(TemporalValue value) {
  // Each alternative picks the PropertyValue constructor for its own type, so the kind is kept.
  return std::visit([](auto&& v) { return PropertyValue(std::move(v)); }, std::move(value));
}

std::optional<std::string> temporal_canonical_text(const PropertyValue& value) {
  const std::optional<TemporalValue> temporal = temporal_of(value);
  if (!temporal) return std::nullopt;
  return format_temporal(*temporal);
}

std::optional<PropertyValue> add_temporal_values(const PropertyValue& a, const PropertyValue& b) {
  const DurationValue* da = duration_of(a);
  const DurationValue* db = duration_of(b);
  // Two durations must be handled first, because shift gives nothing for a duration as its value.
  if (da && db) return PropertyValue(duration_add(*da, *db));
  if (db) return shift(a, *db, true);
  if (da) return shift(b, *da, true);
  return std::nullopt;
}

std::optional<PropertyValue> subtract_temporal_values(const PropertyValue& a,
                                                      const PropertyValue& b) {
  const DurationValue* da = duration_of(a);
  const DurationValue* db = duration_of(b);
  // The right side has to be a duration, so date - date and duration - date give nothing.
  if (!db) return std::nullopt;
  if (da) return PropertyValue(duration_sub(*da, *db));
  return shift(a, *db, false);
}

std::optional<PropertyValue> multiply_duration_value(const PropertyValue& a,
                                                     const PropertyValue& b) {
  // A duration on the left with no number on the right falls through to the swapped test. For two
  // durations that fails as well, and the result is empty.
  if (const DurationValue* d = duration_of(a)) {
    if (const std::optional<double> x = number_of(b)) return PropertyValue(duration_mul(*d, *x));
  }
  if (const DurationValue* d = duration_of(b)) {
    if (const std::optional<double> x = number_of(a)) return PropertyValue(duration_mul(*d, *x));
  }
  return std::nullopt;
}

std::optional<PropertyValue> divide_duration_value(const PropertyValue& a, const PropertyValue& b) {
  const DurationValue* d = duration_of(a);
  const std::optional<double> x = number_of(b);
  // Order matters here, unlike in multiplication: number / duration gives nothing. A zero divisor
  // is passed on to duration_div.
  if (!d || !x) return std::nullopt;
  return PropertyValue(duration_div(*d, *x));
}

}  // namespace zarn::types
