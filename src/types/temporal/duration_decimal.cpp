#include "types/temporal/duration_decimal.h"

#include <array>
#include <limits>
#include <utility>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"

namespace zarn::types {
namespace {

constexpr const char* kDecimalOutOfRange = "duration field outside supported range";
constexpr std::int64_t kFrac18 = 1'000'000'000'000'000'000;
// A fractional month is 30.436875 days: 30436875 units of 1e-6 days.
constexpr __int128 kMonthDayMicros = 30'436'875;
constexpr __int128 kFrac24 = static_cast<__int128>(kFrac18) * 1'000'000;
constexpr std::size_t kMaxWholeDigits = 30;

__int128 checked_mul_add(__int128 a, __int128 factor, __int128 addend) {
  __int128 product, sum;
  if (__builtin_mul_overflow(a, factor, &product) || __builtin_add_overflow(product, addend, &sum)) {
    throw invalid_query(kDecimalOutOfRange);
  }
  return sum;
}

std::int64_t to_int64(__int128 value) {
  if (value > std::numeric_limits<std::int64_t>::max() || value < std::numeric_limits<std::int64_t>::min()) {
    throw invalid_query(kDecimalOutOfRange);
  }
  return static_cast<std::int64_t>(value);
}

// whole + fraction / unit with |fraction| < unit and both of the sign of the
// sum, so that the whole part is the truncated value.
struct Carried {
  __int128 whole;
  __int128 fraction;
};

Carried carry(__int128 whole, __int128 fraction, __int128 unit) {
  whole = checked_mul_add(1, whole, fraction / unit);
  fraction %= unit;
  if (whole > 0 && fraction < 0) {
    --whole;
    fraction += unit;
  } else if (whole < 0 && fraction > 0) {
    ++whole;
    fraction -= unit;
  }
  return {whole, fraction};
}

}  // namespace

std::optional<DecimalField> parse_decimal_field(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  DecimalField out;
  bool digit = false, point = false;
  std::size_t whole_digits = 0;
  std::int64_t place = kFrac18;
  for (const char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digit = true;
    const int d = c - '0';
    if (!point) {
      if (out.whole != 0 && ++whole_digits > kMaxWholeDigits) throw invalid_query(kDecimalOutOfRange);
      out.whole = out.whole * 10 + d;
    } else if (place > 1) {
      place /= 10;
      out.frac18 += d * place;
    }
  }
  if (!digit) return std::nullopt;
  if (negative) {
    out.whole = -out.whole;
    out.frac18 = -out.frac18;
  }
  return out;
}

DurationValue duration_from_decimal_fields(const DurationFields<DecimalField>& f) {
  // Months, then days: the fraction of each spills into the next smaller unit
  // (whole years stay apart, as with float fields).
  const Carried months =
      carry(f.months.whole, static_cast<__int128>(f.years.frac18) * 12 + f.months.frac18, kFrac18);
  // Day fractions in units of 1e-24 days.
  const Carried days = carry(checked_mul_add(f.weeks.whole, 7, f.days.whole),
                             static_cast<__int128>(f.weeks.frac18) * 7 * 1'000'000 +
                                 months.fraction * kMonthDayMicros +
                                 static_cast<__int128>(f.days.frac18) * 1'000'000,
                             kFrac24);
  // Time in whole nanoseconds plus a remainder in units of 1e-24 ns.
  Carried time = carry(0, days.fraction * calendar::kNanosPerDay, kFrac24);
  const std::array<std::pair<const DecimalField*, __int128>, 6> time_fields{{
      {&f.hours, calendar::kNanosPerHour},
      {&f.minutes, calendar::kNanosPerMinute},
      {&f.seconds, calendar::kNanosPerSecond},
      {&f.milliseconds, 1'000'000},
      {&f.microseconds, 1'000},
      {&f.nanoseconds, 1},
  }};
  for (const auto& [field, unit_nanos] : time_fields) {
    const Carried part = carry(0, field->frac18 * unit_nanos, kFrac18);
    time = carry(checked_mul_add(field->whole, unit_nanos, checked_mul_add(1, time.whole, part.whole)),
                 time.fraction + part.fraction * 1'000'000, kFrac24);
  }
  // Round the remainder half to even.
  __int128 nanos = time.whole;
  const __int128 twice = (time.fraction < 0 ? -time.fraction : time.fraction) * 2;
  if (twice > kFrac24 || (twice == kFrac24 && nanos % 2 != 0)) nanos += time.fraction < 0 ? -1 : 1;
  return duration_from_parts(to_int64(checked_mul_add(f.years.whole, 12, months.whole)), to_int64(days.whole), nanos);
}

}  // namespace zarn::types
