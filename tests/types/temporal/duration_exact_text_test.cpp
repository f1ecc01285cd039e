// Duration text with fractions is read exactly: stored texts read back to the
// same value, however often they are formatted and parsed again.

#include <gtest/gtest.h>

#include <string>

#include "types/temporal/temporal_text.h"
#include "types/temporal/temporal_test_support.h"

namespace zarn::types {
namespace {

using testing::failure_of;

TEST(DurationExactText, FractionsReadExactly) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // A fraction moves down into smaller units: 0.177 of a minute is 10.62 seconds, and half a month
  // is 1314873 seconds, printed as 15DT5H14M33S. The fraction of a year becomes months first, so
  // -0.1Y is -1.2 months and 0.2 of a month is left for days and time. The text with
  // 2562047788015215 hours adds up to 9223372036854775807 whole seconds, the largest signed 64-bit
  // number.
  const Case cases[] = {
      {"PT44210774,177M", "PT736846H14M10.62S"},
      {"PT736846H14M10.62S", "PT736846H14M10.62S"},
      {"PT53787530H34M49.8S", "PT53787530H34M49.8S"},
      {"PT2000H0.000000001S", "PT2000H0.000000001S"},
      {"PT-2000H-0.000000001S", "PT-2000H-0.000000001S"},
      {"PT2562047788015215H30M7.999999999S", "PT2562047788015215H30M7.999999999S"},
      {"P0.5Y", "P6M"},
      {"P1.5M", "P1M15DT5H14M33S"},
      {"P-0.1Y", "P-1M-6DT-2H-5M-49.2S"},
      {"P1Y-0.5M", "P1Y-15DT-5H-14M-33S"},
      {"PT0.0000000005S", "PT0S"},               // a tie rounds to even
      {"PT0.0000000015S", "PT0.000000002S"},
      {"PT0.00000000050000000000001S", "PT0S"},  // digits past 18 places are dropped
      {"P0000-00-00T00:00:01.25", "PT1.25S"},
      {"P.5D", "PT12H"},
  };
  for (const Case& c : cases) {
    const DurationValue d = parse_duration(c.text);
    EXPECT_EQ(format_duration(d), c.canonical) << c.text;
  }
  // 10^30 seconds are 10^39 nanoseconds, more than a signed 128-bit integer holds, so this has to
  // end in a range failure.
  EXPECT_EQ(failure_of([] { parse_duration("PT1" + std::string(30, '0') + ".5S"); }),
            "duration field outside supported range");
  EXPECT_EQ(failure_of([] { parse_duration("PT1.5.5S"); }), "invalid duration");
}

TEST(DurationExactText, EveryCanonicalTextReadsBackToItself) {
  const std::int64_t big = 9'000'000'000'000'000;
  // The values include a single nanosecond, opposite signs within one duration, and a nanosecond
  // total beyond 64 bits, where a detour through double would lose the last digits.
  const DurationValue values[] = {
      {0, 0, static_cast<__int128>(193'632'069'989) * 1'000'000'000 + 800'000'000},  // PT53787530H34M49.8S
      {0, 0, 7'200'000'000'000'001},                 // PT2000H0.000000001S
      {-13, -2, -7'200'000'000'000'001},
      {big, big, static_cast<__int128>(big) * 3'600'000'000'000 + 999'999'999},
      {0, 0, 1},
      {0, 0, -999'999'999},
      {5, -3, 12'345'678'901'234'567},
  };
  for (const DurationValue& value : values) {
    const std::string text = format_duration(value);
    DurationValue again = parse_duration(text);
    // Repeating the trip exposes a slow drift that one pass could hide.
    for (int round = 0; round < 3; ++round) again = parse_duration(format_duration(again));
    EXPECT_EQ(again, value) << text;
    EXPECT_EQ(format_duration(again), text);
  }
}

}  // namespace
}  // namespace zarn::types
