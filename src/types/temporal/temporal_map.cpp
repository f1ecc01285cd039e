/*
 * Builds temporal values from the fields of a constructor map. temporal_from_map chooses a path by
 * kind, and typed lookups read the fields: a missing key gives nothing, a wrong type throws. Base
 * values under "date", "time" and "datetime" supply defaults that explicit fields override, and
 * the merged parts go to the build functions. For zoned kinds a base may bring its own zone; the
 * fields are then placed in that zone first and moved to "timezone" afterwards, whereas without
 * one "timezone" simply states where the local fields apply.
 */
#include "types/temporal/temporal_map.h"

#include <fmt/format.h>

#include <limits>

#include "base/engine_error.h"
#include "types/overload.h"
#include "types/temporal/duration.h"
#include "types/temporal/temporal_build.h"
#include "types/temporal/temporal_instants.h"
#include "types/temporal/temporal_text.h"
#include "types/temporal/time_zones.h"

namespace zarn::types {
namespace {

// The result points into the map and is valid only while the map is unchanged. A field holding
// null is still found, so null differs from a missing key.
const TemporalFieldValue* map_lookup(const TemporalFieldMap& fields, std::string_view key) {
  for (const auto& [name, value] : fields) {
    if (name == key) return &value;
  }
  return nullptr;
}

// Tests presence alone: {week: null} selects the week path and then fails there with "must be an
// integer".
bool has_key(const TemporalFieldMap& fields, std::string_view key) {
  return map_lookup(fields, key) != nullptr;
}

// Being noreturn lets the lookup functions end with this call instead of a return value.
[[noreturn]] void field_error(std::string_view key, std::string_view what) {
  throw invalid_query(fmt::format("temporal constructor field '{}' {}", key, what));
}

// Accepts integers and floats, unlike map_integer, because duration fields may be fractional.
std::optional<double> map_number(const TemporalFieldMap& fields, std::string_view key) {
  const TemporalFieldValue* value = map_lookup(fields, key);
  if (!value) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(value)) return static_cast<double>(*i);
  if (const auto* f = std::get_if<double>(value)) return *f;
  field_error(key, "must be numeric");
}

// A float is rejected even when it is whole: 3.0 is an error, not 3.
std::optional<std::int64_t> map_integer(const TemporalFieldMap& fields, std::string_view key) {
  const TemporalFieldValue* value = map_lookup(fields, key);
  if (!value) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(value)) return *i;
  field_error(key, "must be an integer");
}

// An integer field within [min, max], else the range message naming `type`.
template <class T>
std::optional<T> map_ranged(const TemporalFieldMap& fields, std::string_view key,
                            const char* type) {
  const std::optional<std::int64_t> value = map_integer(fields, key);
  if (!value) return std::nullopt;
  // The comparison is made on the 64-bit value before narrowing; otherwise 256 would wrap to 0 as
  // a u8. Negative values fail here for the unsigned types.
  if (*value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) {
    field_error(key, fmt::format("is outside {} range", type));
  }
  return static_cast<T>(*value);
}

std::optional<std::int32_t> map_year(const TemporalFieldMap& fields) {
  return map_ranged<std::int32_t>(fields, "year", "i32");
}
// Needed for day counts that do not fit in a u8, such as ordinal day 366.
std::optional<std::uint16_t> map_u16(const TemporalFieldMap& fields, std::string_view key) {
  return map_ranged<std::uint16_t>(fields, key, "u16");
}
// Wide enough for a whole fraction given as nanoseconds, up to 999,999,999.
std::optional<std::uint32_t> map_u32(const TemporalFieldMap& fields, std::string_view key) {
  return map_ranged<std::uint32_t>(fields, key, "u32");
}

// A zoned datetime contributes its local date, not the date of its instant in UTC.
std::optional<DateValue> map_base_date(const TemporalFieldMap& fields) {
  const TemporalFieldValue* value = map_lookup(fields, "date");
  if (!value) return std::nullopt;
  if (const auto* d = std::get_if<DateValue>(value)) return *d;
  if (const auto* dt = std::get_if<LocalDateTimeValue>(value)) return dt->date;
  if (const auto* z = std::get_if<ZonedDateTimeValue>(value)) return z->datetime.date;
  field_error("date", "must be a date or datetime");
}

