#pragma once
// The POSIX TZ rule at the end of a zone file ("CET-1CEST,M3.5.0,M10.5.0/3"):
// the zone's daylight-saving rule for times after its last listed transition.
// The system's zone files list transitions only up to 2037; later offsets
// come from this rule.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarn::types {

class PosixTzRule {
 public:
  // Nothing for text that is not a rule with daylight saving time.
  static std::optional<PosixTzRule> parse(std::string_view text);

  std::int32_t standard_offset() const { return std_east_; }
  std::int32_t daylight_offset() const { return dst_east_; }
  // Seconds east of UTC in force at the instant.
  std::int32_t offset_at(std::int64_t epoch_seconds) const;

 private:
  // When daylight time starts or ends: a day of the year, and the local time
  // of day in seconds (may be negative or beyond 24 hours).
  struct Transition {
    enum class Kind { JulianNoLeap, ZeroBasedDay, MonthWeekDay };
    Kind kind = Kind::MonthWeekDay;
    int day = 0;  // Jn: 1..365; n: 0..365; M: weekday 0 (Sunday)..6
    int month = 0;
    int week = 0;  // 1..5, 5 = the last such weekday of the month
    std::int32_t time = 2 * 3600;

    std::int64_t epoch_day(std::int64_t year) const;
  };

  std::int32_t std_east_ = 0;
  std::int32_t dst_east_ = 0;
  Transition start_, end_;
};

// The rule of a zone of the system's database (by its database name), read
// once per zone; nothing when the zone keeps no daylight saving time.
const PosixTzRule* posix_rule_of_zone(std::string_view zone_name);

}  // namespace zarn::types
