#pragma once
// Instants: day numbers and nanoseconds of the day of datetimes, the range of
// supported instants, and the wall clock of an instant at an offset.

#include <cstdint>

#include "types/temporal/temporal_values.h"

namespace zarn::types {

// Epoch seconds of -9999-01-02T01:59:59Z and 9999-12-30T22:00:00Z.
inline constexpr std::int64_t kMinInstantSeconds = -377'705'023'201;
inline constexpr std::int64_t kMaxInstantSeconds = 253'402'207'200;

struct EpochParts {
  std::int64_t epoch_day = 0;
  std::int64_t nanos_of_day = 0;  // 0..86,400,000,000,000
};

EpochParts local_datetime_epoch_parts(const LocalDateTimeValue& value);
// The instant of the value in UTC.
EpochParts zoned_datetime_instant_parts(const ZonedDateTimeValue& value);

// Epoch seconds of the instant, checked against the supported range
// ("epoch datetime out of range").
std::int64_t supported_instant_seconds(const EpochParts& instant);

// A zoned time's time of day in UTC, in 0..86,400,000,000,000 nanoseconds.
std::int64_t zoned_time_utc_nanos(const ZonedTimeValue& value);
// The same time of day shown at another offset (wrapping around midnight).
ZonedTimeValue zoned_time_at_offset(const ZonedTimeValue& value, UtcOffsetValue offset);

// The wall-clock datetime of an instant at an offset of seconds east.
LocalDateTimeValue wall_clock_at(std::int64_t epoch_seconds, std::uint32_t nanos,
                                 std::int32_t seconds_east);

}  // namespace zarn::types
