/*
 * Builds durations from their named fields and does arithmetic on them, keeping months, days and
 * nanoseconds as separate parts. Integer fields are combined with overflow checks; float fields
 * and scaling split each larger unit into a whole part and a fraction, and the fraction moves on
 * to the next smaller unit until it is rounded once to nanoseconds. The builders and the
 * arithmetic finish in duration_from_parts, which holds the limit on the time part.
 */
#include "types/temporal/duration.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"

namespace zarn::types {
namespace {

using calendar::kNanosPerDay;
using calendar::kNanosPerHour;
using calendar::kNanosPerMinute;
using calendar::kNanosPerSecond;

constexpr const char* kOutOfRange = "duration field outside supported range";
// Powers of two are exact as doubles, while the largest 64-bit and 128-bit integers are not. Range
// checks therefore refuse values at or above these limits instead of comparing with the integer
// maximum.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow127 = 170141183460469231731687303715884105728.0;

struct Split {
  std::int64_t whole;
  double fraction;
};

// Truncates toward zero, so both parts carry the sign of the value: -1.5 splits into -1 and -0.5.
// The range check has to precede the cast, because converting an out-of-range double to an integer
// is undefined.
Split split_whole(double value) {
  if (!std::isfinite(value)) throw invalid_query("duration field must be finite");
  const double whole = std::trunc(value);
  // 2^63 itself has no signed 64-bit form, so it is refused as well.
  if (whole >= kTwoPow63 || whole < -kTwoPow63) throw invalid_query(kOutOfRange);
  return {static_cast<std::int64_t>(whole), value - whole};
}

std::int64_t checked_add(std::int64_t a, std::int64_t b, const char* message) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) throw invalid_query(message);
  return out;
}

std::int64_t checked_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_mul_overflow(a, b, &out)) throw invalid_query(kOutOfRange);
  return out;
}

}  // namespace

__int128 round_nanos(double value) {
  if (!std::isfinite(value)) throw invalid_query("duration field must be finite");
  const double truncated = std::trunc(value);
  const double fraction = std::fabs(value - truncated);
  // The tolerance stays below a quarter: where doubles cannot resolve
  // fractions that finely, an integral value is not a tie.
  const double tolerance =
      std::min(8.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(value), 1.0), 0.25);
  double rounded;
  // Exact halves and near halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and -3.5
  // becomes -4. The tolerance grows with the magnitude of the value because the spacing of doubles
  // does.
  if (fraction != 0.0 && std::fabs(fraction - 0.5) <= tolerance) {
    rounded = truncated;
    // An odd whole part steps away from zero to reach the even neighbour; an even one is already
    // the answer.
    if (std::fmod(truncated, 2.0) != 0.0) rounded += value < 0 ? -1.0 : 1.0;
  } else {
    rounded = std::round(value);
  }
  if (rounded >= kTwoPow127 || rounded < -kTwoPow127) throw invalid_query(kOutOfRange);
  return static_cast<__int128>(rounded);
}

DurationValue duration_from_parts(std::int64_t months, std::int64_t days, __int128 time_nanos) {
  // Only the range is tested here; nothing is carried into days, so 36 hours stay 36 hours and do
  // not become a day and a half.
  const __int128 hours = time_nanos / kNanosPerHour;
  if (hours > std::numeric_limits<std::int64_t>::max() ||
      hours < std::numeric_limits<std::int64_t>::min()) {
    throw invalid_query(kOutOfRange);
  }
  return DurationValue{months, days, time_nanos};
}

DurationValue duration_from_fields(const DurationFields<std::int64_t>& f) {
  const std::int64_t months = checked_add(checked_mul(f.years, 12), f.months, kOutOfRange);
  const std::int64_t days = checked_add(checked_mul(f.weeks, 7), f.days, kOutOfRange);
  // Widening before each multiplication matters: a 64-bit field times the nanoseconds of an hour
  // stays below 2^105, so neither the products nor their sum can overflow 128 bits.
  const __int128 nanos = static_cast<__int128>(f.hours) * kNanosPerHour +
                         static_cast<__int128>(f.minutes) * kNanosPerMinute +
                         static_cast<__int128>(f.seconds) * kNanosPerSecond +
                         static_cast<__int128>(f.milliseconds) * 1'000'000 +
                         static_cast<__int128>(f.microseconds) * 1'000 + f.nanoseconds;
  return duration_from_parts(months, days, nanos);
}

