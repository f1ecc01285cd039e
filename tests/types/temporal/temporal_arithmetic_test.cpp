/*
 * Checks adding, subtracting and scaling of temporal values, and the rounding and field builders
 * beneath them. Operands are parsed from text into property values, and results are turned back
 * into canonical text for comparison. Three outcomes are kept apart: a value, an empty optional
 * when the operation doesn't apply to the operand types, and a failure whose message failure_of
 * returns.
 */
#include "types/temporal/temporal_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "types/temporal/duration.h"
#include "types/temporal/temporal_property.h"
#include "types/temporal/temporal_test_support.h"
#include "types/temporal/temporal_text.h"

namespace zarn::types {
namespace {

using testing::failure_of;

PropertyValue temporal(std::uint8_t tag, const char* text) {
  return to_property_value(parse_temporal(tag, text));
}
PropertyValue date(const char* text) { return temporal(kDateTag, text); }
PropertyValue dur(const char* text) { return temporal(kDurationTag, text); }

// The two markers can't be mistaken for canonical text, so a table row or check can expect them
// like an ordinary result.
std::string text_of(const std::optional<PropertyValue>& value) {
  if (!value) return "<not applicable>";
  return temporal_canonical_text(*value).value_or("<not temporal>");
}

struct ArithmeticCase {
  std::uint8_t tag;
  const char* value;
  const char* duration;
  bool add;
  const char* expected;
};

TEST(TemporalArithmetic, ShiftsByDurations) {
  // Months move first and the day is cut to the month's end: 2024-01-31 plus P1M1D goes to 02-29,
  // then to 03-01. A date takes just the whole days of a time part, rounded toward zero, so 47
  // hours move it one day forward and -47 hours one day back. Times of day wrap at midnight and
  // ignore days.
  const ArithmeticCase cases[] = {
      {kDateTag, "2024-01-31", "P1M", true, "2024-02-29"},
      {kDateTag, "2023-01-31", "P1M", true, "2023-02-28"},
      {kDateTag, "2024-01-31", "P1M1D", true, "2024-03-01"},
      {kDateTag, "2024-03-31", "P1M", false, "2024-02-29"},
      {kDateTag, "2024-01-01", "PT47H", true, "2024-01-02"},
      {kDateTag, "2024-01-01", "PT-47H", true, "2023-12-31"},
      {kLocalTimeTag, "23:30", "PT1H", true, "00:30"},
      {kLocalTimeTag, "00:30", "PT1H", false, "23:30"},
      {kLocalTimeTag, "12:00", "P1D", true, "12:00"},
      {kZonedTimeTag, "23:30+01:00", "PT1H", true, "00:30+01:00"},
      {kLocalDateTimeTag, "2024-01-01T23:30", "PT1H", true, "2024-01-02T00:30"},
      {kLocalDateTimeTag, "2024-01-01T00:30", "PT1H", false, "2023-12-31T23:30"},
      {kZonedDateTimeTag, "2024-01-01T00:30+01:00", "P1D", true, "2024-01-02T00:30+01:00"},
      {kDurationTag, "P1D", "P2D", false, "P-1D"},
      {kDurationTag, "P1M", "P-1M", true, "PT0S"},
  };
  for (const ArithmeticCase& c : cases) {
    const PropertyValue value = temporal(c.tag, c.value);
    const std::optional<PropertyValue> result =
        c.add ? add_temporal_values(value, dur(c.duration))
              : subtract_temporal_values(value, dur(c.duration));
    EXPECT_EQ(text_of(result), c.expected) << c.value << (c.add ? " + " : " - ") << c.duration;
  }
  EXPECT_EQ(text_of(add_temporal_values(dur("P1M"), date("2024-01-31"))), "2024-02-29");
}

TEST(TemporalArithmetic, Failures) {
  EXPECT_EQ(failure_of([] { (void)add_temporal_values(date("9999-12-31"), dur("P1D")); }),
            "invalid calendar date");
  // The zone name is what blocks this; a datetime with a plain offset is shifted in the table
  // above.
  const PropertyValue paris = temporal(kZonedDateTimeTag, "2024-03-05T09:05+01:00[Europe/Paris]");
  EXPECT_EQ(failure_of([&] { (void)add_temporal_values(paris, dur("P1D")); }),
            "named-zone datetime duration arithmetic is not implemented");
  const PropertyValue max_months(DurationValue{std::numeric_limits<std::int64_t>::max(), 0, 0});
  EXPECT_EQ(failure_of([&] { (void)add_temporal_values(max_months, dur("P1M")); }),
            "duration field outside supported range");
  // Order matters for subtraction: a duration plus a date works, a duration minus a date doesn't
  // apply.
  EXPECT_EQ(text_of(subtract_temporal_values(dur("P1D"), date("2024-01-01"))), "<not applicable>");
  EXPECT_EQ(text_of(divide_duration_value(PropertyValue(std::int64_t{2}), dur("P1D"))),
            "<not applicable>");
  EXPECT_EQ(text_of(add_temporal_values(date("2024-01-01"), PropertyValue(std::int64_t{1}))),
            "<not applicable>");
}

TEST(TemporalArithmetic, ScalingDurations) {
  const auto mul = [](const char* d, double x) {
    return text_of(multiply_duration_value(dur(d), PropertyValue(x)));
  };
  const auto div = [](const char* d, double x) {
    return text_of(divide_duration_value(dur(d), PropertyValue(x)));
  };
  EXPECT_EQ(mul("P1M", 1.5), "P1M15DT5H14M33S");
  EXPECT_EQ(mul("P1D", 0.5), "PT12H");
  EXPECT_EQ(mul("PT1S", 0.5), "PT0.5S");
  // A third of 10^9 nanoseconds is 333333333.33, which rounds to 333333333.
  EXPECT_EQ(div("PT1S", 3), "PT0.333333333S");
  // Dividing by infinity is accepted and gives zero, while multiplying by infinity is refused
  // below.
  EXPECT_EQ(div("P1D", INFINITY), "PT0S");
  EXPECT_EQ(text_of(multiply_duration_value(PropertyValue(std::int64_t{2}), dur("P1D"))), "P2D");
  EXPECT_EQ(failure_of([&] { div("P1D", 0.0); }), "duration division by zero");
  // Negative zero compares equal to zero, so it gets the same message.
  EXPECT_EQ(failure_of([&] { div("P1D", -0.0); }), "duration division by zero");
  EXPECT_EQ(failure_of([&] { mul("P1D", NAN); }), "duration arithmetic factor must be finite");
  EXPECT_EQ(failure_of([&] { mul("P1D", INFINITY); }), "duration arithmetic factor must be finite");
}

TEST(TemporalArithmetic, BuildersAndRounding) {
  EXPECT_EQ(round_nanos(2.5), 2);
  EXPECT_EQ(round_nanos(3.5), 4);
  EXPECT_EQ(round_nanos(-2.5), -2);
  EXPECT_EQ(round_nanos(2.6), 3);
  // This is the double just below 3.5, yet it must go to 4 as 3.5 does.
  EXPECT_EQ(round_nanos(3.4999999999999996), 4);
  // At this size neighbouring doubles are one apart, so adding 0.5 and flooring would give
  // 7200000000000002.
  EXPECT_EQ(round_nanos(7'200'000'000'000'001.0), 7'200'000'000'000'001);  // integral: no tie
  DurationFields<std::int64_t> f;
  // Sixty minutes are one more hour, and that total is beyond a signed 64-bit hour count, so the
  // builder must fail rather than wrap.
  f.hours = std::numeric_limits<std::int64_t>::max();
  f.minutes = 60;
  EXPECT_EQ(failure_of([&] { duration_from_fields(f); }), "duration field outside supported range");
  DurationFields<double> g;
  // Converting NaN to an integer is undefined in C++, so it has to be caught as a failure.
  g.days = NAN;
  EXPECT_EQ(failure_of([&] { duration_from_float_fields(g); }), "duration field must be finite");
}

}  // namespace
}  // namespace zarn::types
