/*
 * Checks how a field map, a single value or an epoch count becomes a temporal value of a requested
 * kind. Each table row runs temporal_from_map or temporal_from_value and compares either the
 * canonical text or the failure message with one expected string. The rows fix which fields are
 * required, which win over others, and whether a new zone keeps the instant or the clock reading.
 * The closing test covers the nanosecond carry of the epoch functions.
 */
#include "types/temporal/temporal_map.h"

#include <gtest/gtest.h>

#include "types/temporal/temporal_convert.h"
#include "types/temporal/temporal_property.h"
#include "types/temporal/temporal_test_support.h"
#include "types/temporal/temporal_text.h"

namespace zarn::types {
namespace {

using testing::failure_of;
using K = TemporalKind;
using I = std::int64_t;

// Null has no canonical text, so it is handled first.
std::string text_of(const PropertyValue& value) {
  if (value.kind() == ValueKind::Null) return "null";
  return temporal_canonical_text(value).value_or("<not temporal>");
}

std::string build(K kind, const TemporalFieldMap& fields) {
  return text_of(temporal_from_map(kind, fields));
}

struct MapCase {
  K kind;
  TemporalFieldMap fields;
  const char* expected;  // the value's text, or the failure reason
};

// Missing smaller fields start at their lowest value, but a gap at the top fails: a date needs a
// year and a local time an hour. A base date supplies what the map leaves out: 2020-05-17 is day
// 47 of its quarter, and day 47 of the third quarter is 08-16. Week fields win over month, so week
// 3, day 2 gives 2020-01-14. Integer fields refuse 1.0 and null, while unknown names are ignored.
TEST(TemporalFromMap, Cases) {
  // Sub-second fields add up, 999 of each giving 999999999 nanoseconds, but 1000 milliseconds fail
  // instead of carrying. A timezone given with a zoned base keeps the instant: 12:00+01:00 becomes
  // 14:00+03:00. Changing the month keeps the clock reading and looks the offset up again, so
  // Paris goes from +02:00 to +01:00. A bare time takes offsets but no zone names. In durations,
  // 36 hours stay hours, while half a day becomes 12 hours.
  const MapCase cases[] = {
      {K::Date, {{"year", I{2020}}}, "2020-01-01"},
      {K::Date, {{"year", I{2020}}, {"week", I{1}}}, "2019-12-30"},
      {K::Date, {{"date", DateValue{2020, 5, 17}}, {"quarter", I{3}}}, "2020-08-16"},
      {K::Date, {{"date", DateValue{2020, 5, 17}}, {"day", I{1}}}, "2020-05-01"},
      {K::Date,
       {{"year", I{2020}}, {"week", I{3}}, {"month", I{7}}, {"dayOfWeek", I{2}}},
       "2020-01-14"},
      {K::Date, {{"year", I{2024}}, {"ordinalDay", I{60}}}, "2024-02-29"},
      {K::Date, {{"year", I{2021}}, {"month", I{2}}, {"day", I{29}}}, "invalid calendar date"},
      {K::Date, {{"month", I{2}}}, "temporal constructor missing required field 'year'"},
      {K::Date,
       {{"year", I{2020}}, {"month", 1.0}},
       "temporal constructor field 'month' must be an integer"},
      {K::Date,
       {{"year", I{2020}}, {"month", I{300}}},
       "temporal constructor field 'month' is outside u8 range"},
      {K::Date,
       {{"year", I{2020}}, {"month", std::monostate{}}},
       "temporal constructor field 'month' must be an integer"},
      {K::Date, {{"year", I{1} << 40}}, "temporal constructor field 'year' is outside i32 range"},
      {K::Date, {{"year", I{2020}}, {"colour", std::string("red")}}, "2020-01-01"},
      {K::LocalTime, {{"minute", I{5}}}, "temporal constructor missing required field 'hour'"},
      {K::LocalTime,
       {{"hour", I{1}}, {"millisecond", I{999}}, {"microsecond", I{999}}, {"nanosecond", I{999}}},
       "01:00:00.999999999"},
      {K::LocalTime, {{"hour", I{1}}, {"millisecond", I{1000}}}, "invalid wall clock time"},
      {K::LocalDateTime, {{"year", I{2020}}, {"minute", I{5}}}, "2020-01-01T00:05"},
      {K::Time, {{"hour", I{12}}}, "12:00Z"},
      {K::Time,
       {{"time", ZonedTimeValue{{12, 0, 0, 0}, {3600}}}, {"timezone", std::string("+03:00")}},
       "14:00+03:00"},
      {K::Time,
       {{"time", ZonedTimeValue{{23, 30, 0, 0}, {0}}}, {"timezone", std::string("+01:00")}},
       "00:30+01:00"},
      {K::Time,
       {{"hour", I{12}}, {"timezone", std::string("Europe/Paris")}},
       "offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS"},
      {K::DateTime,
       {{"year", I{2020}}, {"month", I{7}}, {"timezone", std::string("Europe/Paris")}},
       "2020-07-01T00:00+02:00[Europe/Paris]"},
      {K::DateTime,
       {{"year", I{2020}}, {"timezone", std::string("Nowhere/Atlantis")}},
       "invalid zone id or local datetime"},
      {K::DateTime,
       {{"year", I{2020}}, {"timezone", std::string("+05:00")}},
       "2020-01-01T00:00+05:00"},
      {K::DateTime,
       {{"datetime", ZonedDateTimeValue{{{2020, 7, 1}, {12, 0, 0, 0}}, {7200}, "Europe/Paris"}},
        {"month", I{1}}},
       "2020-01-01T12:00+01:00[Europe/Paris]"},
      {K::DateTime,
       {{"datetime", ZonedDateTimeValue{{{2020, 7, 1}, {12, 0, 0, 0}}, {7200}, "Europe/Paris"}},
        {"timezone", std::string("Asia/Tokyo")}},
       "2020-07-01T19:00+09:00[Asia/Tokyo]"},
      {K::DateTime,
       {{"datetime", LocalDateTimeValue{{2020, 7, 1}, {12, 0, 0, 0}}},
        {"time", ZonedTimeValue{{8, 0, 0, 0}, {-3600}}},
        {"timezone", std::string("Z")}},
       "2020-07-01T09:00Z"},
      {K::Duration, {{"days", 1.5}}, "P1DT12H"},
      {K::Duration, {{"hours", I{36}}}, "PT36H"},
      {K::Duration, {}, "PT0S"},
      {K::Duration,
       {{"days", std::string("x")}},
       "temporal constructor field 'days' must be numeric"},
      {K::DateTimeFromEpoch, {}, "datetime.fromepoch() does not accept a map argument"},
  };
  for (const MapCase& c : cases) {
    std::string actual;
    // If the build fails, actual stays empty and the message is compared; otherwise the marker for
    // no error selects the built text. A row can thus expect either one.
    const std::string failure = failure_of([&] { actual = build(c.kind, c.fields); });
    EXPECT_EQ(failure == "<no error>" ? actual : failure, c.expected) << temporal_kind_name(c.kind);
  }
}

struct ValueCase {
  K kind;
  PropertyValue input;
  const char* expected;
};

TEST(TemporalFromValue, ConversionsAndLiterals) {
  const auto parsed = [](std::uint8_t tag, const char* text) {
    return to_property_value(parse_temporal(tag, text));
  };
  // Going to a zoned kind adds Z when the value has no offset, and going to a local kind drops the
  // offset without shifting the clock: 10:00+02:00 becomes 10:00. Strings are treated differently
  // by kind: a time without an offset gets Z, but a datetime string without one fails, although a
  // local datetime value is accepted. A date isn't widened to a datetime.
  const ValueCase cases[] = {
      {K::Date, PropertyValue(), "null"},
      {K::Duration, PropertyValue(), "null"},
      {K::Time, parsed(kLocalTimeTag, "10:00"), "10:00Z"},
      {K::Time, parsed(kZonedDateTimeTag, "2020-01-01T10:00+02:00"), "10:00+02:00"},
      {K::LocalTime, parsed(kZonedTimeTag, "10:00+02:00"), "10:00"},
      {K::DateTime, parsed(kLocalDateTimeTag, "2020-01-01T10:00"), "2020-01-01T10:00Z"},
      {K::Date, parsed(kZonedDateTimeTag, "2020-05-17T10:00Z"), "2020-05-17"},
      {K::Duration, parsed(kDurationTag, "P1D"), "P1D"},
      {K::DateTime, parsed(kDateTag, "2020-01-01"),
       "datetime() argument must be a string, localdatetime, or datetime"},
      {K::Date, parsed(kLocalTimeTag, "10:00"),
       "date() argument must be a string, date, localdatetime, or datetime"},
      {K::Duration, PropertyValue(I{1}), "duration() argument must be a string or duration"},
      {K::DateTimeFromEpoch, PropertyValue(I{1}),
       "datetime.fromepoch() does not accept a single property argument"},
      {K::Date, PropertyValue(std::string("2020-13-01")),
       "invalid date() temporal literal '2020-13-01': invalid date"},
      {K::Time, PropertyValue(std::string("12:00")), "12:00Z"},
      {K::DateTime, PropertyValue(std::string("2024-03-05T09:05")),
       "invalid datetime() temporal literal '2024-03-05T09:05': missing datetime offset"},
      {K::DateTimeFromEpochMillis, PropertyValue(std::string("1")),
       "datetime.fromepochmillis() does not accept a string argument"},
  };
  for (const ValueCase& c : cases) {
    std::string actual;
    const std::string failure =
        failure_of([&] { actual = text_of(temporal_from_value(c.kind, c.input)); });
    EXPECT_EQ(failure == "<no error>" ? actual : failure, c.expected) << temporal_kind_name(c.kind);
  }
}

TEST(TemporalFromValue, EpochNumbers) {
  // Nanoseconds of a second or more carry over: 1.5 * 10^9 is one second and half of the next.
  EXPECT_EQ(format_zoned_datetime(datetime_from_epoch(0, 1'500'000'000)), "1970-01-01T00:00:01.5Z");
  EXPECT_EQ(format_zoned_datetime(datetime_from_epoch(1, 1'000'000'000)), "1970-01-01T00:00:02Z");
  EXPECT_EQ(failure_of([] { datetime_from_epoch(0, -1); }),
            "datetime.fromepoch() nanoseconds out of range");
  // 3 * 10^9 fits an unsigned 32-bit number but not a signed one, and 5 * 10^9 fits neither. The
  // two cases end in different messages.
  EXPECT_EQ(failure_of([] { datetime_from_epoch(0, 3'000'000'000); }), "nanoseconds out of range");
  EXPECT_EQ(failure_of([] { datetime_from_epoch(0, 5'000'000'000); }),
            "datetime.fromepoch() nanoseconds out of range");
  // The carry would push the seconds past the 64-bit limit, so it must end in a range failure and
  // not wrap to a negative count.
  EXPECT_EQ(failure_of([] { datetime_from_epoch(INT64_MAX, 1'000'000'000); }),
            "epoch datetime out of range");
  EXPECT_EQ(format_zoned_datetime(datetime_from_epoch_millis(1'500)), "1970-01-01T00:00:01.5Z");
}

}  // namespace
}  // namespace zarn::types
