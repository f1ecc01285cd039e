/*
 * Checks reading a named part from a temporal value, building UTC datetimes from epoch counts, and
 * taking the current value in a zone. The component table parses a text, asks for a name and
 * compares a printable form of the answer. The epoch and clock tests use fixed counts, so their
 * expected texts don't depend on when the test runs.
 */
#include "types/temporal/temporal_components.h"

#include <gtest/gtest.h>

#include "types/temporal/temporal_property.h"
#include "types/temporal/temporal_test_support.h"
#include "types/temporal/temporal_text.h"

namespace zarn::types {
namespace {

using testing::failure_of;

struct ComponentCase {
  std::uint8_t tag;
  const char* value;
  const char* name;
  PropertyValue expected;  // Null when the component yields nothing
};

// An empty optional and a null value are different answers, so each gets its own word. Without
// that, a missing component could pass for a null.
std::string describe(const std::optional<PropertyValue>& v) {
  if (!v) return "<nothing>";
  if (const auto* i = std::get_if<std::int64_t>(&v->data)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&v->data)) return *s;
  return v->kind() == ValueKind::Null ? "null" : "<other>";
}

TEST(TemporalComponents, ByKindAndName) {
  using I = std::int64_t;
  // Rounding differs within durations. Time parts round down, so PT-1S is minute -1 and second 59
  // of it. Months round toward zero, so P-14M is -1 year and -2 months. The sub-second parts of a
  // clock time each count from the full second: 789, then 789012, then 789012345. For 14 months,
  // quarters is 14 / 3 = 4, while quartersOfYear looks at the 2 months left over and gives 0.
  const ComponentCase cases[] = {
      {kDateTag, "2024-12-30", "week", I{1}},
      {kDateTag, "2024-12-30", "weekYear", I{2025}},
      {kDateTag, "2024-12-30", "weekDay", I{1}},
      {kDateTag, "2024-12-30", "ordinalDay", I{365}},
      {kDateTag, "2024-12-30", "quarter", I{4}},
      {kDateTag, "2024-12-30", "dayOfQuarter", I{91}},
      {kDateTag, "9999-06-01", "year", I{9999}},
      {kLocalTimeTag, "12:34:56.789012345", "millisecond", I{789}},
      {kLocalTimeTag, "12:34:56.789012345", "microsecond", I{789'012}},
      {kLocalTimeTag, "12:34:56.789012345", "nanosecond", I{789'012'345}},
      {kZonedTimeTag, "12:00-05:30", "offsetMinutes", I{-330}},
      {kZonedTimeTag, "12:00-05:30", "offsetSeconds", I{-19'800}},
      {kZonedTimeTag, "12:00-05:30", "timezone", std::string("-05:30")},
      {kZonedTimeTag, "12:00Z", "offset", std::string("Z")},
      {kZonedDateTimeTag, "1970-01-01T00:00+01:00", "epochSeconds", I{-3'600}},
      {kZonedDateTimeTag, "1970-01-01T00:00+01:00", "epochMillis", I{-3'600'000}},
      {kZonedDateTimeTag, "2024-07-01T12:00+02:00[Europe/Paris]", "timezone",
       std::string("Europe/Paris")},
      {kZonedDateTimeTag, "2024-07-01T12:00+02:00[Europe/Paris]", "offset", std::string("+02:00")},
      {kDurationTag, "PT-1S", "seconds", I{-1}},
      {kDurationTag, "PT-1S", "milliseconds", I{-1'000}},
      {kDurationTag, "PT-1S", "secondsOfMinute", I{59}},
      {kDurationTag, "PT-1S", "minutes", I{-1}},
      {kDurationTag, "P14M", "years", I{1}},
      {kDurationTag, "P14M", "monthsOfYear", I{2}},
      {kDurationTag, "P14M", "quartersOfYear", I{0}},
      {kDurationTag, "P14M", "quarters", I{4}},
      {kDurationTag, "P-14M", "years", I{-1}},
      {kDurationTag, "P-14M", "monthsOfYear", I{-2}},
      {kDurationTag, "P10D", "weeks", I{1}},
      {kDurationTag, "P10D", "daysOfWeek", I{3}},
      {kDurationTag, "PT90M", "hours", I{1}},
      {kDurationTag, "PT90M", "minutesOfHour", I{30}},
  };
  for (const ComponentCase& c : cases) {
    const PropertyValue value = to_property_value(parse_temporal(c.tag, c.value));
    EXPECT_EQ(describe(temporal_component(value, c.name)), describe(c.expected))
        << c.value << " " << c.name;
  }
  const PropertyValue duration = to_property_value(parse_duration("P1D"));
  // Durations answer to plural names and dates to singular ones; a name of the wrong form yields
  // nothing instead of failing.
  EXPECT_EQ(describe(temporal_component(duration, "year")), "<nothing>");
  EXPECT_EQ(describe(temporal_component(to_property_value(parse_date("2024-01-01")), "years")),
            "<nothing>");
  // Null comes before the name check, so even an unknown name gives null.
  EXPECT_EQ(describe(temporal_component(PropertyValue(), "anything")), "null");
  EXPECT_EQ(describe(temporal_component(PropertyValue(std::int64_t{3}), "year")), "<nothing>");
  // A known name can still fail: the last supported day has no week number here.
  EXPECT_EQ(failure_of([] {
              (void)temporal_component(to_property_value(parse_date("9999-12-31")), "week");
            }),
            "invalid calendar date");
}

TEST(TemporalComponents, EpochConstructors) {
  EXPECT_EQ(format_zoned_datetime(utc_datetime_from_epoch(0, 0)), "1970-01-01T00:00Z");
  EXPECT_EQ(failure_of([] { utc_datetime_from_epoch(0, -1); }), "nanoseconds out of range");
  // A full second of nanoseconds isn't carried over here, unlike in datetime_from_epoch.
  EXPECT_EQ(failure_of([] { utc_datetime_from_epoch(0, 1'000'000'000); }),
            "epoch datetime out of range");
  // The upper limit lies 25:59:59 before the end of year 9999, which leaves room for the largest
  // offset. This count is one second beyond it. The lower limit mirrors it, which is why
  // -377705023201 prints as 01:59:59 on January 2.
  EXPECT_EQ(failure_of([] { utc_datetime_from_epoch(253'402'207'201, 0); }),
            "epoch datetime out of range");
  // Negative milliseconds round down to second -1 and leave 999 milliseconds, since the nanosecond
  // part can't be negative.
  EXPECT_EQ(format_zoned_datetime(utc_datetime_from_epoch_millis(-1)), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(format_zoned_datetime(utc_datetime_from_epoch(-377'705'023'201, 0)),
            "-009999-01-02T01:59:59Z");
}

TEST(TemporalComponents, CurrentValueInZones) {
  constexpr std::int64_t kClock = 1'720'000'000'000;  // 2024-07-03T09:46:40Z
  const PropertyValue fixed = current_temporal_value(CurrentKind::ZonedDateTime, kClock, "+02:00");
  // The reference points into fixed, which has to stay alive while z is used.
  const auto& z = std::get<ZonedDateTimeValue>(fixed.data);
  EXPECT_EQ(z.offset.seconds_east, 7'200);
  // A plain offset isn't a zone name, so no zone id is kept.
  EXPECT_EQ(z.zone_id, std::nullopt);
  EXPECT_EQ(format_zoned_datetime(z), "2024-07-03T11:46:40+02:00");
  const PropertyValue paris =
      current_temporal_value(CurrentKind::ZonedDateTime, kClock, "Europe/Paris");
  EXPECT_EQ(format_zoned_datetime(std::get<ZonedDateTimeValue>(paris.data)),
            "2024-07-03T11:46:40+02:00[Europe/Paris]");
  // The zone decides which day it is, so an unknown one fails even when a bare date is wanted.
  EXPECT_EQ(failure_of([] { current_temporal_value(CurrentKind::Date, kClock, "Mars/Olympus"); }),
            "invalid zone id");
  const PropertyValue time = current_temporal_value(CurrentKind::ZonedTime, kClock, "-01:00");
  EXPECT_EQ(format_zoned_time(std::get<ZonedTimeValue>(time.data)), "08:46:40-01:00");
  // With no zone given, just the kind is checked, and the test doesn't rely on which day comes
  // out.
  const PropertyValue local = current_temporal_value(CurrentKind::Date, kClock, std::nullopt);
  EXPECT_EQ(local.kind(), ValueKind::Date);
  EXPECT_EQ(failure_of([] { current_temporal_value(CurrentKind::Date, INT64_MAX, "Z"); }),
            "epoch datetime out of range");
}

}  // namespace
}  // namespace zarn::types
