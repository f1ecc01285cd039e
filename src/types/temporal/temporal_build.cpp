/*
 * Checks raw calendar and clock numbers, turns them into date, time, datetime and offset values,
 * and derives day numbers, ISO weeks, ordinals and quarters from dates. The epoch day is the
 * common currency: week, ordinal and quarter inputs become a day number, then a civil date, and
 * end in date_from_ymd, which holds the calendar check. Width checks run before validity checks,
 * so the reason thrown depends on how far out of range a number is.
 */
#include "types/temporal/temporal_build.h"

#include <limits>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"

namespace zarn::types {
namespace {

using calendar::kNanosPerDay;
using calendar::kNanosPerHour;
using calendar::kNanosPerMinute;
using calendar::kNanosPerSecond;

constexpr std::int32_t kMaxYear = 9999;

// Width checks shared by the date and datetime builders: inputs must fit the
// signed field types before the calendar itself is asked.
void check_date_widths(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  // Year 12000 fits the field, passes here and is refused by valid_date with the caller's own
  // reason; 40000 does not fit and gets this range message. Month 13 and month 200 differ in the
  // same way below.
  if (year < std::numeric_limits<std::int16_t>::min() ||
      year > std::numeric_limits<std::int16_t>::max()) {
    throw invalid_query("year must be in -9999..=9999");
  }
  if (month >= 128) throw invalid_query("month must be in 1..=12");
  if (day >= 128) throw invalid_query("day must be in 1..=31");
}

bool valid_date(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  // The month test must stay ahead of days_in_month, which is then asked only about months 1 to
  // 12. Year 0 is accepted.
  return year >= -kMaxYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= calendar::days_in_month(year, month);
}

void check_time_widths(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                       std::uint32_t nanosecond) {
  if (hour >= 128) throw invalid_query("hour must be in 0..=23");
  if (minute >= 128) throw invalid_query("minute must be in 0..=59");
  if (second >= 128) throw invalid_query("second must be in 0..=59");
  if (nanosecond >= (1u << 31)) throw invalid_query("nanos must be < 1_000_000_000");
}

bool valid_time(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                std::uint32_t nanosecond) {
  // Second 60 is refused, so a leap second cannot be represented.
  return hour <= 23 && minute <= 59 && second <= 59 && nanosecond <= 999'999'999;
}

DateValue make_date(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  // The narrowing loses nothing only because callers have run valid_date first, which limits the
  // year to four digits.
  return DateValue{static_cast<std::int16_t>(year), month, day};
}

// Day-number bounds of the years that fit a signed 32-bit integer.
const std::int64_t kFirstI32YearDay =
    calendar::days_from_civil(std::numeric_limits<std::int32_t>::min(), 1, 1);
const std::int64_t kLastI32YearDay =
    calendar::days_from_civil(std::numeric_limits<std::int32_t>::max(), 12, 31);

}  // namespace

DateValue date_from_ymd(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  check_date_widths(year, month, day);
  if (!valid_date(year, month, day)) throw invalid_query("invalid calendar date");
  return make_date(year, month, day);
}

DateValue date_from_optional_parts(std::int32_t year, std::optional<std::uint8_t> month,
                                   std::optional<std::uint8_t> day) {
  // A day given without a month counts in January: an absent month with day 15 gives 15 January.
  return date_from_ymd(year, month.value_or(1), day.value_or(1));
}

DateValue date_from_epoch_days(std::int64_t epoch_days) {
  // Keeps the 32-bit cast of the year below from wrapping round to a year that looks valid. Day
  // numbers inside these bounds can still lie beyond year 9999; date_from_ymd refuses those.
  if (epoch_days < kFirstI32YearDay || epoch_days > kLastI32YearDay) {
    throw invalid_query("year must be in -9999..=9999");
  }
  const calendar::Civil civil = calendar::civil_from_days(epoch_days);
  return date_from_ymd(static_cast<std::int32_t>(civil.year),
                       static_cast<std::uint8_t>(civil.month),
                       static_cast<std::uint8_t>(civil.day));
}

std::int64_t date_to_epoch_days(const DateValue& date) {
  return calendar::days_from_civil(date.year, date.month, date.day);
}

int iso_weekday(const DateValue& date) {
  // Day 0, 1970-01-01, was a Thursday: (0 + 3) mod 7 + 1 = 4. The floored remainder keeps earlier
  // days right: day -4 gives -1 mod 7 = 6, so 7, a Sunday.
  return static_cast<int>(calendar::floor_mod(date_to_epoch_days(date) + 3, 7)) + 1;
}

std::int64_t start_of_iso_week_one(std::int32_t week_year) {
  // 4 January always falls in ISO week 1, so stepping back to its Monday finds the start. In 2020
  // it was a Saturday (6), and five days back is 30 December 2019. The result is a plain day
  // number, so it may lie in the previous calendar year.
  const DateValue jan4 = date_from_ymd(week_year, 1, 4);
  return date_to_epoch_days(jan4) - (iso_weekday(jan4) - 1);
}

std::int32_t iso_week_year(const DateValue& date) {
  const std::int64_t day = date_to_epoch_days(date);
  // The first days of January can belong to the previous week-year and the last days of December
  // to the next: 2021-01-03 gives 2020, and 2019-12-30 gives 2020.
  if (day < start_of_iso_week_one(date.year)) return date.year - 1;
  if (day >= start_of_iso_week_one(date.year + 1)) return date.year + 1;
  return date.year;
}

int iso_week_number(const DateValue& date) {
  const std::int64_t day = date_to_epoch_days(date);
  // The week-year is chosen so that its start is not after the day, which keeps the difference
  // non-negative. 2021-01-03 is 370 days after 2019-12-30: 370 / 7 + 1 = week 53.
  return static_cast<int>((day - start_of_iso_week_one(iso_week_year(date))) / 7 + 1);
}

DateValue date_from_iso_week(std::int32_t week_year, std::uint8_t week,
                             std::optional<std::uint8_t> day_of_week) {
  if (week < 1 || week > 53) throw invalid_query("week must be in 1..=53");
  const std::uint8_t weekday = day_of_week.value_or(1);
  if (weekday < 1 || weekday > 7) throw invalid_query("dayOfWeek must be in 1..=7");
  const std::int64_t start = start_of_iso_week_one(week_year);
  const DateValue date = date_from_epoch_days(start + (week - 1) * 7 + (weekday - 1));
  // Not each week-year has a week 53. In 2021 it would start on 3 January 2022, which belongs to
  // week-year 2022, so the request is refused instead of rolling over.
  if (iso_week_year(date) != week_year) throw invalid_query("invalid ISO week date");
  return date;
}

int ordinal_day(const DateValue& date) {
  return static_cast<int>(date_to_epoch_days(date) - calendar::days_from_civil(date.year, 1, 1) +
                          1);
}

DateValue date_from_ordinal_day(std::int32_t year, std::uint16_t ordinal) {
  // Built before the ordinal is tested, so a bad year is reported ahead of a bad ordinal.
  const DateValue jan1 = date_from_ymd(year, 1, 1);
  const int days_in_year = calendar::is_leap_year(year) ? 366 : 365;
  if (ordinal < 1 || ordinal > days_in_year)
    throw invalid_query("ordinalDay must be valid for year");
  return date_from_epoch_days(date_to_epoch_days(jan1) + ordinal - 1);
}

int quarter_of(const DateValue& date) { return (date.month - 1) / 3 + 1; }

int day_of_quarter(const DateValue& date) {
  // Quarter 2 starts in month 3 * 2 - 2 = 4, so 15 May is day 30 + 15 = 45 of its quarter.
  const unsigned first_month = static_cast<unsigned>(3 * quarter_of(date) - 2);
  return static_cast<int>(date_to_epoch_days(date) -
                          calendar::days_from_civil(date.year, first_month, 1) + 1);
}

DateValue date_from_quarter(std::int32_t year, std::uint8_t quarter,
                            std::optional<std::uint16_t> day_of_quarter_arg) {
  if (quarter < 1 || quarter > 4) throw invalid_query("quarter must be in 1..=4");
  if (day_of_quarter_arg && *day_of_quarter_arg == 0) {
    throw invalid_query("dayOfQuarter must be positive");
  }
  const DateValue first = date_from_ymd(year, static_cast<std::uint8_t>(3 * quarter - 2), 1);
  const DateValue date =
      date_from_epoch_days(date_to_epoch_days(first) + day_of_quarter_arg.value_or(1) - 1);
  // The day has no upper check before this; a date that left the quarter shows it was too large.
  // Day 92 of quarter 2 lands on 1 July. The year must be compared too, since day 400 of quarter 1
  // lands in quarter 1 of the next year.
  if (date.year != year || quarter_of(date) != quarter) {
    throw invalid_query("dayOfQuarter must be valid for quarter");
  }
  return date;
}

LocalTimeValue time_from_hms_nanos(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                                   std::uint32_t nanosecond) {
  check_time_widths(hour, minute, second, nanosecond);
  if (!valid_time(hour, minute, second, nanosecond)) throw invalid_query("invalid wall clock time");
  return LocalTimeValue{hour, minute, second, nanosecond};
}

LocalTimeValue time_from_nanos_of_day(std::uint64_t nanos) {
  if (nanos >= static_cast<std::uint64_t>(kNanosPerDay)) {
    throw invalid_query("nanos since midnight must be in 0..<24h");
  }
  const std::uint64_t hour = nanos / kNanosPerHour;
  const std::uint64_t minute = nanos % kNanosPerHour / kNanosPerMinute;
  // Nanoseconds into the current minute. For 3,661,000,000,005 the hour and minute are both 1 and
  // the rest is 1,000,000,005: second 1, nanosecond 5.
  const std::uint64_t rest = nanos % kNanosPerMinute;
  return time_from_hms_nanos(static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                             static_cast<std::uint8_t>(rest / kNanosPerSecond),
                             static_cast<std::uint32_t>(rest % kNanosPerSecond));
}

std::uint64_t time_to_nanos_of_day(const LocalTimeValue& time) {
  // Inverse of time_from_nanos_of_day. Widening the hour first makes the whole product 64-bit; a
  // day in nanoseconds does not fit 32 bits.
  return ((static_cast<std::uint64_t>(time.hour) * 60 + time.minute) * 60 + time.second) *
             static_cast<std::uint64_t>(kNanosPerSecond) +
         time.nanosecond;
}

LocalDateTimeValue local_datetime_from_parts(std::int32_t year, std::uint8_t month,
                                             std::uint8_t day, std::uint8_t hour,
                                             std::uint8_t minute, std::uint8_t second,
                                             std::uint32_t nanosecond) {
  // Both width checks come first, so a date or time that fits its fields but is invalid shares the
  // single reason below.
  check_date_widths(year, month, day);
  check_time_widths(hour, minute, second, nanosecond);
  if (!valid_date(year, month, day) || !valid_time(hour, minute, second, nanosecond)) {
    throw invalid_query("invalid local datetime");
  }
  return LocalDateTimeValue{make_date(year, month, day),
                            LocalTimeValue{hour, minute, second, nanosecond}};
}

LocalDateTimeValue local_datetime_from_parts(const DateValue& date, const LocalTimeValue& time) {
  return local_datetime_from_parts(date.year, date.month, date.day, time.hour, time.minute,
                                   time.second, time.nanosecond);
}

UtcOffsetValue utc_offset_from_seconds(std::int32_t seconds_east) {
  if (seconds_east < -kMaxOffsetSeconds || seconds_east > kMaxOffsetSeconds) {
    throw invalid_query("offset out of range");
  }
  return UtcOffsetValue{seconds_east};
}

}  // namespace zarn::types
