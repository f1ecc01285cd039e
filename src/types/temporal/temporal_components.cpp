/*
 * Looks up named components of temporal values, builds UTC datetimes from epoch counts and
 * computes the current value of a kind. A lookup picks the kind, then tests names in turn; an
 * empty Component means the name is unknown, which lets a composite kind try its date part, then
 * its time part, then its own names. Both epoch builders end in utc_at, which checks the instant
 * range. The current value starts from such a UTC datetime, finds the zone's offset at that
 * instant and shifts the wall clock by it.
 */
#include "types/temporal/temporal_components.h"

#include <array>
#include <limits>
#include <string>

#include "base/engine_error.h"
#include "types/overload.h"
#include "types/temporal/calendar.h"
#include "types/temporal/temporal_build.h"
#include "types/temporal/temporal_instants.h"
#include "types/temporal/temporal_text.h"
#include "types/temporal/time_zones.h"

namespace zarn::types {
namespace {

using calendar::kNanosPerHour;
using calendar::kNanosPerMinute;
using calendar::kNanosPerSecond;

constexpr const char* kComponentOutOfRange = "duration field outside supported range";
using Component = std::optional<PropertyValue>;

PropertyValue integer(std::int64_t v) { return PropertyValue(v); }

// Results are computed in 128 bits because 64 bits hold only about 292 years of nanoseconds; a
// count that does not fit throws instead of wrapping.
PropertyValue checked_integer(__int128 v) {
  if (v < std::numeric_limits<std::int64_t>::min() ||
      v > std::numeric_limits<std::int64_t>::max()) {
    throw invalid_query(kComponentOutOfRange);
  }
  return PropertyValue(static_cast<std::int64_t>(v));
}

Component date_component(const DateValue& d, std::string_view name) {
  if (name == "year") return integer(d.year);
  if (name == "quarter") return integer(quarter_of(d));
  if (name == "month") return integer(d.month);
  // Week and weekYear can throw for dates near the ends of the year range, where the ISO helpers
  // need a neighbouring year.
  if (name == "week") return integer(iso_week_number(d));
  if (name == "weekYear") return integer(iso_week_year(d));
  if (name == "day") return integer(d.day);
  if (name == "ordinalDay") return integer(ordinal_day(d));
  if (name == "weekDay") return integer(iso_weekday(d));
  if (name == "dayOfQuarter") return integer(day_of_quarter(d));
  return std::nullopt;
}

Component time_component(const LocalTimeValue& t, std::string_view name) {
  if (name == "hour") return integer(t.hour);
  if (name == "minute") return integer(t.minute);
  if (name == "second") return integer(t.second);
  // Each of these three is the whole fraction of the second in its unit, not the digits left over
  // from the larger one: 123,456,789 gives 123, then 123,456, then 123,456,789.
  if (name == "millisecond") return integer(t.nanosecond / 1'000'000);
  if (name == "microsecond") return integer(t.nanosecond / 1'000);
  if (name == "nanosecond") return integer(t.nanosecond);
  return std::nullopt;
}

Component offset_component(const UtcOffsetValue& offset, std::string_view name) {
  if (name == "offset") return PropertyValue(format_utc_offset(offset));
  // Division truncates toward zero, so an offset of -5,430 seconds is -90 minutes.
  if (name == "offsetMinutes") return integer(offset.seconds_east / 60);
  if (name == "offsetSeconds") return integer(offset.seconds_east);
  return std::nullopt;
}

Component zoned_datetime_component(const ZonedDateTimeValue& z, std::string_view name) {
  if (Component c = date_component(z.datetime.date, name)) return c;
  if (Component c = time_component(z.datetime.time, name)) return c;
  if (name == "timezone")
    return PropertyValue(z.zone_id ? *z.zone_id : format_utc_offset(z.offset));
  if (Component c = offset_component(z.offset, name)) return c;
  // Worked out only once the date, time and offset names have failed to match, as just the two
  // epoch names use it.
  const EpochParts instant = zoned_datetime_instant_parts(z);
  if (name == "epochSeconds") {
    // Widened before multiplying, so the product cannot overflow. Epoch day -1 with 86,399 seconds
    // elapsed gives -86,400 + 86,399 = -1.
    return checked_integer(static_cast<__int128>(instant.epoch_day) * 86'400 +
                           instant.nanos_of_day / kNanosPerSecond);
  }
  if (name == "epochMillis") {
    return checked_integer(static_cast<__int128>(instant.epoch_day) * 86'400'000 +
                           instant.nanos_of_day / 1'000'000);
  }
  return std::nullopt;
}

Component duration_component(const DurationValue& d, std::string_view name) {
  // Months, days and time are independent parts: weeks come from days alone and hours from the
  // time part alone, with no carrying between them.
  const std::int64_t m = d.months, days = d.days;
  const __int128 n = d.time_nanos;
  // Time counts round down while month and day counts below truncate toward zero. A time of -1.5 s
  // has seconds -2 and millisecondsOfSecond 500, which add up again; -14 months has years -1 and
  // monthsOfYear -2.
  const auto floor_count = [&](__int128 unit) { return calendar::floor_div128(n, unit); };
  if (name == "years") return integer(m / 12);
  if (name == "quarters") return integer(m / 3);
  if (name == "months") return integer(m);
  if (name == "weeks") return integer(days / 7);
  if (name == "days") return integer(days);
  if (name == "hours") return checked_integer(floor_count(kNanosPerHour));
  if (name == "minutes") return checked_integer(floor_count(kNanosPerMinute));
  if (name == "seconds") return checked_integer(floor_count(kNanosPerSecond));
  if (name == "milliseconds") return checked_integer(floor_count(1'000'000));
  if (name == "microseconds") return checked_integer(floor_count(1'000));
  if (name == "nanoseconds") return checked_integer(n);
  if (name == "quartersOfYear") return integer(m % 12 / 3);
  if (name == "monthsOfQuarter") return integer(m % 3);
  if (name == "monthsOfYear") return integer(m % 12);
  if (name == "daysOfWeek") return integer(days % 7);
  // Counts whole units, then keeps the remainder within the larger unit: 3,725 s is 62 minutes, so
  // minutesOfHour is 2. The result lies between 0 and modulus - 1, so the cast needs no range
  // check.
  const auto of = [&](__int128 unit, __int128 modulus) {
    return integer(static_cast<std::int64_t>(calendar::floor_mod128(floor_count(unit), modulus)));
  };
  if (name == "minutesOfHour") return of(kNanosPerMinute, 60);
  if (name == "secondsOfMinute") return of(kNanosPerSecond, 60);
  if (name == "millisecondsOfSecond") return of(1'000'000, 1'000);
  if (name == "microsecondsOfSecond") return of(1'000, 1'000'000);
  if (name == "nanosecondsOfSecond") return of(1, kNanosPerSecond);
  return std::nullopt;
}

ZonedDateTimeValue utc_at(std::int64_t seconds, std::uint32_t nanos) {
  // Tested before wall_clock_at, so no date is computed for an instant outside the supported
  // range.
  if (seconds < kMinInstantSeconds || seconds > kMaxInstantSeconds) {
    throw invalid_query("epoch datetime out of range");
  }
  return ZonedDateTimeValue{wall_clock_at(seconds, nanos, 0), UtcOffsetValue{0}, std::nullopt};
}

// The offset of the clock's zone at an instant, and the zone's name.
struct ClockZone {
  std::int32_t offset = 0;
  std::optional<std::string> name;
};

ClockZone zone_at(std::optional<std::string_view> zone, std::int64_t epoch_seconds) {
  if (!zone) {
    ClockZone system{0, system_zone_name()};
    try {
      system.offset = zone_offset_at(*system.name, epoch_seconds);
    } catch (const EngineError&) {
      // A failed lookup leaves the offset at its initial 0, which matches the name UTC set here.
      system.name = "UTC";
    }
    return system;
  }
  // Offset text is tried first, and a parse failure only means the text may be a zone name, so the
  // exception is dropped. "+02:00" gives 7,200 seconds and no name.
  try {
    return ClockZone{parse_utc_offset(*zone).seconds_east, std::nullopt};
  } catch (const EngineError&) {
  }
  // The value carries the name returned by the zone database lookup, not the caller's text.
  ClockZone named{0, zone_database_name(*zone)};
  if (!named.name) throw invalid_query("invalid zone id");
  named.offset = zone_offset_at(*named.name, epoch_seconds);
  return named;
}

}  // namespace

std::optional<PropertyValue> temporal_component(const PropertyValue& value, std::string_view name) {
  // A Null value yields Null for any name, even an unknown one, whereas the generic last case
  // yields no component at all for non-temporal values.
  return std::visit(
      Overload{
          [](const std::monostate&) -> Component { return PropertyValue(); },
          [&](const DateValue& d) { return date_component(d, name); },
          [&](const LocalTimeValue& t) { return time_component(t, name); },
          [&](const ZonedTimeValue& t) -> Component {
            if (Component c = time_component(t.time, name)) return c;
            // A zoned time holds no zone name, so timezone and offset give the same text.
            if (name == "timezone") return PropertyValue(format_utc_offset(t.offset));
            return offset_component(t.offset, name);
          },
          [&](const LocalDateTimeValue& dt) -> Component {
            if (Component c = date_component(dt.date, name)) return c;
            return time_component(dt.time, name);
          },
          [&](const ZonedDateTimeValue& z) { return zoned_datetime_component(z, name); },
          [&](const DurationValue& d) { return duration_component(d, name); },
          [](const auto&) -> Component { return std::nullopt; },
      },
      value.data);
}

ZonedDateTimeValue utc_datetime_from_epoch(std::int64_t seconds, std::int32_t nanos) {
  // Nanoseconds of a full second or more are refused, not carried into the seconds; a caller that
  // accepts them must carry first.
  if (nanos < 0) throw invalid_query("nanoseconds out of range");
  if (nanos >= kNanosPerSecond) throw invalid_query("epoch datetime out of range");
  return utc_at(seconds, static_cast<std::uint32_t>(nanos));
}

ZonedDateTimeValue utc_datetime_from_epoch_millis(std::int64_t millis) {
  if (millis < kMinInstantSeconds * 1'000 || millis > kMaxInstantSeconds * 1'000) {
    throw invalid_query("epoch datetime out of range");
  }
  std::int64_t seconds = millis / 1'000;
  std::int64_t nanos = millis % 1'000 * 1'000'000;
  // Division truncates toward zero, so readings before 1970 can leave a negative remainder. For -1
  // ms, seconds 0 and nanos -1,000,000 become -1 and 999,000,000.
  if (nanos < 0) {
    seconds -= 1;
    nanos += kNanosPerSecond;
  }
  return utc_at(seconds, static_cast<std::uint32_t>(nanos));
}

PropertyValue current_temporal_value(CurrentKind kind, std::int64_t clock_millis,
                                     std::optional<std::string_view> zone) {
  ZonedDateTimeValue utc;
  try {
    utc = utc_datetime_from_epoch_millis(clock_millis);
  } catch (const EngineError&) {
    throw invalid_query("epoch datetime out of range");
  }
  const EpochParts instant = zoned_datetime_instant_parts(utc);
  const std::int64_t seconds =
      instant.epoch_day * calendar::kSecondsPerDay + instant.nanos_of_day / kNanosPerSecond;
  const auto nanos = static_cast<std::uint32_t>(instant.nanos_of_day % kNanosPerSecond);

  // The offset is looked up at the reading itself, so a zone with summer time gets the offset in
  // force at that moment.
  ClockZone clock_zone = zone_at(zone, seconds);
  const UtcOffsetValue offset = utc_offset_from_seconds(clock_zone.offset);
  const LocalDateTimeValue wall = wall_clock_at(seconds, nanos, offset.seconds_east);
  switch (kind) {
    case CurrentKind::Date: return PropertyValue(wall.date);
    case CurrentKind::LocalTime: return PropertyValue(wall.time);
    case CurrentKind::ZonedTime: return PropertyValue(ZonedTimeValue{wall.time, offset});
    case CurrentKind::LocalDateTime: return PropertyValue(wall);
    // Only a zoned datetime keeps the zone name, so it leaves the switch for the return below; the
    // other kinds drop the name.
    case CurrentKind::ZonedDateTime: break;
  }
  return PropertyValue(ZonedDateTimeValue{wall, offset, std::move(clock_zone.name)});
}

}  // namespace zarn::types
