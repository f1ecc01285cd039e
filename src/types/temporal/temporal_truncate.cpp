/*
 * Rounds temporal values down to a unit and then lays the fields of a map over the result.
 * truncate_temporal picks the path by the wanted kind: it splits the input into local part and
 * zone, truncates the local part, applies the fields and, for zoned kinds, attaches a zone from
 * the map or else from the input. The fields must come after the rounding, which would otherwise
 * wipe them out. All rounding is done on local date and time, not on the UTC instant.
 */
#include "types/temporal/temporal_truncate.h"

#include <fmt/format.h>

#include "base/engine_error.h"
#include "types/overload.h"
#include "types/temporal/calendar.h"
#include "types/temporal/temporal_build.h"
#include "types/temporal/time_zones.h"

namespace zarn::types {
namespace {

// Depends on the order of TruncateUnit, where the date units come first and Day is the last of
// them.
bool is_date_unit(TruncateUnit unit) { return unit <= TruncateUnit::Day; }

// The first day of a year reached by rounding down; the year may leave the
// supported range (the millennium of -9999 is -10000).
DateValue year_start(std::int64_t year) {
  if (year < -9999 || year > 9999) throw invalid_query("year must be in -9999..=9999");
  return date_from_ymd(static_cast<std::int32_t>(year), 1, 1);
}

// Keeps the offset beside the zone id because a time result can use only the offset, while a
// datetime result needs the id.
ZoneInfo zone_info_of(const ZonedDateTimeValue& z) {
  if (z.zone_id) return NamedZone{*z.zone_id, z.offset};
  return z.offset;
}

}  // namespace

DateValue truncate_date_unit(TruncateUnit unit, const DateValue& date) {
  const std::int64_t y = date.year;
  switch (unit) {
    // floor_div rounds towards the past for negative years too: the decade of -5 is -1 * 10 = -10.
    // Plain division would give 0, a later year.
    case TruncateUnit::Millennium: return year_start(calendar::floor_div(y, 1000) * 1000);
    case TruncateUnit::Century: return year_start(calendar::floor_div(y, 100) * 100);
    case TruncateUnit::Decade: return year_start(calendar::floor_div(y, 10) * 10);
    case TruncateUnit::Year: return year_start(y);
    case TruncateUnit::WeekYear:
      // Uses the ISO week year, which can differ from the calendar year: 2021-01-01 lies in week
      // year 2020, so the result is 2019-12-30, the Monday of its week 1.
      return date_from_epoch_days(start_of_iso_week_one(iso_week_year(date)));
    case TruncateUnit::Quarter:
      // Steps back to month 1, 4, 7 or 10: for August, 8 - 7 % 3 = 7.
      return date_from_ymd(date.year, static_cast<std::uint8_t>(date.month - (date.month - 1) % 3),
                           1);
    case TruncateUnit::Month: return date_from_ymd(date.year, date.month, 1);
    case TruncateUnit::Week:
      // Monday is weekday 1 and moves by 0 days, Sunday is 7 and moves back by 6.
      return date_from_epoch_days(date_to_epoch_days(date) - (iso_weekday(date) - 1));
    case TruncateUnit::Day: return date;
    default: throw invalid_query("date.truncate() unit must be a date unit");
  }
}

LocalTimeValue truncate_time_unit(TruncateUnit unit, const LocalTimeValue& time) {
  const std::uint32_t n = time.nanosecond;
  switch (unit) {
    // Day is the one date unit accepted for a time, and it gives midnight.
    case TruncateUnit::Day: return LocalTimeValue{};
    case TruncateUnit::Hour: return time_from_hms_nanos(time.hour, 0, 0, 0);
    case TruncateUnit::Minute: return time_from_hms_nanos(time.hour, time.minute, 0, 0);
    case TruncateUnit::Second: return time_from_hms_nanos(time.hour, time.minute, time.second, 0);
    case TruncateUnit::Millisecond:
      // Drops the digits below the unit: 123456789 becomes 123000000 here and 123456000 for
      // microseconds.
      return time_from_hms_nanos(time.hour, time.minute, time.second, n - n % 1'000'000);
    case TruncateUnit::Microsecond:
      return time_from_hms_nanos(time.hour, time.minute, time.second, n - n % 1'000);
    default: throw invalid_query("time truncate unit must be day or a time unit");
  }
}

DateValue truncate_week_day(const DateValue& date, const TemporalFieldMap& fields) {
  const std::optional<std::uint8_t> weekday = map_u8(fields, "dayOfWeek");
  if (!weekday) return date_from_map_fields(fields, date);
  // "dayOfWeek" picks a day in the ISO week of the truncated date: 2020-03-02 with day 3 gives
  // 2020-03-04. The week year must go with the week number, since 2019-12-30 is in week 1 of 2020.
  // The result is then the base for the map's fields.
  const DateValue day = date_from_iso_week(
      iso_week_year(date), static_cast<std::uint8_t>(iso_week_number(date)), *weekday);
  return date_from_map_fields(fields, day);
}

LocalTimeValue time_fields_over_base(const LocalTimeValue& time, const TemporalFieldMap& fields) {
  // `false` means the hour is not required, so a map may set the minute alone over the base.
  return time_from_map_fields(fields, false, time);
}

LocalDateTimeValue temporal_truncate(TruncateUnit unit, const LocalDateTimeValue& value,
                                     const TemporalFieldMap& fields) {
  DateValue date = value.date;
  // Stays at midnight for a date unit; a time unit fills it in and leaves the date alone.
  // 2020-03-04T10:20 truncated to the month is 2020-03-01T00:00.
  LocalTimeValue time;
  if (is_date_unit(unit)) {
    date = truncate_date_unit(unit, value.date);
  } else {
    time = truncate_time_unit(unit, value.time);
  }
  date = truncate_week_day(date, fields);
  time = time_fields_over_base(time, fields);
  return local_datetime_from_parts(date, time);
}

// Splits the input into clock time and zone. A plain date is refused because it has no time to
// truncate.
TimeTruncateInput check_time_truncate_input(const PropertyValue& value) {
  if (const auto* v = std::get_if<LocalTimeValue>(&value.data)) return {*v, {}};
  if (const auto* v = std::get_if<ZonedTimeValue>(&value.data)) return {v->time, v->offset};
  if (const auto* v = std::get_if<LocalDateTimeValue>(&value.data)) return {v->time, {}};
  if (const auto* v = std::get_if<ZonedDateTimeValue>(&value.data))
    return {v->datetime.time, zone_info_of(*v)};
  throw invalid_query("time truncate input must be a time, localtime, localdatetime, or datetime");
}

DateTimeTruncateInput check_datetime_truncate_input(const PropertyValue& value) {
  // A date is taken as midnight with no zone.
  if (const auto* v = std::get_if<DateValue>(&value.data)) return {LocalDateTimeValue{*v, {}}, {}};
  if (const auto* v = std::get_if<LocalDateTimeValue>(&value.data)) return {*v, {}};
  if (const auto* v = std::get_if<ZonedDateTimeValue>(&value.data))
    return {v->datetime, zone_info_of(*v)};
  throw invalid_query("datetime truncate input must be a date, localdatetime, or datetime");
}

PropertyValue truncate_temporal(TemporalKind kind, TruncateUnit unit, const PropertyValue& input,
                                const TemporalFieldMap& fields) {
  switch (kind) {
    case TemporalKind::Date: {
      DateValue date;
      if (const auto* v = std::get_if<DateValue>(&input.data)) {
        date = *v;
      } else if (const auto* dt = std::get_if<LocalDateTimeValue>(&input.data)) {
        date = dt->date;
      } else if (const auto* z = std::get_if<ZonedDateTimeValue>(&input.data)) {
        // Takes the local date as written, without converting to UTC, and drops the zone.
        date = z->datetime.date;
      } else {
        throw invalid_query("date.truncate() input must be a date, localdatetime, or datetime");
      }
      return PropertyValue(truncate_week_day(truncate_date_unit(unit, date), fields));
    }
    case TemporalKind::LocalTime:
    case TemporalKind::Time: {
      const TimeTruncateInput in = check_time_truncate_input(input);
      const LocalTimeValue time = time_fields_over_base(truncate_time_unit(unit, in.time), fields);
      // A local time returns before the "timezone" entry is looked up.
      if (kind == TemporalKind::LocalTime) return PropertyValue(time);
      // The map's offset replaces the input's without moving the clock: 10:00+01:00 with '+02:00'
      // becomes 10:00+02:00.
      if (const std::optional<UtcOffsetValue> offset = map_timezone_offset(fields)) {
        return PropertyValue(ZonedTimeValue{time, *offset});
      }
      // Without an offset in the map, the input's own is kept. An input with no zone counts as
      // UTC, and a named zone gives the offset it had at the input's time, as a ZonedTimeValue
      // holds no zone id.
      const UtcOffsetValue own =
          std::visit(Overload{[](const std::monostate&) { return UtcOffsetValue{0}; },
                              [](const UtcOffsetValue& o) { return o; },
                              [](const NamedZone& z) { return z.offset; }},
                     in.zone);
      return PropertyValue(ZonedTimeValue{time, own});
    }
    case TemporalKind::LocalDateTime:
    case TemporalKind::DateTime: {
      const DateTimeTruncateInput in = check_datetime_truncate_input(input);
      const LocalDateTimeValue local = temporal_truncate(unit, in.datetime, fields);
      if (kind == TemporalKind::LocalDateTime) return PropertyValue(local);
      if (const std::optional<TimezoneEntry> entry = map_timezone_string(fields)) {
        if (const auto* offset = std::get_if<UtcOffsetValue>(&*entry)) {
          return PropertyValue(ZonedDateTimeValue{local, *offset, std::nullopt});
        }
        // A zone name from the map takes precedence over the input's zone, and the offset is
        // worked out for the truncated local time.
        return PropertyValue(resolve_zone_local_datetime(local, std::get<std::string>(*entry)));
      }
      return std::visit(
          Overload{
              [&](const std::monostate&) {
                return PropertyValue(ZonedDateTimeValue{local, UtcOffsetValue{0}, std::nullopt});
              },
              [&](const UtcOffsetValue& o) {
                return PropertyValue(ZonedDateTimeValue{local, o, std::nullopt});
              },
              [&](const NamedZone& z) {
                // The old offset cannot be reused, as truncation may cross a clock change: in
                // Europe/Paris a July datetime has +02:00, but truncated to the year it falls on 1
                // January with +01:00.
                return PropertyValue(resolve_zone_local_datetime(local, z.zone_id));
              }},
          in.zone);
    }
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis:
    case TemporalKind::Duration: break;
  }
  // Reached by the three kinds that break out of the switch, giving for example
  // "duration.truncate() is not a temporal truncate function".
  throw invalid_query(
      fmt::format("{}.truncate() is not a temporal truncate function", temporal_kind_name(kind)));
}

}  // namespace zarn::types