// Keeps the current offset beside the zone name, so zone_offset can answer without resolving the
// zone again.
ZoneInfo zone_of(const ZonedDateTimeValue& z) {
  if (z.zone_id) return NamedZone{*z.zone_id, z.offset};
  return z.offset;
}

struct BaseTime {
  LocalTimeValue time;
  // Holds std::monostate when the base was a local value, which later code reads as "no zone
  // known".
  ZoneInfo zone;
};

std::optional<BaseTime> map_base_time(const TemporalFieldMap& fields) {
  const TemporalFieldValue* value = map_lookup(fields, "time");
  if (!value) return std::nullopt;
  if (const auto* t = std::get_if<LocalTimeValue>(value)) return BaseTime{*t, {}};
  if (const auto* t = std::get_if<ZonedTimeValue>(value)) return BaseTime{t->time, t->offset};
  if (const auto* dt = std::get_if<LocalDateTimeValue>(value)) return BaseTime{dt->time, {}};
  if (const auto* z = std::get_if<ZonedDateTimeValue>(value))
    return BaseTime{z->datetime.time, zone_of(*z)};
  field_error("time", "must be a time or datetime");
}

struct BaseDateTime {
  LocalDateTimeValue datetime;
  ZoneInfo zone;
};

// A plain date is not accepted under this key; it belongs under "date".
std::optional<BaseDateTime> map_base_datetime(const TemporalFieldMap& fields) {
  const TemporalFieldValue* value = map_lookup(fields, "datetime");
  if (!value) return std::nullopt;
  if (const auto* dt = std::get_if<LocalDateTimeValue>(value)) return BaseDateTime{*dt, {}};
  if (const auto* z = std::get_if<ZonedDateTimeValue>(value))
    return BaseDateTime{z->datetime, zone_of(*z)};
  field_error("datetime", "must be a localdatetime or datetime");
}

// Returns a pointer into the map, or null when the field is missing; a value that is not a string,
// null included, throws.
const std::string* timezone_text(const TemporalFieldMap& fields) {
  const TemporalFieldValue* value = map_lookup(fields, "timezone");
  if (!value) return nullptr;
  if (const auto* s = std::get_if<std::string>(value)) return s;
  field_error("timezone", "must be a string");
}

// An explicit year wins over the base's year; the error arises only when neither exists.
std::int32_t required_year(const TemporalFieldMap& fields, const std::optional<DateValue>& base) {
  if (const std::optional<std::int32_t> year = map_year(fields)) return *year;
  if (base) return base->year;
  throw invalid_query("temporal constructor missing required field 'year'");
}

std::optional<std::int32_t> zone_offset(const ZoneInfo& zone) {
  return std::visit(
      Overload{
          [](const std::monostate&) -> std::optional<std::int32_t> { return std::nullopt; },
          [](const UtcOffsetValue& o) -> std::optional<std::int32_t> { return o.seconds_east; },
          [](const NamedZone& z) -> std::optional<std::int32_t> { return z.offset.seconds_east; }},
      zone);
}

// Explicit fields are applied to the base's local time before any shift. With base 12:00+01:00,
// hour 10 and timezone "+03:00", the time is first 10:00+01:00 and then 12:00+03:00.
ZonedTimeValue time_with_zone(const TemporalFieldMap& fields) {
  const std::optional<BaseTime> base = map_base_time(fields);
  const LocalTimeValue time =
      time_from_map_fields(fields, true, base ? std::optional(base->time) : std::nullopt);
  const std::optional<UtcOffsetValue> timezone = map_timezone_offset(fields);
  const std::optional<std::int32_t> base_offset = base ? zone_offset(base->zone) : std::nullopt;
  // Without a base offset the timezone only labels the time: 12:00 with "+03:00" stays 12:00, and
  // a missing timezone means offset zero.
  if (!base_offset) return ZonedTimeValue{time, timezone.value_or(UtcOffsetValue{0})};
  if (!timezone) return ZonedTimeValue{time, utc_offset_from_seconds(*base_offset)};
  return zoned_time_at_offset(ZonedTimeValue{time, utc_offset_from_seconds(*base_offset)},
                              *timezone);
}

