/*
 * Looks up time-zone ids in the system database and converts between instants, offsets and
 * wall-clock times. Zone lookups go through find_zone, and its callers turn a null result into an
 * empty optional or an invalid-query error. Offsets come from the transitions the library lists
 * or, well past the last of them, from the zone's POSIX rule. The functions that build a datetime
 * first reduce their input to an instant, then settle the offset, and derive the wall clock from
 * those two.
 */
#include "types/temporal/time_zones.h"

#include <date/tz.h>

#include <algorithm>
#include <chrono>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"
#include "types/temporal/posix_tz_rule.h"
#include "types/temporal/temporal_build.h"
#include "types/temporal/temporal_instants.h"

namespace zarn::types {
namespace {

using calendar::kNanosPerSecond;
using calendar::kSecondsPerDay;

// The database is the system's (/usr/share/zoneinfo); it is read lazily by
// the library and never fetched from anywhere.
const date::time_zone* find_zone(std::string_view zone_id) {
  if (zone_id.empty()) return nullptr;
  // locate_zone throws for an unknown name, and a database that fails to load is caught here too,
  // so callers see both cases as null.
  try {
    return date::locate_zone(zone_id);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The rule that continues a zone after the last transition its file lists,
// when `seconds` lies well inside that open-ended last period.
const PosixTzRule* tail_rule(const date::time_zone& zone, const date::sys_info& last,
                             std::int64_t seconds) {
  const bool open_ended = last.end.time_since_epoch().count() > kMaxInstantSeconds;
  // The two-day margin (172,800 seconds) keeps times close to the last listed transition on the
  // library's own data. A null result, here or from the rule lookup, makes the callers use the
  // library's offset.
  if (!open_ended || seconds < last.begin.time_since_epoch().count() + 2 * kSecondsPerDay)
    return nullptr;
  return posix_rule_of_zone(zone.name());
}

std::int32_t offset_at(const date::time_zone& zone, std::int64_t epoch_seconds) {
  const date::sys_info info = zone.get_info(date::sys_seconds{std::chrono::seconds{epoch_seconds}});
  if (const PosixTzRule* rule = tail_rule(zone, info, epoch_seconds))
    return rule->offset_at(epoch_seconds);
  return static_cast<std::int32_t>(info.offset.count());
}

// Offsets at a wall-clock time from the rule: each of the rule's two offsets
// that names an instant at which it is in force.
LocalOffsets offsets_from_rule(const PosixTzRule& rule, std::int64_t local_seconds) {
  // With offsets 3600 and 7200 and a change at 01:00 UTC, local 02:30 means 01:30 UTC or 00:30
  // UTC. In autumn both offsets are in force at their own instant, which is a fold; in spring
  // neither is, which is a gap.
  const std::int32_t a = rule.standard_offset(), b = rule.daylight_offset();
  const bool a_holds = rule.offset_at(local_seconds - a) == a;
  const bool b_holds = rule.offset_at(local_seconds - b) == b;
  // Sorting the two avoids assuming that daylight time has the larger offset. Clocks going back
  // drop from high to low, so a fold has high before; a gap is the reverse.
  const std::int32_t low = std::min(a, b), high = std::max(a, b);
  if (a_holds && b_holds && a != b) return {LocalOffsets::Kind::Fold, high, low};
  if (a_holds) return {LocalOffsets::Kind::Unique, a, a};
  if (b_holds) return {LocalOffsets::Kind::Unique, b, b};
  return {LocalOffsets::Kind::Gap, low, high};
}

LocalOffsets offsets_at_local(const date::time_zone& zone, std::int64_t local_seconds) {
  const date::local_info info =
      zone.get_info(date::local_seconds{std::chrono::seconds{local_seconds}});
  // A gap or fold reported by the library already lies at a listed transition, so only a unique
  // result is checked against the rule.
  if (info.result == date::local_info::unique) {
    const std::int64_t instant = local_seconds - info.first.offset.count();
    if (const PosixTzRule* rule = tail_rule(zone, info.first, instant))
      return offsets_from_rule(*rule, local_seconds);
  }
  LocalOffsets offsets;
  offsets.before = static_cast<std::int32_t>(info.first.offset.count());
  // For a unique time the library leaves second zeroed, while the rule path repeats the offset, so
  // only before is meaningful then.
  offsets.after = static_cast<std::int32_t>(info.second.offset.count());
  switch (info.result) {
    case date::local_info::unique: offsets.kind = LocalOffsets::Kind::Unique; break;
    case date::local_info::nonexistent: offsets.kind = LocalOffsets::Kind::Gap; break;
    case date::local_info::ambiguous: offsets.kind = LocalOffsets::Kind::Fold; break;
  }
  return offsets;
}

ZonedDateTimeValue at_instant(std::int64_t epoch_seconds, std::uint32_t nanos,
                              std::int32_t seconds_east, std::optional<std::string> zone_id) {
  const UtcOffsetValue offset = utc_offset_from_seconds(seconds_east);
  return ZonedDateTimeValue{wall_clock_at(epoch_seconds, nanos, offset.seconds_east), offset,
                            std::move(zone_id)};
}

}  // namespace

std::optional<std::string> zone_database_name(std::string_view zone_id) {
  const date::time_zone* zone = find_zone(zone_id);
  if (zone == nullptr) return std::nullopt;
  return std::string(zone->name());
}

std::int32_t zone_offset_at(std::string_view zone_id, std::int64_t epoch_seconds) {
  const date::time_zone* zone = find_zone(zone_id);
  if (zone == nullptr) throw invalid_query("invalid zone id");
  return offset_at(*zone, epoch_seconds);
}

std::optional<LocalOffsets> zone_offsets_at_local(std::string_view zone_id,
                                                  std::int64_t local_seconds) {
  const date::time_zone* zone = find_zone(zone_id);
  if (zone == nullptr) return std::nullopt;
  return offsets_at_local(*zone, local_seconds);
}

std::string system_zone_name() {
  // Read once: the current time is asked for on every row that needs it.
  static const std::string name = [] {
    // Catching inside the initializer lets it complete, so the "UTC" fallback is cached as well. A
    // change of the system zone is not seen until the process restarts.
    try {
      return std::string(date::current_zone()->name());
    } catch (const std::exception&) {
      return std::string("UTC");
    }
  }();
  return name;
}

ZonedDateTimeValue resolve_zone_local_datetime(const LocalDateTimeValue& local,
                                               std::string_view zone_id) {
  constexpr const char* kFailure = "invalid zone id or local datetime";
  const date::time_zone* zone = find_zone(zone_id);
  if (zone == nullptr) throw invalid_query(kFailure);
  const EpochParts parts = local_datetime_epoch_parts(local);
  const std::int64_t local_seconds =
      parts.epoch_day * kSecondsPerDay + parts.nanos_of_day / kNanosPerSecond;
  const auto nanos = static_cast<std::uint32_t>(parts.nanos_of_day % kNanosPerSecond);
  const LocalOffsets offsets = offsets_at_local(*zone, local_seconds);
  // Using before in all three cases gives the documented result. In a fold it is the larger offset
  // and so the earlier instant. In a gap from 3600 to 7200, local 02:30 becomes 01:30 UTC, which
  // reads 03:30 on the new offset.
  const std::int64_t instant = local_seconds - offsets.before;
  // Removing the offset can push a local time near either end of the range outside it.
  if (instant < kMinInstantSeconds || instant > kMaxInstantSeconds) throw invalid_query(kFailure);
  // In a gap, before is no longer in force at the computed instant, so the offset has to be looked
  // up again there.
  const std::int32_t offset =
      offsets.kind == LocalOffsets::Kind::Unique ? offsets.before : offset_at(*zone, instant);
  return at_instant(instant, nanos, offset, std::string(zone_id));
}

ZonedDateTimeValue zoned_datetime_in_zone(const ZonedDateTimeValue& value,
                                          std::string_view zone_id) {
  const EpochParts instant = zoned_datetime_instant_parts(value);
  // This runs before the zone lookup, so a failure over the instant comes ahead of "invalid zone
  // id".
  const std::int64_t seconds = supported_instant_seconds(instant);
  const date::time_zone* zone = find_zone(zone_id);
  if (zone == nullptr) throw invalid_query("invalid zone id");
  return at_instant(seconds, static_cast<std::uint32_t>(instant.nanos_of_day % kNanosPerSecond),
                    offset_at(*zone, seconds), std::string(zone_id));
}

ZonedDateTimeValue zoned_datetime_with_offset(const ZonedDateTimeValue& value,
                                              UtcOffsetValue offset) {
  const EpochParts instant = zoned_datetime_instant_parts(value);
  const std::int64_t nanos =
      instant.nanos_of_day + std::int64_t{offset.seconds_east} * kNanosPerSecond;
  // The shifted time may leave its day in either direction, hence floor division. 23:00 UTC at
  // +7200 is 25 hours: the next day, 01:00. 01:00 UTC at -7200 is minus one hour: the previous
  // day, 23:00.
  const std::int64_t day = instant.epoch_day + calendar::floor_div(nanos, calendar::kNanosPerDay);
  const auto nanos_of_day =
      static_cast<std::uint64_t>(calendar::floor_mod(nanos, calendar::kNanosPerDay));
  return ZonedDateTimeValue{
      local_datetime_from_parts(date_from_epoch_days(day), time_from_nanos_of_day(nanos_of_day)),
      utc_offset_from_seconds(offset.seconds_east), std::nullopt};
}

}  // namespace zarn::types
