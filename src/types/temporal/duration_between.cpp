/*
 * Measures the duration between two temporal values. Each value becomes an operand holding a date,
 * nanoseconds into the day and a zone, as far as it has them, and the operands are then placed on
 * a common 128-bit nanosecond line, where one may borrow a missing date or zone from the other.
 * The default unit first counts whole calendar months, by shifting the first operand, and splits
 * what is left into days and nanoseconds; the other units report the gap in a single part.
 */
#include "types/temporal/duration_between.h"

#include <algorithm>
#include <limits>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"
#include "types/temporal/duration.h"
#include "types/temporal/temporal_build.h"
#include "types/temporal/temporal_instants.h"
#include "types/temporal/time_zones.h"

namespace zarn::types {
namespace {

using calendar::kNanosPerDay;
using calendar::kNanosPerSecond;
using Kind = DurationOperand::Kind;

// Throws instead of wrapping when a 128-bit result does not fit the 64-bit fields.
std::int64_t fit_i64(__int128 v) {
  if (v < std::numeric_limits<std::int64_t>::min() ||
      v > std::numeric_limits<std::int64_t>::max()) {
    throw invalid_query("duration field outside supported range");
  }
  return static_cast<std::int64_t>(v);
}

DurationOperand with_date(Kind kind, const DateValue& date, std::int64_t nanos) {
  DurationOperand op;
  op.kind = kind;
  op.year = date.year;
  op.month = date.month;
  op.day = date.day;
  op.nanos = nanos;
  return op;
}

std::int64_t nanos_of(const LocalTimeValue& time) {
  return static_cast<std::int64_t>(time_to_nanos_of_day(time));
}

// The offset in force for the operand's own wall-clock time; a named zone is
// asked again, since a shifted operand may lie on the other side of a
// transition.
std::int32_t offset_for(const DurationOperand& date_of, const DurationOperand::Zone& zone,
                        std::int64_t nanos) {
  // Without a zone id, or with a year outside 32 bits, the offset stored with the operand is used
  // and no zone is consulted.
  if (!zone.zone_id || date_of.year < std::numeric_limits<std::int32_t>::min() ||
      date_of.year > std::numeric_limits<std::int32_t>::max()) {
    return zone.offset;
  }
  constexpr const char* kFailure = "invalid zone id or local datetime";
  const __int128 local_seconds =
      calendar::days_from_civil_wide(date_of.year, date_of.month, date_of.day) *
          calendar::kSecondsPerDay +
      nanos / kNanosPerSecond;
  // Beyond the supported instants by more than any offset: no zone answers.
  if (local_seconds < kMinInstantSeconds - 2 * calendar::kSecondsPerDay ||
      local_seconds > kMaxInstantSeconds + 2 * calendar::kSecondsPerDay) {
    throw invalid_query(kFailure);
  }
  const auto local = static_cast<std::int64_t>(local_seconds);
  const std::optional<LocalOffsets> offsets = zone_offsets_at_local(*zone.zone_id, local);
  if (!offsets) throw invalid_query(kFailure);
  // Local time minus offset gives the instant: 12:00 at +3600 seconds is 11:00 UTC. The check uses
  // the same offset that is returned, so it tests the instant that instant_of will compute.
  const std::int64_t instant = local - offsets->before;
  if (instant < kMinInstantSeconds || instant > kMaxInstantSeconds) throw invalid_query(kFailure);
  return offsets->before;
}

__int128 instant_of(const DurationOperand& op, const DurationOperand& other) {
  // The operand's own date comes first, then the other's. If neither has one, both sides use the
  // date of a default operand, and it cancels out in the subtraction.
  const DurationOperand& date_of = op.has_date()      ? op
                                   : other.has_date() ? other
                                                      : DurationOperand{};
  // The zone is borrowed by the same rule, but the offset is looked up for this operand's own time
  // of day. With no zone on either side the offset is 0 and wall-clock times are compared as they
  // stand.
  const DurationOperand::Zone* zone = op.has_zone()      ? &op.zone
                                      : other.has_zone() ? &other.zone
                                                         : nullptr;
  const std::int32_t offset = zone ? offset_for(date_of, *zone, op.nanos) : 0;
  return calendar::days_from_civil_wide(date_of.year, date_of.month, date_of.day) * kNanosPerDay +
         op.nanos - static_cast<__int128>(offset) * kNanosPerSecond;
}

}  // namespace

DurationOperand duration_between_values(const PropertyValue& value) {
  // A plain date counts as midnight.
  if (const auto* v = std::get_if<DateValue>(&value.data)) return with_date(Kind::Date, *v, 0);
  if (const auto* v = std::get_if<LocalTimeValue>(&value.data)) {
    DurationOperand op;
    op.kind = Kind::LocalTime;
    op.nanos = nanos_of(*v);
    return op;
  }
  if (const auto* v = std::get_if<ZonedTimeValue>(&value.data)) {
    DurationOperand op;
    op.kind = Kind::Time;
    op.nanos = nanos_of(v->time);
    op.zone.offset = v->offset.seconds_east;
    return op;
  }
  if (const auto* v = std::get_if<LocalDateTimeValue>(&value.data)) {
    return with_date(Kind::LocalDateTime, v->date, nanos_of(v->time));
  }
  if (const auto* v = std::get_if<ZonedDateTimeValue>(&value.data)) {
    DurationOperand op = with_date(Kind::DateTime, v->datetime.date, nanos_of(v->datetime.time));
    op.zone = {v->offset.seconds_east, v->zone_id};
    return op;
  }
  throw invalid_query("duration between arguments must be temporal values");
}

DurationOperand add_months_clamped(const DurationOperand& operand, std::int64_t months) {
  if (!operand.has_date()) return operand;
  // Counts months from year 0 with January as 0, so floor division yields year and month for
  // negative shifts too. 31 January 2024 plus 1 is 24,289, giving year 2024, remainder 1, so
  // February, and the day is clamped to 29. One month back gives 24,287, which is December 2023.
  const __int128 t = static_cast<__int128>(operand.year) * 12 + (operand.month - 1) + months;
  // Copying keeps the time of day and the zone, so the offset is looked up afresh for the shifted
  // date.
  DurationOperand out = operand;
  out.year = fit_i64(calendar::floor_div128(t, 12));
  out.month = static_cast<unsigned>(calendar::floor_mod128(t, 12) + 1);
  out.day = std::min(operand.day, calendar::days_in_month(out.year, out.month));
  if (out.month < 1 || out.month > 12) throw invalid_query("month must be in 1..=12");
  if (out.day == 0) throw invalid_query("invalid calendar date");
  return out;
}

__int128 instant_nanos_between(const DurationOperand& a, const DurationOperand& b) {
  // Positive when b is the later one. Each call passes the opposite operand as the source of a
  // missing date or zone.
  return instant_of(b, a) - instant_of(a, b);
}

std::int64_t months_between(const DurationOperand& a, const DurationOperand& b) {
  // Takes the difference of the month numbers alone, ignoring day and time, which can overshoot by
  // at most one month.
  std::int64_t m =
      fit_i64((static_cast<__int128>(b.year) - a.year) * 12 +
              (static_cast<std::int64_t>(b.month) - static_cast<std::int64_t>(a.month)));
  if (m == 0) return 0;
  const __int128 rest = instant_nanos_between(add_months_clamped(a, m), b);
  // An overshoot is pulled back toward zero. From 31 January to 1 March the first count is 2, but
  // 31 March lies past the end, so the result is 1; from 1 March back to 31 January, -2 becomes -1
  // in the same way.
  if (m > 0 && rest < 0) --m;
  if (m < 0 && rest > 0) ++m;
  return m;
}

DurationValue duration_between_by_kind(DurationBetweenUnit unit, const DurationOperand& a,
                                       const DurationOperand& b) {
  const bool dated = a.has_date() && b.has_date();
  switch (unit) {
    case DurationBetweenUnit::Months:
      return duration_from_parts(dated ? months_between(a, b) : 0, 0, 0);
    case DurationBetweenUnit::Days:
      if (!dated) return DurationValue{};
      // Days here are elapsed spans of 24 hours, not changes of date, and the division truncates
      // toward zero: 47 hours give 1 and -47 hours give -1.
      return duration_from_parts(0, fit_i64(instant_nanos_between(a, b) / kNanosPerDay), 0);
    case DurationBetweenUnit::Seconds:
      return duration_from_parts(0, 0, instant_nanos_between(a, b));
    case DurationBetweenUnit::Between: break;
  }
  // With a date missing on either side, months and days have no meaning, so the whole gap goes
  // into the time part.
  if (!dated) return duration_from_parts(0, 0, instant_nanos_between(a, b));
  const std::int64_t months = months_between(a, b);
  // Measured from the shifted start, so months and remainder do not overlap. Without zones, 31
  // January 2024 00:00 to 2 March 06:00 is 1 month, which lands on 29 February, then 2 days and 6
  // hours.
  const __int128 n = instant_nanos_between(add_months_clamped(a, months), b);
  const std::int64_t days = fit_i64(n / kNanosPerDay);
  // The division truncates toward zero, so the leftover nanoseconds have the same sign as the
  // days.
  return duration_from_parts(months, days, n - static_cast<__int128>(days) * kNanosPerDay);
}

}  // namespace zarn::types
