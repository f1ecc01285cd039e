/*
 * Adds durations to dates, times and datetimes; subtraction negates the duration and runs the
 * matching addition. Where there is a date, months move first, with the day clamped to the new
 * month's length, and days and time follow as plain counts. That order shows in results:
 * 2023-01-30 plus one month and one day goes to 28 February and then 1 March, while days first
 * would end on 28 February. Sums are taken in 128 bits or checked for overflow, which throws an
 * invalid-query error.
 */
#include "types/temporal/temporal_arithmetic.h"

#include <algorithm>
#include <limits>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"
#include "types/temporal/temporal_build.h"

namespace zarn::types {
namespace {

using calendar::kNanosPerDay;

constexpr const char* kDurationOutOfRange = "duration field outside supported range";
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

bool fits_i64(__int128 v) { return v >= kI64Min && v <= std::numeric_limits<std::int64_t>::max(); }

// Negating the parts a date or datetime uses.
DurationValue negate_for_dates(const DurationValue& d) {
  // The lowest integer has no positive counterpart, so negating it would overflow.
  if (d.months == kI64Min || d.days == kI64Min) throw invalid_query(kDurationOutOfRange);
  if (d.time_nanos == calendar::kInt128Min) {
    throw invalid_query("duration arithmetic overflow");
  }
  return DurationValue{-d.months, -d.days, -d.time_nanos};
}

// The zoned functions keep z.offset unchanged, which is right for a fixed offset only; a named
// zone may have another offset at the new date.
void check_fixed_offset(const ZonedDateTimeValue& z) {
  if (z.zone_id) throw invalid_query("named-zone datetime duration arithmetic is not implemented");
}

}  // namespace

DateValue date_add_months(const DateValue& date, std::int64_t months) {
  // Counts months from year 0 with January as 0, so floor division also works backwards: January
  // 2024 is 24288, and one month less, 24287, splits into 2023 and 11, December.
  const __int128 index = static_cast<__int128>(date.year) * 12 + (date.month - 1) + months;
  const __int128 year = calendar::floor_div128(index, 12);
  const auto month = static_cast<unsigned>(calendar::floor_mod128(index, 12) + 1);
  if (year < std::numeric_limits<std::int32_t>::min() ||
      year > std::numeric_limits<std::int32_t>::max()) {
    throw invalid_query(kDurationOutOfRange);
  }
  const unsigned day =
      std::min<unsigned>(date.day, calendar::days_in_month(static_cast<std::int64_t>(year), month));
  return date_from_ymd(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                       static_cast<std::uint8_t>(day));
}

DateValue date_add_duration(const DateValue& date, const DurationValue& d) {
  const DateValue shifted = date_add_months(date, d.months);
  // Only whole days of the time part count, cut towards zero: 36 hours add one day, -23 hours
  // none.
  const __int128 whole_days = d.time_nanos / kNanosPerDay;
  if (!fits_i64(whole_days)) throw invalid_query(kDurationOutOfRange);
  std::int64_t days;
  if (__builtin_add_overflow(d.days, static_cast<std::int64_t>(whole_days), &days)) {
    throw invalid_query("date duration arithmetic overflow");
  }
  std::int64_t day;
  if (__builtin_add_overflow(date_to_epoch_days(shifted), days, &day))
    throw invalid_query(kDurationOutOfRange);
  return date_from_epoch_days(day);
}

DateValue date_sub_duration(const DateValue& date, const DurationValue& d) {
  return date_add_duration(date, negate_for_dates(d));
}

LocalTimeValue time_add_duration(const LocalTimeValue& time, const DurationValue& d) {
  __int128 total;
  if (__builtin_add_overflow(static_cast<__int128>(time_to_nanos_of_day(time)), d.time_nanos,
                             &total)) {
    throw invalid_query("time duration arithmetic overflow");
  }
  // Wraps around midnight in both directions: 01:00 minus two hours is -1 h and becomes 23:00.
  // Months and days of d are not read.
  return time_from_nanos_of_day(
      static_cast<std::uint64_t>(calendar::floor_mod128(total, kNanosPerDay)));
}

LocalTimeValue time_sub_duration(const LocalTimeValue& time, const DurationValue& d) {
  // Tested here and not through negate_for_dates, which would also refuse months or days that a
  // time of day does not use.
  if (d.time_nanos == calendar::kInt128Min) {
    throw invalid_query("duration arithmetic overflow");
  }
  return time_add_duration(time, DurationValue{0, 0, -d.time_nanos});
}

LocalDateTimeValue local_datetime_add_duration(const LocalDateTimeValue& dt,
                                               const DurationValue& d) {
  const DateValue shifted = date_add_months(dt.date, d.months);
  __int128 total;
  if (__builtin_add_overflow(static_cast<__int128>(time_to_nanos_of_day(dt.time)), d.time_nanos,
                             &total)) {
    throw invalid_query("datetime duration arithmetic overflow");
  }
  // Floored, not truncated, so that remainder lies within one day and is never negative: 01:00
  // minus two hours gives carry -1 and remainder 23 h.
  const __int128 carry = calendar::floor_div128(total, kNanosPerDay);
  const __int128 remainder = total - carry * kNanosPerDay;
  const __int128 day = static_cast<__int128>(date_to_epoch_days(shifted)) + d.days + carry;
  if (!fits_i64(day)) throw invalid_query(kDurationOutOfRange);
  return local_datetime_from_parts(date_from_epoch_days(static_cast<std::int64_t>(day)),
                                   time_from_nanos_of_day(static_cast<std::uint64_t>(remainder)));
}

LocalDateTimeValue local_datetime_sub_duration(const LocalDateTimeValue& dt,
                                               const DurationValue& d) {
  // Not an exact inverse of the addition, because of the clamping: 31 January 2023 plus one month,
  // minus one month, is 28 January.
  return local_datetime_add_duration(dt, negate_for_dates(d));
}

ZonedDateTimeValue zoned_datetime_add_duration(const ZonedDateTimeValue& z,
                                               const DurationValue& d) {
  check_fixed_offset(z);
  return ZonedDateTimeValue{local_datetime_add_duration(z.datetime, d), z.offset, std::nullopt};
}

ZonedDateTimeValue zoned_datetime_sub_duration(const ZonedDateTimeValue& z,
                                               const DurationValue& d) {
  check_fixed_offset(z);
  return ZonedDateTimeValue{local_datetime_sub_duration(z.datetime, d), z.offset, std::nullopt};
}

}  // namespace zarn::types
