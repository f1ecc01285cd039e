/*
 * Checks truncation of temporal values to a unit, from the single date and time steps up to the
 * call that picks a result kind. Inputs are built by parsing text and results compared as
 * canonical text, so these tests also rely on the parsers and formatters. Truncation comes first
 * and a field map is then applied to the truncated value. Refused units, fields and input kinds
 * are checked by message through failure_of.
 */
#include "types/temporal/temporal_truncate.h"

#include <gtest/gtest.h>

#include "types/temporal/temporal_property.h"
#include "types/temporal/temporal_test_support.h"
#include "types/temporal/temporal_text.h"

namespace zarn::types {
namespace {

using testing::failure_of;
using Trunc = TruncateUnit;
using I = std::int64_t;

struct DateUnitCase {
  const char* date;
  Trunc unit;
  const char* expected;
};

TEST(TemporalTruncate, DateUnits) {
  // 2017-11-11 is a Saturday, so its week starts on Monday the 6th. WeekYear goes to the Monday of
  // ISO week 1: 2017-01-01 is a Sunday that still belongs to week year 2016, which began on
  // 2016-01-04. Years round down, not towards zero, so -1 falls in the decade starting at -10.
  const DateUnitCase cases[] = {
      {"2017-11-11", Trunc::Millennium, "2000-01-01"}, {"2017-11-11", Trunc::Century, "2000-01-01"},
      {"2017-11-11", Trunc::Decade, "2010-01-01"},     {"2017-11-11", Trunc::Year, "2017-01-01"},
      {"2017-11-11", Trunc::Quarter, "2017-10-01"},    {"2017-11-11", Trunc::Month, "2017-11-01"},
      {"2017-11-11", Trunc::Week, "2017-11-06"},       {"2017-11-11", Trunc::WeekYear, "2017-01-02"},
      {"2017-11-11", Trunc::Day, "2017-11-11"},        {"-000001-06-15", Trunc::Decade, "-000010-01-01"},
      {"2017-01-01", Trunc::WeekYear, "2016-01-04"},
  };
  for (const DateUnitCase& c : cases) {
    EXPECT_EQ(format_date(truncate_date_unit(c.unit, parse_date(c.date))), c.expected) << c.date;
  }
  // Rounding -9999 down to a millennium gives -10000, which is below the lowest year, so a valid
  // input can still fail.
  EXPECT_EQ(failure_of([] {
              truncate_date_unit(Trunc::Millennium, DateValue{-9999, 1, 1});
            }),
            "year must be in -9999..=9999");
  EXPECT_EQ(failure_of([] {
              truncate_date_unit(Trunc::Hour, DateValue{2017, 1, 1});
            }),
            "date.truncate() unit must be a date unit");
}

TEST(TemporalTruncate, TimeUnits) {
  const LocalTimeValue t = parse_local_time("10:35:12.123456789");
  // Smaller digits are cut off, not rounded.
  EXPECT_EQ(format_local_time(truncate_time_unit(Trunc::Millisecond, t)), "10:35:12.123");
  EXPECT_EQ(format_local_time(truncate_time_unit(Trunc::Microsecond, t)), "10:35:12.123456");
  // Day is the one date unit tested here that a time accepts, and it gives midnight; Week is
  // refused below.
  EXPECT_EQ(format_local_time(truncate_time_unit(Trunc::Day, t)), "00:00");
  EXPECT_EQ(failure_of([&] { truncate_time_unit(Trunc::Week, t); }),
            "time truncate unit must be day or a time unit");
}

TEST(TemporalTruncate, WithFieldMaps) {
  const LocalDateTimeValue dt = parse_local_datetime("2017-11-11T12:31:14");
  const auto truncated = [&](Trunc unit, const TemporalFieldMap& fields) {
    return format_local_datetime(temporal_truncate(unit, dt, fields));
  };
  EXPECT_EQ(truncated(Trunc::Week, {{"dayOfWeek", I{2}}}), "2017-11-07T00:00");
  // The field replaces the day of the month in the truncated date: the week starts on the 6th, and
  // day 5 then moves the result to the Sunday before it.
  EXPECT_EQ(truncated(Trunc::Week, {{"day", I{5}}}), "2017-11-05T00:00");
  // The minute is set after 12:31:14 has been cut to 12:00, so the old 31 does not matter.
  EXPECT_EQ(truncated(Trunc::Hour, {{"minute", I{30}}}), "2017-11-11T12:30");
  EXPECT_EQ(failure_of([&] {
              truncated(Trunc::Week, {{"dayOfWeek", I{8}}});
            }),
            "dayOfWeek must be in 1..=7");
}

TEST(TemporalTruncate, ByKindWithZones) {
  const auto parsed = [](std::uint8_t tag, const char* text) {
    return to_property_value(parse_temporal(tag, text));
  };
  const PropertyValue paris = parsed(kZonedDateTimeTag, "2024-07-05T09:05+02:00[Europe/Paris]");
  // A result without canonical text becomes "?", which fails the comparison instead of ending the
  // test.
  const auto text = [](const PropertyValue& v) { return temporal_canonical_text(v).value_or("?"); };
  EXPECT_EQ(text(truncate_temporal(TemporalKind::DateTime, Trunc::Day, paris, {})),
            "2024-07-05T00:00+02:00[Europe/Paris]");
  // A timezone given as an offset replaces the named zone, so the bracketed name is gone from the
  // result.
  EXPECT_EQ(text(truncate_temporal(TemporalKind::DateTime, Trunc::Day, paris,
                                   {{"timezone", std::string("+02:00")}})),
            "2024-07-05T00:00+02:00");
  // The result kind may hold less than the input: Time keeps the clock and offset, Date only the
  // day. A date widened to LocalDateTime starts at midnight, but a local time has no date to give
  // and is refused.
  EXPECT_EQ(text(truncate_temporal(TemporalKind::Time, Trunc::Hour, paris, {})), "09:00+02:00");
  EXPECT_EQ(text(truncate_temporal(TemporalKind::Date, Trunc::Month, paris, {})), "2024-07-01");
  EXPECT_EQ(text(truncate_temporal(TemporalKind::LocalDateTime, Trunc::Day,
                                   parsed(kDateTag, "2024-07-05"), {})),
            "2024-07-05T00:00");
  EXPECT_EQ(failure_of([&] {
              truncate_temporal(TemporalKind::Date, Trunc::Day, parsed(kLocalTimeTag, "10:00"), {});
            }),
            "date.truncate() input must be a date, localdatetime, or datetime");
  EXPECT_EQ(failure_of([&] { truncate_temporal(TemporalKind::Duration, Trunc::Day, paris, {}); }),
            "duration.truncate() is not a temporal truncate function");
}

}  // namespace
}  // namespace zarn::types
