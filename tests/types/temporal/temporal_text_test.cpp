/*
 * Checks how temporal texts are parsed and formatted: dates, UTC offsets, times, datetimes with
 * and without zones, and durations. Accepted texts are compared with the parsed value, or with the
 * canonical text formatted from it. Refused texts go through failure_of, which turns the thrown
 * EngineError into its message, so the wording of an error is part of what is checked. Loops over
 * tables stream the text into the assertion, so a failure names its row. The last test runs the
 * other way, from values to text and back.
 */
#include "types/temporal/temporal_text.h"

#include <gtest/gtest.h>

#include "types/temporal/temporal_test_support.h"

namespace zarn::types {
namespace {

using testing::failure_of;

struct DateCase {
  const char* text;
  DateValue expected;
};

TEST(TemporalText, DateForms) {
  // Without dashes the digit count picks the form: eight digits are year, month and day, seven a
  // year and day of year, six a year and month, four a year. Day 60 of 2024 is 29 February, as 31
  // + 29 = 60. Parts left out become 1. A week date may land in another calendar year: week 53 of
  // 2020 starts on Monday 28 December, so its day 5 is 2021-01-01.
  const DateCase cases[] = {
      {"2024-03-05", {2024, 3, 5}},    {"20240305", {2024, 3, 5}},
      {"2024-W01-1", {2024, 1, 1}},    {"2024W011", {2024, 1, 1}},
      {"2024-W011", {2024, 1, 1}},     {"2024W01-1", {2024, 1, 1}},
      {"2024-W01", {2024, 1, 1}},      {"2020-W53-5", {2021, 1, 1}},
      {"2024", {2024, 1, 1}},          {"202403", {2024, 3, 1}},
      {"2024-03", {2024, 3, 1}},       {"2024060", {2024, 2, 29}},
      {"2024-060", {2024, 2, 29}},     {"-000044-03-15", {-44, 3, 15}},
      {"+002024-03-05", {2024, 3, 5}},
  };
  for (const DateCase& c : cases) EXPECT_EQ(parse_date(c.text), c.expected) << c.text;
}

struct FailureCase {
  const char* text;
  const char* message;
};

TEST(TemporalText, DateFailures) {
  // Well-formed texts fail too when the calendar has no such day: 2021 has 52 ISO weeks and 2023
  // has 365 days. Other rows pin which part the message blames when a piece is not a number.
  const FailureCase cases[] = {
      {"2024-W1", "invalid ISO week date"},
      {"2021-W53-1", "invalid ISO week date"},
      {"x-W01-1", "invalid ISO week year"},
      {"2024-Wx-1", "invalid ISO week"},
      {"2024-W01-x", "invalid ISO day"},
      {"2023-366", "ordinalDay must be valid for year"},
      {"24-03-05", "invalid date"},
      {"2023-02-29", "invalid date"},
      {"abcd-03", "invalid year"},
      {"2024-1x", "invalid month"},
      {"", "invalid date"},
  };
  for (const FailureCase& c : cases)
    EXPECT_EQ(failure_of([&] { parse_date(c.text); }), c.message) << c.text;
}

TEST(TemporalText, OffsetForms) {
  EXPECT_EQ(parse_utc_offset("Z").seconds_east, 0);
  EXPECT_EQ(parse_utc_offset("+00").seconds_east, 0);
  // 5 * 3600 + 30 * 60 = 19800, with or without the colon.
  EXPECT_EQ(parse_utc_offset("+0530").seconds_east, 19'800);
  EXPECT_EQ(parse_utc_offset("+05:30").seconds_east, 19'800);
  // The sign must survive an hour of zero, so it cannot be taken from the parsed hour number.
  EXPECT_EQ(parse_utc_offset("-00:30").seconds_east, -1'800);
  EXPECT_EQ(parse_utc_offset("+01:02:03").seconds_east, 3'723);
  const FailureCase cases[] = {
      {"+05-30", "offset separator must be ':'"},
      {"+05:60", "offset minute and second must be in 0..=59"},
      {"+26:00", "offset out of range"},
      {"05:30", "offset must start with '+' or '-'"},
      {"+5", "offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS"},
      {"+a0", "invalid offset hour"},
      {"+01:0x", "invalid offset minute"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(failure_of([&] { parse_utc_offset(c.text); }), c.message) << c.text;
  }
}

TEST(TemporalText, TimesAndDatetimes) {
  // Seconds are left out when they and the fraction are zero, and a fraction loses its trailing
  // zeros.
  EXPECT_EQ(format_local_time(parse_local_time("09:05:00")), "09:05");
  EXPECT_EQ(format_local_time(parse_local_time("09:05:00.250")), "09:05:00.25");
  EXPECT_EQ(format_local_time(parse_local_time("09:05:07.000000001")), "09:05:07.000000001");
  EXPECT_EQ(failure_of([] { parse_local_time("24:00"); }), "invalid wall clock time");
  EXPECT_EQ(failure_of([] { parse_zoned_time("12:00"); }), "missing zone offset");
  EXPECT_EQ(parse_zoned_time("12:00-03:00").offset.seconds_east, -10'800);
  EXPECT_EQ(format_zoned_time(parse_zoned_time("12:00+00:00")), "12:00Z");
  EXPECT_EQ(parse_local_datetime("2024-W01-1T10:00"),
            (LocalDateTimeValue{{2024, 1, 1}, {10, 0, 0, 0}}));
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(
      failure_of([] { parse_local_datetime("2024-W01-1"); }).rfind("invalid local datetime: ", 0),
      0u);
}

TEST(TemporalText, ZonedDatetimes) {
  // The leading minus belongs to the year and the last one to the offset; neither may be taken for
  // a date separator.
  const ZonedDateTimeValue negative_year = parse_zoned_datetime("-002024-03-05T09:05-05:00");
  EXPECT_EQ(negative_year.offset.seconds_east, -18'000);
  EXPECT_EQ(negative_year.datetime.date.year, -2024);
  const ZonedDateTimeValue paris = parse_zoned_datetime("2024-03-05T09:05+01:00[Europe/Paris]");
  EXPECT_EQ(paris.zone_id, "Europe/Paris");
  EXPECT_EQ(paris.offset.seconds_east, 3'600);
  // With no offset in the text, the zone supplies it: Paris is on summer time in July, hence
  // +02:00.
  const ZonedDateTimeValue resolved = parse_zoned_datetime("2024-07-05T09:05[Europe/Paris]");
  EXPECT_EQ(format_zoned_datetime(resolved), "2024-07-05T09:05+02:00[Europe/Paris]");
  // A bracket that holds an offset instead of a zone name leaves zone_id empty.
  EXPECT_EQ(parse_zoned_datetime("2024-03-05T09:05+01:00[+01:00]").zone_id, std::nullopt);
  // An unknown zone gives a different message depending on whether an offset came with it. In the
  // last row both parts are valid alone, but Paris is at +01:00 on 5 March.
  const FailureCase cases[] = {
      {"2024-03-05T09:05", "missing datetime offset"},
      {"2024-03-05T09:05[UTC", "zone id suffix must end with ']'"},
      {"2024-03-05T09:05[Mars/Olympus]", "invalid zone id or local datetime"},
      {"[Mars/Olympus]", "invalid zone id or local datetime"},
      {"2024-03-05T09:05+01:00[Mars/Olympus]", "invalid zone id"},
      {"2024-03-05T09:05+02:00[Europe/Paris]",
       "offset +02:00 does not agree with time zone Europe/Paris at 2024-03-05T09:05"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(failure_of([&] { parse_zoned_datetime(c.text); }), c.message) << c.text;
  }
}

struct DurationCase {
  const char* text;
  DurationValue expected;
  // Null marks a text that must be refused; expected is then not looked at.
  const char* canonical;
};

TEST(TemporalText, Durations) {
  // The value holds months, days and nanoseconds, which do not carry into each other: PT36H stays
  // 36 hours. A fraction does spill downwards. Half of an average month of 30.436875 days is
  // 15.2184375 days, and the 0.2184375 day left over is 18873 seconds, or 5:14:33.
  const DurationCase cases[] = {
      {"P1Y2M3DT4H5M6.5S", {14, 3, 14'706'500'000'000}, "P1Y2M3DT4H5M6.5S"},
      {"P2W", {0, 14, 0}, "P14D"},
      {"PT36H", {0, 0, 129'600'000'000'000}, "PT36H"},
      {"PT90M", {0, 0, 5'400'000'000'000}, "PT1H30M"},
      {"P1.5M", {1, 15, 18'873'000'000'000}, "P1M15DT5H14M33S"},
      {"P0001-02-03T04:05:06", {14, 3, 14'706'000'000'000}, "P1Y2M3DT4H5M6S"},
      {"PT0S", {0, 0, 0}, "PT0S"},
      {"P", {0, 0, 0}, "PT0S"},
      {"PT", {0, 0, 0}, "PT0S"},
      {"P-1Y-2M", {-14, 0, 0}, "P-1Y-2M"},
      {"PT-0.5S", {0, 0, -500'000'000}, "PT-0.5S"},
      {"PT-1M-1S", {0, 0, -61'000'000'000}, "PT-1M-1S"},
      {"-P1D", {0, -1, 0}, "P-1D"},
      {"p1dt2h", {0, 1, 7'200'000'000'000}, "P1DT2H"},
      {"PT1D2H", {0, 0, 0}, nullptr},  // a date designator in the time part
  };
  for (const DurationCase& c : cases) {
    if (c.canonical == nullptr) {
      EXPECT_EQ(failure_of([&] { parse_duration(c.text); }), "invalid duration") << c.text;
      continue;
    }
    const DurationValue d = parse_duration(c.text);
    EXPECT_EQ(d, c.expected) << c.text;
    EXPECT_EQ(format_duration(d), c.canonical) << c.text;
    // The canonical text may differ from the input, but it must parse to the same value.
    EXPECT_EQ(parse_duration(format_duration(d)), d) << c.text;
  }
  EXPECT_EQ(failure_of([] { parse_duration("1D"); }), "duration must start with P");
  // The count fits in 64 bits, but twelve times as many months would not, so it must be refused
  // rather than wrap.
  EXPECT_EQ(failure_of([] { parse_duration("P9223372036854775807Y"); }),
            "duration field outside supported range");
}

TEST(TemporalText, CanonicalTextsParseBack) {
  const TemporalValue values[] = {
      DateValue{-44, 3, 15},
      DateValue{9, 1, 1},
      LocalTimeValue{9, 5, 0, 250'000'000},
      ZonedTimeValue{{9, 5, 7, 0}, {-16'200}},
      LocalDateTimeValue{{2024, 3, 5}, {9, 5, 0, 1}},
      ZonedDateTimeValue{{{2024, 3, 5}, {9, 5, 0, 0}}, {3'600}, "Europe/Paris"},
      ZonedDateTimeValue{{{2024, 3, 5}, {9, 5, 0, 0}}, {3'723}, std::nullopt},
      DurationValue{-14, 3, -61'000'000'001},
  };
  for (const TemporalValue& value : values) {
    const std::string text = format_temporal(value);
    // The text alone does not say its kind, so the tag taken from the value selects the parser.
    EXPECT_EQ(parse_temporal(temporal_tag(value), text), value) << text;
  }
  EXPECT_EQ(format_date(DateValue{-44, 3, 15}), "-000044-03-15");
  EXPECT_EQ(format_utc_offset(UtcOffsetValue{3'723}), "+01:02:03");
}

}  // namespace
}  // namespace zarn::types