// Reads the date and time parts of a local or zoned datetime map, with the
// zone information of its bases.
struct MapDateTime {
  LocalDateTimeValue local;
  ZoneInfo zone;
};

// Merges the bases by precedence: a "time" base overrides the time of a "datetime" base, and
// date_from_map_fields lets a "date" field do the same for the date.
MapDateTime local_datetime_fields(const TemporalFieldMap& fields) {
  const std::optional<BaseDateTime> base_datetime = map_base_datetime(fields);
  const std::optional<BaseTime> base_time = map_base_time(fields);
  const DateValue date = date_from_map_fields(
      fields, base_datetime ? std::optional(base_datetime->datetime.date) : std::nullopt);
  std::optional<LocalTimeValue> time_base;
  if (base_time) {
    time_base = base_time->time;
  } else if (base_datetime) {
    time_base = base_datetime->datetime.time;
  }
  // The hour is optional here, so a map with date fields alone gives midnight.
  const LocalTimeValue time = time_from_map_fields(fields, false, time_base);
  ZoneInfo zone;
  // A local time base has no zone and must not hide the one of the datetime base. Combining a
  // localtime with a zoned datetime therefore takes the time from the first and the zone from the
  // second.
  if (base_time && !std::holds_alternative<std::monostate>(base_time->zone)) {
    zone = base_time->zone;
  } else if (base_datetime) {
    zone = base_datetime->zone;
  }
  return {local_datetime_from_parts(date, time), std::move(zone)};
}

ZonedDateTimeValue at_fixed_offset(const LocalDateTimeValue& local, UtcOffsetValue offset) {
  return ZonedDateTimeValue{local, offset, std::nullopt};
}

ZonedDateTimeValue zoned_datetime_from_fields(const TemporalFieldMap& fields) {
  const MapDateTime parts = local_datetime_fields(fields);
  const std::optional<TimezoneEntry> timezone = map_timezone_string(fields);
  const auto place = [&](const ZoneInfo& zone) {
    return std::visit(
        Overload{
            [&](const std::monostate&) { return at_fixed_offset(parts.local, UtcOffsetValue{0}); },
            [&](const UtcOffsetValue& o) { return at_fixed_offset(parts.local, o); },
            [&](const NamedZone& z) {
              // The zone is resolved again for the merged local datetime instead of reusing the
              // base's offset: changing the month from July to January can cross a daylight-saving
              // change.
              return resolve_zone_local_datetime(parts.local, z.zone_id);
            }},
        zone);
  };
  // With no zone from a base, the timezone says where the local fields apply, so the clock reading
  // is not shifted from another offset.
  if (std::holds_alternative<std::monostate>(parts.zone)) {
    if (!timezone) return at_fixed_offset(parts.local, UtcOffsetValue{0});
    if (const auto* offset = std::get_if<UtcOffsetValue>(&*timezone))
      return at_fixed_offset(parts.local, *offset);
    return resolve_zone_local_datetime(parts.local, std::get<std::string>(*timezone));
  }
  // The base's zone fixes the value first, and the timezone is applied to that placed value.
  // Applying it directly to the local fields would ignore the offset they were read in.
  const ZonedDateTimeValue placed = place(parts.zone);
  if (!timezone) return placed;
  if (const auto* offset = std::get_if<UtcOffsetValue>(&*timezone)) {
    return zoned_datetime_with_offset(placed, *offset);
  }
  return zoned_datetime_in_zone(placed, std::get<std::string>(*timezone));
}

// Missing units count as zero, so an empty map passes zeros throughout. The values stay doubles
// until duration_from_float_fields, which receives fractions such as 1.5 days intact.
DurationValue duration_from_map(const TemporalFieldMap& fields) {
  const auto n = [&](std::string_view key) { return map_number(fields, key).value_or(0.0); };
  DurationFields<double> f;
  f.years = n("years");
  f.months = n("months");
  f.weeks = n("weeks");
  f.days = n("days");
  f.hours = n("hours");
  f.minutes = n("minutes");
  f.seconds = n("seconds");
  f.milliseconds = n("milliseconds");
  f.microseconds = n("microseconds");
  f.nanoseconds = n("nanoseconds");
  return duration_from_float_fields(f);
}

}  // namespace

