/*
 * Converts between wall-clock values with an offset and UTC instants held as a day number plus
 * nanoseconds of the day. Going to UTC subtracts the seconds east and coming back adds them, with
 * floor division carrying across midnight in both directions. Computing the parts does not check
 * the range; supported_instant_seconds does that as a separate step.
 */
#include "types/temporal/temporal_instants.h"

#include "base/engine_error.h"
#include "types/temporal/calendar.h"
#include "types/temporal/temporal_build.h"

namespace zarn::types {

using calendar::kNanosPerDay;
using calendar::kNanosPerSecond;
using calendar::kSecondsPerDay;

EpochParts local_datetime_epoch_parts(const LocalDateTimeValue& value) {
  return {date_to_epoch_days(value.date),
          static_cast<std::int64_t>(time_to_nanos_of_day(value.time))};
}

EpochParts zoned_datetime_instant_parts(const ZonedDateTimeValue& value) {
  const EpochParts local = local_datetime_epoch_parts(value.datetime);
  // 01:00 at +02:00 gives minus one hour here; the floor operations turn that into 23:00 on the
  // previous day.
  const std::int64_t nanos =
      local.nanos_of_day - static_cast<std::int64_t>(value.offset.seconds_east) * kNanosPerSecond;
  return {local.epoch_day + calendar::floor_div(nanos, kNanosPerDay),
          calendar::floor_mod(nanos, kNanosPerDay)};
}

std::int64_t supported_instant_seconds(const EpochParts& instant) {
  // The nanoseconds are never negative, so the division rounds down before 1970 too: half a second
  // before the epoch is day -1 plus 86,399 seconds, which is -1.
  const std::int64_t seconds =
      instant.epoch_day * kSecondsPerDay + instant.nanos_of_day / kNanosPerSecond;
  if (seconds < kMinInstantSeconds || seconds > kMaxInstantSeconds) {
    throw invalid_query("epoch datetime out of range");
  }
  return seconds;
}

// There is no date to carry into, so crossing midnight just wraps.
std::int64_t zoned_time_utc_nanos(const ZonedTimeValue& value) {
  const std::int64_t local = static_cast<std::int64_t>(time_to_nanos_of_day(value.time));
  return calendar::floor_mod(local - std::int64_t{value.offset.seconds_east} * kNanosPerSecond,
                             kNanosPerDay);
}

// Goes through UTC: 23:30 at offset zero shown at +01:00 is 00:30.
ZonedTimeValue zoned_time_at_offset(const ZonedTimeValue& value, UtcOffsetValue offset) {
  const std::int64_t shifted =
      zoned_time_utc_nanos(value) + std::int64_t{offset.seconds_east} * kNanosPerSecond;
  return ZonedTimeValue{time_from_nanos_of_day(
                            static_cast<std::uint64_t>(calendar::floor_mod(shifted, kNanosPerDay))),
                        offset};
}

LocalDateTimeValue wall_clock_at(std::int64_t epoch_seconds, std::uint32_t nanos,
                                 std::int32_t seconds_east) {
  // Offsets are whole seconds, so the nanoseconds pass through unchanged and must stay below one
  // second. Epoch second -1 at offset zero is day -1, second 86,399.
  const std::int64_t local = epoch_seconds + seconds_east;
  const std::int64_t day = calendar::floor_div(local, kSecondsPerDay);
  const std::int64_t second_of_day = calendar::floor_mod(local, kSecondsPerDay);
  return local_datetime_from_parts(
      date_from_epoch_days(day),
      time_from_nanos_of_day(static_cast<std::uint64_t>(second_of_day * kNanosPerSecond + nanos)));
}

}  // namespace zarn::types
