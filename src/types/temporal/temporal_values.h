#pragma once
// The temporal members of the property value model. Values are built only
// through the validating constructors (temporal constructors); these structs
// only hold what passed them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zarn::types {

// Proleptic Gregorian date, year -9999..=9999.
struct DateValue {
  std::int16_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  friend bool operator==(const DateValue&, const DateValue&) = default;
};

struct LocalTimeValue {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;  // 0..=999,999,999
  friend bool operator==(const LocalTimeValue&, const LocalTimeValue&) = default;
};

// Seconds east of UTC, -93,599..=93,599 (up to 25:59:59 either way).
struct UtcOffsetValue {
  std::int32_t seconds_east = 0;
  friend bool operator==(const UtcOffsetValue&, const UtcOffsetValue&) = default;
};

// Wall-clock time at an offset.
struct ZonedTimeValue {
  LocalTimeValue time;
  UtcOffsetValue offset;
  friend bool operator==(const ZonedTimeValue&, const ZonedTimeValue&) = default;
};

struct LocalDateTimeValue {
  DateValue date;
  LocalTimeValue time;
  friend bool operator==(const LocalDateTimeValue&, const LocalDateTimeValue&) = default;
};

// Wall-clock datetime at its offset; the instant is datetime minus offset.
// zone_id names the time-zone database zone when the value belongs to one.
struct ZonedDateTimeValue {
  LocalDateTimeValue datetime;
  UtcOffsetValue offset;
  std::optional<std::string> zone_id;
  friend bool operator==(const ZonedDateTimeValue&, const ZonedDateTimeValue&) = default;
};

// The three parts are kept apart and never converted into one another.
struct DurationValue {
  std::int64_t months = 0;
  std::int64_t days = 0;
  __int128 time_nanos = 0;
  friend bool operator==(const DurationValue&, const DurationValue&) = default;
};

// One temporal value of any of the six kinds, for the operations that take or
// give several kinds.
using TemporalValue = std::variant<DateValue, LocalTimeValue, ZonedTimeValue, LocalDateTimeValue,
                                   ZonedDateTimeValue, DurationValue>;

}  // namespace zarn::types