DurationValue duration_from_float_fields(const DurationFields<double>& f) {
  const Split years = split_whole(f.years);
  // Fractions cascade downwards. With months = 1.5 alone, one month is kept and 0.5 * 30.436875 =
  // 15.2184375 days move on; 15 days are kept, and the remaining 0.2184375 day becomes 18,873
  // seconds of nanoseconds.
  const Split months = split_whole(years.fraction * 12 + f.months);
  const Split days = split_whole(f.weeks * 7 + months.fraction * kDaysPerFractionalMonth + f.days);
  double n = days.fraction * static_cast<double>(kNanosPerDay) +
             f.hours * static_cast<double>(kNanosPerHour);
  n += f.minutes * static_cast<double>(kNanosPerMinute);
  n += f.seconds * static_cast<double>(kNanosPerSecond);
  n += f.milliseconds * 1e6;
  n += f.microseconds * 1e3;
  n += f.nanoseconds;
  // The fields from hours down never pass through split_whole, so an infinity or NaN among them,
  // or an overflow of the sum, is caught here.
  if (!std::isfinite(n)) throw invalid_query("duration field must be finite");
  const __int128 nanos = round_nanos(n);
  // Weeks are already folded into days and the time fields stay zero, so this step only adds the
  // checked years-to-months conversion; the rounded nanoseconds join afterwards.
  DurationFields<std::int64_t> whole;
  whole.years = years.whole;
  whole.months = months.whole;
  whole.days = days.whole;
  const DurationValue base = duration_from_fields(whole);
  return duration_from_parts(base.months, base.days, nanos);
}

DurationValue duration_add(const DurationValue& a, const DurationValue& b) {
  __int128 nanos;
  const std::int64_t months = checked_add(a.months, b.months, kOutOfRange);
  const std::int64_t days = checked_add(a.days, b.days, kOutOfRange);
  if (__builtin_add_overflow(a.time_nanos, b.time_nanos, &nanos)) {
    throw invalid_query("duration arithmetic overflow");
  }
  return duration_from_parts(months, days, nanos);
}

DurationValue duration_sub(const DurationValue& a, const DurationValue& b) {
  std::int64_t months, days;
  __int128 nanos;
  // Subtracts directly instead of adding a negated operand, since the smallest 64-bit value has no
  // negation.
  if (__builtin_sub_overflow(a.months, b.months, &months) ||
      __builtin_sub_overflow(a.days, b.days, &days)) {
    throw invalid_query(kOutOfRange);
  }
  if (__builtin_sub_overflow(a.time_nanos, b.time_nanos, &nanos)) {
    throw invalid_query("duration arithmetic overflow");
  }
  return duration_from_parts(months, days, nanos);
}

DurationValue duration_mul(const DurationValue& d, double factor) {
  if (!std::isfinite(factor)) throw invalid_query("duration arithmetic factor must be finite");
  // Scaling spills fractions the same way as the float fields: one month times 0.5 gives no
  // months, 15 days and 18,873 seconds.
  const Split months = split_whole(static_cast<double>(d.months) * factor);
  const Split days =
      split_whole(months.fraction * kDaysPerFractionalMonth + static_cast<double>(d.days) * factor);
  const double n = days.fraction * static_cast<double>(kNanosPerDay) +
                   factor * static_cast<double>(d.time_nanos);
  if (!std::isfinite(n)) throw invalid_query("duration field must be finite");
  return duration_from_parts(months.whole, days.whole, round_nanos(n));
}

DurationValue duration_div(const DurationValue& d, double divisor) {
  // Also catches negative zero. A NaN divisor passes this test, but its reciprocal is NaN and
  // duration_mul refuses it.
  if (divisor == 0.0) throw invalid_query("duration division by zero");
  return duration_mul(d, 1.0 / divisor);
}

}  // namespace zarn::types