// Types without their own case, such as durations, become OtherFieldValue instead of failing here.
// An error arises only if a constructor reads that field, and it can then name the key.
TemporalFieldValue field_value_from_property(const PropertyValue& value) {
  return std::visit(
      Overload{[](const std::monostate&) -> TemporalFieldValue { return std::monostate{}; },
               [](std::int64_t i) -> TemporalFieldValue { return i; },
               [](double f) -> TemporalFieldValue { return f; },
               [](const std::string& s) -> TemporalFieldValue { return s; },
               [](const DateValue& v) -> TemporalFieldValue { return v; },
               [](const LocalTimeValue& v) -> TemporalFieldValue { return v; },
               [](const ZonedTimeValue& v) -> TemporalFieldValue { return v; },
               [](const LocalDateTimeValue& v) -> TemporalFieldValue { return v; },
               [](const ZonedDateTimeValue& v) -> TemporalFieldValue { return v; },
               [](const auto&) -> TemporalFieldValue { return OtherFieldValue{}; }},
      value.data);
}

std::optional<std::uint8_t> map_u8(const TemporalFieldMap& fields, std::string_view key) {
  return map_ranged<std::uint8_t>(fields, key, "u8");
}

// Accepts offsets only: a parse failure reaches the caller, whereas map_timezone_string falls back
// to a zone name.
std::optional<UtcOffsetValue> map_timezone_offset(const TemporalFieldMap& fields) {
  const std::string* text = timezone_text(fields);
  if (!text) return std::nullopt;
  return parse_utc_offset(*text);
}

std::optional<TimezoneEntry> map_timezone_string(const TemporalFieldMap& fields) {
  const std::string* text = timezone_text(fields);
  if (!text) return std::nullopt;
  try {
    return TimezoneEntry(parse_utc_offset(*text));
  } catch (const EngineError&) {
    // Text that is not an offset is passed on as a zone name; whether such a zone exists is not
    // checked here.
    return TimezoneEntry(*text);
  }
}

// The first key present among "week", "ordinalDay" and "quarter" decides the calendar form, with
// year, month and day as the fallback. Fields of the other forms are ignored: a month beside a
// week has no effect.
DateValue date_from_map_fields(const TemporalFieldMap& fields, std::optional<DateValue> base) {
  // An explicit "date" field replaces the base passed in, which comes from a "datetime" field.
  if (const std::optional<DateValue> date = map_base_date(fields)) base = date;
  if (has_key(fields, "week")) {
    // The dereference relies on has_key: for a present key map_u8 either returns a value or
    // throws.
    const std::uint8_t week = *map_u8(fields, "week");
    std::int32_t week_year;
    if (const std::optional<std::int32_t> year = map_year(fields)) {
      week_year = *year;
    } else if (base) {
      // The ISO week year can differ from the calendar year: 2021-01-01 lies in week 53 of 2020,
      // so with that base and week 10 the result is in week 10 of 2020.
      week_year = iso_week_year(*base);
    } else {
      throw invalid_query("temporal constructor missing required field 'year'");
    }
    std::optional<std::uint8_t> weekday = map_u8(fields, "dayOfWeek");
    // Keeps the base's weekday, so changing the week alone moves a Friday to another Friday.
    if (!weekday && base) weekday = static_cast<std::uint8_t>(iso_weekday(*base));
    return date_from_iso_week(week_year, week, weekday);
  }
  if (has_key(fields, "ordinalDay")) {
    const std::uint16_t ordinal = *map_u16(fields, "ordinalDay");
    return date_from_ordinal_day(required_year(fields, base), ordinal);
  }
  if (has_key(fields, "quarter")) {
    const std::uint8_t quarter = *map_u8(fields, "quarter");
    const std::int32_t year = required_year(fields, base);
    std::optional<std::uint16_t> day = map_u16(fields, "dayOfQuarter");
    // Keeps the position within the quarter: 2024-05-15 is day 45 of its quarter, so quarter 1
    // with that base gives 2024-02-14.
    if (!day && base) day = static_cast<std::uint16_t>(day_of_quarter(*base));
    return date_from_quarter(year, quarter, day);
  }
  if (!base) {
    const std::optional<std::int64_t> year = map_integer(fields, "year");
    if (!year) throw invalid_query("temporal constructor missing required field 'year'");
    if (*year < std::numeric_limits<std::int32_t>::min() ||
        *year > std::numeric_limits<std::int32_t>::max()) {
      field_error("year", "is outside i32 range");
    }
    // Month and day default to 1 independently: {year: 2024, day: 15} is 2024-01-15.
    const std::uint8_t month = map_u8(fields, "month").value_or(1);
    const std::uint8_t day = map_u8(fields, "day").value_or(1);
    return date_from_ymd(static_cast<std::int32_t>(*year), month, day);
  }
  // Missing parts come from the base and the combination is not clamped here: 2024-01-31 with
  // month 2 passes day 31 on to date_from_ymd.
  const std::int32_t year = map_year(fields).value_or(base->year);
  const std::uint8_t month = map_u8(fields, "month").value_or(base->month);
  const std::uint8_t day = map_u8(fields, "day").value_or(base->day);
  return date_from_ymd(year, month, day);
}

