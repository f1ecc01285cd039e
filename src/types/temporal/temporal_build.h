#pragma once
// The validating constructors of the temporal values and the quantities
// derived from a valid date or time. Every temporal value is built through
// these; a failure throws an invalid-query EngineError with one fixed reason.

#include <cstdint>
#include <optional>

#include "types/temporal/temporal_values.h"

namespace zarn::types {

inline constexpr std::int32_t kMaxOffsetSeconds = 93'599;  // 25:59:59

DateValue date_from_ymd(std::int32_t year, std::uint8_t month, std::uint8_t day);
// An absent month or day is 1.
DateValue date_from_optional_parts(std::int32_t year, std::optional<std::uint8_t> month,
                                   std::optional<std::uint8_t> day);
DateValue date_from_epoch_days(std::int64_t epoch_days);
// An absent day of week is 1 (Monday).
DateValue date_from_iso_week(std::int32_t week_year, std::uint8_t week,
                             std::optional<std::uint8_t> day_of_week);
DateValue date_from_ordinal_day(std::int32_t year, std::uint16_t ordinal);
// An absent day of quarter is 1.
DateValue date_from_quarter(std::int32_t year, std::uint8_t quarter,
                            std::optional<std::uint16_t> day_of_quarter);

LocalTimeValue time_from_hms_nanos(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                                   std::uint32_t nanosecond);
LocalTimeValue time_from_nanos_of_day(std::uint64_t nanos);

LocalDateTimeValue local_datetime_from_parts(std::int32_t year, std::uint8_t month,
                                             std::uint8_t day, std::uint8_t hour,
                                             std::uint8_t minute, std::uint8_t second,
                                             std::uint32_t nanosecond);
LocalDateTimeValue local_datetime_from_parts(const DateValue& date, const LocalTimeValue& time);

UtcOffsetValue utc_offset_from_seconds(std::int32_t seconds_east);

// Days since 1970-01-01 (negative before).
std::int64_t date_to_epoch_days(const DateValue& date);
// Monday 1 ... Sunday 7.
int iso_weekday(const DateValue& date);
// Epoch day of the Monday that starts ISO week 1 of the week-year.
std::int64_t start_of_iso_week_one(std::int32_t week_year);
// These two build week 1 of a neighbouring year and pass on its failure
// ("invalid calendar date" at the ends of the year range).
std::int32_t iso_week_year(const DateValue& date);
int iso_week_number(const DateValue& date);
int ordinal_day(const DateValue& date);
int day_of_quarter(const DateValue& date);
int quarter_of(const DateValue& date);
std::uint64_t time_to_nanos_of_day(const LocalTimeValue& time);

}  // namespace zarn::types
