#pragma once
// Durations: builders from named fields (exact from integers, or with
// fractions spread over the smaller units) and duration arithmetic. The three
// parts of a duration are never converted into one another; only fractions
// spill downwards. Failures throw an
// invalid-query EngineError whose message() is the bare reason.

#include <cstdint>

#include "types/temporal/temporal_values.h"

namespace zarn::types {

// A fractional month counts this many days.
inline constexpr double kDaysPerFractionalMonth = 30.436875;

// The ten named fields of a duration, in reading order.
template <class T>
struct DurationFields {
  T years{}, months{}, weeks{}, days{}, hours{}, minutes{}, seconds{}, milliseconds{},
      microseconds{}, nanoseconds{};
};

DurationValue duration_from_fields(const DurationFields<std::int64_t>& fields);
DurationValue duration_from_float_fields(const DurationFields<double>& fields);
// Keeps the parts; checks that the whole hours of time_nanos fit 64 bits.
DurationValue duration_from_parts(std::int64_t months, std::int64_t days, __int128 time_nanos);

DurationValue duration_add(const DurationValue& a, const DurationValue& b);
DurationValue duration_sub(const DurationValue& a, const DurationValue& b);
DurationValue duration_mul(const DurationValue& d, double factor);
DurationValue duration_div(const DurationValue& d, double divisor);

// Round half to even with a tolerance for ties lost in double arithmetic.
__int128 round_nanos(double value);

}  // namespace zarn::types