// Builds a time from explicit fields over an optional base; a base also satisfies the hour
// requirement.
LocalTimeValue time_from_map_fields(const TemporalFieldMap& fields, bool hour_required,
                                    std::optional<LocalTimeValue> base) {
  std::optional<std::uint8_t> hour = map_u8(fields, "hour");
  if (!hour && base) hour = base->hour;
  if (!hour && hour_required)
    throw invalid_query("temporal constructor missing required field 'hour'");
  const std::uint8_t minute = map_u8(fields, "minute").value_or(base ? base->minute : 0);
  const std::uint8_t second = map_u8(fields, "second").value_or(base ? base->second : 0);
  const std::uint32_t n = base ? base->nanosecond : 0;
  // The base's fraction is split into three groups of three digits that can be replaced
  // separately: 123,456,789 with microsecond 5 becomes 123,005,789. Without a base the groups
  // start at zero, so nanosecond alone may carry the whole fraction.
  const std::uint64_t millis = map_u32(fields, "millisecond").value_or(n / 1'000'000);
  const std::uint64_t micros = map_u32(fields, "microsecond").value_or(n / 1'000 % 1'000);
  const std::uint64_t nanos = map_u32(fields, "nanosecond").value_or(n % 1'000);
  const std::uint64_t fraction = millis * 1'000'000 + micros * 1'000 + nanos;
  // The sum is held in 64 bits and checked before narrowing: millisecond 5000 makes 5,000,000,000,
  // which would wrap in a u32.
  if (fraction > std::numeric_limits<std::uint32_t>::max()) {
    throw invalid_query("temporal constructor fractional second is outside u32 range");
  }
  return time_from_hms_nanos(hour.value_or(0), minute, second,
                             static_cast<std::uint32_t>(fraction));
}

// Reads only the fields its kind uses, so "timezone" has no effect on dates, local times or local
// datetimes.
PropertyValue temporal_from_map(TemporalKind kind, const TemporalFieldMap& fields) {
  switch (kind) {
    case TemporalKind::Date: return PropertyValue(date_from_map_fields(fields, std::nullopt));
    case TemporalKind::LocalTime: {
      // A zoned base is accepted for a local time; its clock reading is used and its zone dropped.
      const std::optional<BaseTime> base = map_base_time(fields);
      return PropertyValue(
          time_from_map_fields(fields, true, base ? std::optional(base->time) : std::nullopt));
    }
    case TemporalKind::Time: return PropertyValue(time_with_zone(fields));
    case TemporalKind::LocalDateTime: return PropertyValue(local_datetime_fields(fields).local);
    case TemporalKind::DateTime: return PropertyValue(zoned_datetime_from_fields(fields));
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis:
      throw invalid_query(
          fmt::format("{}() does not accept a map argument", temporal_kind_name(kind)));
    case TemporalKind::Duration: return PropertyValue(duration_from_map(fields));
  }
  // Reached only by a value outside the enumerators handled above.
  throw invalid_query("unknown temporal kind");
}

}  // namespace zarn::types
