#pragma once
// Adding durations to, and subtracting them from, dates, times and datetimes.
// Months apply first (clamped to the month's end), then days, then the time
// part; failures throw an invalid-query EngineError whose message() is the bare reason.

#include <cstdint>

#include "types/temporal/temporal_values.h"

namespace zarn::types {

DateValue date_add_months(const DateValue& date, std::int64_t months);

// Only whole days of the time part count for a date.
DateValue date_add_duration(const DateValue& date, const DurationValue& d);
DateValue date_sub_duration(const DateValue& date, const DurationValue& d);
// Only the time part counts; times wrap around midnight.
LocalTimeValue time_add_duration(const LocalTimeValue& time, const DurationValue& d);
LocalTimeValue time_sub_duration(const LocalTimeValue& time, const DurationValue& d);
LocalDateTimeValue local_datetime_add_duration(const LocalDateTimeValue& dt,
                                               const DurationValue& d);
LocalDateTimeValue local_datetime_sub_duration(const LocalDateTimeValue& dt,
                                               const DurationValue& d);
// Only values at a fixed offset: a named zone is refused.
ZonedDateTimeValue zoned_datetime_add_duration(const ZonedDateTimeValue& z, const DurationValue& d);
ZonedDateTimeValue zoned_datetime_sub_duration(const ZonedDateTimeValue& z, const DurationValue& d);

}  // namespace zarn::types
