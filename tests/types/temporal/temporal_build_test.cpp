/*
 * Checks the builders that turn plain numbers into dates, times, offsets and zoned datetimes,
 * along with the failure text of each. The first group goes through calendar dates, epoch days,
 * ISO weeks, ordinal days, quarters and times at the edges of their ranges. The zone group
 * resolves a local datetime to an offset, both within the listed transitions and in later years,
 * and compares the formatted text. The last test parses the daylight rules directly.
 */
#include "types/temporal/temporal_build.h"

#include <gtest/gtest.h>

#include "types/temporal/posix_tz_rule.h"
#include "types/temporal/temporal_test_support.h"
#include "types/temporal/temporal_text.h"
#include "types/temporal/time_zones.h"

namespace zarn::types {
namespace {

using testing::failure_of;

TEST(TemporalBuild, DateRangeMessages) {
  EXPECT_EQ(date_from_ymd(2024, 2, 29), (DateValue{2024, 2, 29}));
  EXPECT_EQ(failure_of([] { date_from_ymd(2023, 2, 29); }), "invalid calendar date");
  // Two messages cover a bad number. 10000 fits a signed 16-bit year and 13 a signed 8-bit month,
  // and such values fail as an invalid calendar date. 40000, month 200 and day 128 exceed those
  // widths and get a message naming the field. Callers see these texts, so the split has to stay.
  EXPECT_EQ(failure_of([] { date_from_ymd(10000, 1, 1); }), "invalid calendar date");
  EXPECT_EQ(failure_of([] { date_from_ymd(40000, 1, 1); }), "year must be in -9999..=9999");
  EXPECT_EQ(failure_of([] { date_from_ymd(2020, 200, 1); }), "month must be in 1..=12");
  EXPECT_EQ(failure_of([] { date_from_ymd(2020, 13, 1); }), "invalid calendar date");
  EXPECT_EQ(failure_of([] { date_from_ymd(2020, 1, 128); }), "day must be in 1..=31");
}

TEST(TemporalBuild, EpochDays) {
  EXPECT_EQ(date_from_epoch_days(0), (DateValue{1970, 1, 1}));
  EXPECT_EQ(date_from_epoch_days(-1), (DateValue{1969, 12, 31}));
  EXPECT_EQ(date_from_epoch_days(2'932'896), (DateValue{9999, 12, 31}));
  EXPECT_EQ(failure_of([] { date_from_epoch_days(2'932'897); }), "invalid calendar date");
  // Extreme day counts must end in the year message, without overflowing on the way to a year.
  EXPECT_EQ(failure_of([] { date_from_epoch_days(INT64_MAX); }), "year must be in -9999..=9999");
  EXPECT_EQ(failure_of([] { date_from_epoch_days(INT64_MIN); }), "year must be in -9999..=9999");
  // The samples include both sides of day 0, the first day of year 0 (-719528), 1970-03-01 (59),
  // the leap day 2024-02-29 (19782) and the last supported date.
  for (std::int64_t day : {-3'652'059LL, -719'528LL, -1LL, 0LL, 59LL, 19'782LL, 2'932'896LL}) {
    EXPECT_EQ(date_to_epoch_days(date_from_epoch_days(day)), day);
  }
}

TEST(TemporalBuild, IsoWeeksOrdinalsQuarters) {
  // ISO weeks cross the turn of the year: 2021-01-01 is the Friday of week 53 of 2020, and
  // 2024-12-30 is the Monday that opens week 1 of 2025.
  EXPECT_EQ(date_from_iso_week(2020, 53, 5), (DateValue{2021, 1, 1}));
  EXPECT_EQ(date_from_iso_week(2024, 1, std::nullopt), (DateValue{2024, 1, 1}));
  // Week 53 passes the range check, but 2021 has 52 weeks, so the date itself is refused.
  EXPECT_EQ(failure_of([] { date_from_iso_week(2021, 53, 1); }), "invalid ISO week date");
  EXPECT_EQ(failure_of([] { date_from_iso_week(2021, 0, 1); }), "week must be in 1..=53");
  EXPECT_EQ(failure_of([] { date_from_iso_week(2021, 1, 8); }), "dayOfWeek must be in 1..=7");
  EXPECT_EQ(iso_week_year(DateValue{2021, 1, 1}), 2020);
  EXPECT_EQ(iso_week_number(DateValue{2021, 1, 1}), 53);
  EXPECT_EQ(iso_week_year(DateValue{2024, 12, 30}), 2025);
  EXPECT_EQ(iso_week_number(DateValue{2024, 12, 30}), 1);
  // The date is valid, but its week runs on into year 10000, and the call fails instead of
  // returning a week year.
  EXPECT_EQ(failure_of([] { iso_week_year(DateValue{9999, 12, 31}); }), "invalid calendar date");
  EXPECT_EQ(date_from_ordinal_day(2024, 366), (DateValue{2024, 12, 31}));
  EXPECT_EQ(failure_of([] { date_from_ordinal_day(2023, 366); }),
            "ordinalDay must be valid for year");
  // The first quarter of 2024 has 31 + 29 + 31 = 91 days; in 2023 it has 90, so day 91 fails
  // there.
  EXPECT_EQ(date_from_quarter(2024, 1, 91), (DateValue{2024, 3, 31}));
  EXPECT_EQ(failure_of([] { date_from_quarter(2023, 1, 91); }),
            "dayOfQuarter must be valid for quarter");
  EXPECT_EQ(failure_of([] { date_from_quarter(2024, 5, std::nullopt); }),
            "quarter must be in 1..=4");
  EXPECT_EQ(failure_of([] { date_from_quarter(2024, 1, 0); }), "dayOfQuarter must be positive");
}

TEST(TemporalBuild, TimesAndOffsets) {
  EXPECT_EQ(failure_of([] { time_from_hms_nanos(24, 0, 0, 0); }), "invalid wall clock time");
  EXPECT_EQ(failure_of([] { time_from_hms_nanos(0, 0, 0, 1'000'000'000); }),
            "invalid wall clock time");
  // Hours and nanos have two messages as well: 10^9 fits a signed 32-bit number and gives the
  // clock message, 3 * 10^9 doesn't and gives the field's own.
  EXPECT_EQ(failure_of([] { time_from_hms_nanos(0, 0, 0, 3'000'000'000u); }),
            "nanos must be < 1_000_000_000");
  EXPECT_EQ(failure_of([] { time_from_hms_nanos(200, 0, 0, 0); }), "hour must be in 0..=23");
  EXPECT_EQ(failure_of([] { time_from_nanos_of_day(86'400'000'000'000); }),
            "nanos since midnight must be in 0..<24h");
  EXPECT_EQ(time_from_nanos_of_day(86'399'999'999'999), (LocalTimeValue{23, 59, 59, 999'999'999}));
  // The limit of 26 hours is itself excluded: 93600 seconds fail, while one second less is
  // accepted.
  EXPECT_EQ(failure_of([] { utc_offset_from_seconds(93'600); }), "offset out of range");
  EXPECT_EQ(utc_offset_from_seconds(-93'599).seconds_east, -93'599);
  // The combined builder replaces the calendar message with its own, yet the message for a far too
  // large hour comes through unchanged.
  EXPECT_EQ(failure_of([] { local_datetime_from_parts(2023, 2, 29, 0, 0, 0, 0); }),
            "invalid local datetime");
  EXPECT_EQ(failure_of([] { local_datetime_from_parts(2023, 1, 1, 130, 0, 0, 0); }),
            "hour must be in 0..=23");
}

LocalDateTimeValue ldt(std::int16_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h,
                       std::uint8_t mi) {
  return LocalDateTimeValue{DateValue{y, mo, d}, LocalTimeValue{h, mi, 0, 0}};
}

TEST(TemporalZones, GapsAndFoldsResolve) {
  // New York: clocks spring forward 02:00 -> 03:00 on 2024-03-10 and fall
  // back 02:00 -> 01:00 on 2024-11-03.
  const ZonedDateTimeValue gap =
      resolve_zone_local_datetime(ldt(2024, 3, 10, 2, 30), "America/New_York");
  EXPECT_EQ(format_zoned_datetime(gap), "2024-03-10T03:30-04:00[America/New_York]");
  // 01:30 happens twice that night; the first pass, still at -04:00, is the one chosen.
  const ZonedDateTimeValue fold =
      resolve_zone_local_datetime(ldt(2024, 11, 3, 1, 30), "America/New_York");
  EXPECT_EQ(format_zoned_datetime(fold), "2024-11-03T01:30-04:00[America/New_York]");
  // A local 02:30 in the Paris spring-forward gap becomes 03:30 at +02:00.
  const ZonedDateTimeValue paris =
      resolve_zone_local_datetime(ldt(2024, 3, 31, 2, 30), "Europe/Paris");
  EXPECT_EQ(format_zoned_datetime(paris), "2024-03-31T03:30+02:00[Europe/Paris]");
  // The text carries both offset and zone name, so reading it back restores the same value, even
  // inside a fold.
  for (const ZonedDateTimeValue& z : {gap, fold, paris}) {
    EXPECT_EQ(parse_zoned_datetime(format_zoned_datetime(z)), z);
  }
  EXPECT_EQ(failure_of([] { resolve_zone_local_datetime(ldt(2024, 1, 1, 0, 0), "Mars/Olympus"); }),
            "invalid zone id or local datetime");
}

TEST(TemporalZones, SameInstantElsewhere) {
  // Noon at +02:00 is 10:00Z, hence 19:00 in Tokyo and 09:00 at -01:00. Moving to a plain offset
  // drops the zone name.
  const ZonedDateTimeValue paris =
      resolve_zone_local_datetime(ldt(2024, 7, 1, 12, 0), "Europe/Paris");
  EXPECT_EQ(format_zoned_datetime(zoned_datetime_in_zone(paris, "Asia/Tokyo")),
            "2024-07-01T19:00+09:00[Asia/Tokyo]");
  EXPECT_EQ(format_zoned_datetime(zoned_datetime_with_offset(paris, UtcOffsetValue{-3600})),
            "2024-07-01T09:00-01:00");
  EXPECT_EQ(failure_of([&] { zoned_datetime_in_zone(paris, "Nowhere/Atlantis"); }),
            "invalid zone id");
}

// Zone files list transitions only up to 2037; later years follow the rule
// at the end of the file.
TEST(TemporalZones, YearsAfterListedTransitions) {
  const auto resolved = [](LocalDateTimeValue local, const char* zone) {
    return format_zoned_datetime(resolve_zone_local_datetime(local, zone));
  };
  EXPECT_EQ(resolved(ldt(2040, 7, 1, 12, 0), "Europe/Paris"),
            "2040-07-01T12:00+02:00[Europe/Paris]");
  EXPECT_EQ(resolved(ldt(2040, 1, 1, 12, 0), "Europe/Paris"),
            "2040-01-01T12:00+01:00[Europe/Paris]");
  EXPECT_EQ(resolved(ldt(2040, 3, 25, 2, 30), "Europe/Paris"),
            "2040-03-25T03:30+02:00[Europe/Paris]");
  EXPECT_EQ(resolved(ldt(2040, 10, 28, 2, 30), "Europe/Paris"),
            "2040-10-28T02:30+02:00[Europe/Paris]");
  // 03:00 is the first reading after the repeated hour, so it belongs to winter time alone.
  EXPECT_EQ(resolved(ldt(2040, 10, 28, 3, 0), "Europe/Paris"),
            "2040-10-28T03:00+01:00[Europe/Paris]");
  // Sydney's daylight time spans the new year, so a rule check that expects the start before the
  // end within one year would get January wrong.
  EXPECT_EQ(resolved(ldt(2040, 1, 15, 12, 0), "Australia/Sydney"),
            "2040-01-15T12:00+11:00[Australia/Sydney]");
  EXPECT_EQ(resolved(ldt(2040, 7, 15, 12, 0), "Australia/Sydney"),
            "2040-07-15T12:00+10:00[Australia/Sydney]");
  EXPECT_EQ(resolved(ldt(2040, 7, 15, 12, 0), "Europe/Dublin"),
            "2040-07-15T12:00+01:00[Europe/Dublin]");
  EXPECT_EQ(resolved(ldt(2040, 1, 15, 12, 0), "Europe/Dublin"), "2040-01-15T12:00Z[Europe/Dublin]");
  // Tokyo has no daylight time, and PosixTzRule refuses a rule without one, so its later years
  // can't depend on a parsed rule.
  EXPECT_EQ(resolved(ldt(2040, 7, 1, 12, 0), "Asia/Tokyo"), "2040-07-01T12:00+09:00[Asia/Tokyo]");
}

TEST(TemporalZones, PosixRules) {
  EXPECT_FALSE(PosixTzRule::parse("JST-9").has_value());
  EXPECT_FALSE(PosixTzRule::parse("<+0330>-3:30").has_value());
  // Month 13 makes the whole rule unreadable.
  EXPECT_FALSE(PosixTzRule::parse("CET-1CEST,M13.5.0,M10.5.0/3").has_value());
  const std::optional<PosixTzRule> ny = PosixTzRule::parse("EST5EDT,M3.2.0,M11.1.0");
  ASSERT_TRUE(ny.has_value());
  // POSIX counts offsets west of Greenwich, so EST5 becomes -18000 seconds east. EDT names no
  // offset and gets standard time plus one hour.
  EXPECT_EQ(ny->standard_offset(), -18'000);
  EXPECT_EQ(ny->daylight_offset(), -14'400);
  // Names in angle brackets may hold digits and signs, and a change time may be negative: /-2 is
  // 22:00 on the day before.
  const std::optional<PosixTzRule> odd = PosixTzRule::parse("<-03>3<-02>,M3.5.0/-2,M10.5.0/-1");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->daylight_offset(), -7'200);
}

}  // namespace
}  // namespace zarn::types
