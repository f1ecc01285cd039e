/*
 * Checks how the span between two temporal values splits into months, days and nanoseconds. Text
 * is parsed into a property value, reduced to a DurationOperand and handed in pairs to
 * duration_between_by_kind, whose unit decides which parts of the result may be non-zero. A table
 * drives that whole path. A second test fills operands by hand to reach wide years and an overflow
 * that the table leaves out.
 */
#include "types/temporal/duration_between.h"

#include <gtest/gtest.h>

#include "types/temporal/temporal_property.h"
#include "types/temporal/temporal_test_support.h"
#include "types/temporal/temporal_text.h"

namespace zarn::types {
namespace {

using testing::failure_of;
using U = DurationBetweenUnit;

DurationOperand operand(std::uint8_t tag, const char* text) {
  return duration_between_values(to_property_value(parse_temporal(tag, text)));
}

struct BetweenCase {
  U unit;
  std::uint8_t tag_a;
  const char* a;
  std::uint8_t tag_b;
  const char* b;
  DurationValue expected;
};

TEST(DurationBetween, Cases) {
  constexpr __int128 kHour = 3'600'000'000'000;
  // Months are counted first, then days, then the rest: 2020-01-01 plus 14 months is 2021-03-01,
  // and 14 days remain. From 2020-01-31T12:00 one month is cut back to 2020-02-29T12:00, which
  // leaves 12 hours. Against a bare time the clock readings are compared, so 10:00+01:00 and a
  // local 10:00 are zero apart.
  const BetweenCase cases[] = {
      {U::Between, kDateTag, "2020-01-01", kDateTag, "2021-03-15", {14, 14, 0}},
      {U::Between, kDateTag, "2021-03-15", kDateTag, "2020-01-01", {-14, -14, 0}},
      {U::Between,
       kLocalDateTimeTag,
       "2020-01-31T12:00",
       kLocalDateTimeTag,
       "2020-03-01T00:00",
       {1, 0, 12 * kHour}},
      {U::Months, kDateTag, "2020-01-31", kDateTag, "2020-02-28", {0, 0, 0}},
      {U::Months, kDateTag, "2020-01-31", kDateTag, "2020-02-29", {1, 0, 0}},
      {U::Days,
       kLocalDateTimeTag,
       "2020-01-01T23:00",
       kLocalDateTimeTag,
       "2020-01-02T22:00",
       {0, 0, 0}},
      {U::Seconds, kLocalTimeTag, "10:00", kLocalTimeTag, "12:30", {0, 0, 5 * kHour / 2}},
      {U::Months, kLocalTimeTag, "10:00", kLocalTimeTag, "12:30", {0, 0, 0}},
      {U::Days, kLocalTimeTag, "10:00", kLocalTimeTag, "12:30", {0, 0, 0}},
      {U::Between, kLocalTimeTag, "10:00", kLocalTimeTag, "12:30", {0, 0, 5 * kHour / 2}},
      {U::Seconds, kZonedTimeTag, "10:00+01:00", kLocalTimeTag, "10:00", {0, 0, 0}},
      {U::Seconds, kLocalTimeTag, "00:00", kZonedDateTimeTag, "2020-06-01T00:00Z", {0, 0, 0}},
      // Across a transition the zone is asked again for the shifted start.
      {U::Between,
       kZonedDateTimeTag,
       "2024-02-10T12:00+01:00[Europe/Paris]",
       kZonedDateTimeTag,
       "2024-04-10T12:00+02:00[Europe/Paris]",
       {2, 0, 0}},
  };
  for (const BetweenCase& c : cases) {
    const DurationValue d =
        duration_between_by_kind(c.unit, operand(c.tag_a, c.a), operand(c.tag_b, c.b));
    EXPECT_EQ(d, c.expected) << c.a << " -> " << c.b << " = " << format_duration(d);
  }
}

TEST(DurationBetween, WideYearsAndFailures) {
  DurationOperand a, b;
  a.year = 12345;
  b.year = 12345;
  b.month = 2;
  EXPECT_EQ(duration_between_by_kind(U::Months, a, b), (DurationValue{1, 0, 0}));
  EXPECT_EQ(failure_of([] { duration_between_values(PropertyValue(std::int64_t{5})); }),
            "duration between arguments must be temporal values");
  // A duration is temporal too, but it marks no point in time, so it is refused like the integer.
  EXPECT_EQ(failure_of([] { duration_between_values(to_property_value(parse_duration("P1D"))); }),
            "duration between arguments must be temporal values");
  // Each year times twelve still fits in 64 bits, but the difference, about 1.8e19 months,
  // doesn't, so the call must fail instead of wrapping.
  a.year = INT64_MIN / 12 + 1;
  b.year = INT64_MAX / 12 - 1;
  EXPECT_EQ(failure_of([&] { duration_between_by_kind(U::Between, a, b); }),
            "duration field outside supported range");
}

}  // namespace
}  // namespace zarn::types
