#pragma once
// duration.between / inMonths / inDays / inSeconds: the distance from one
// temporal value to another. Failures throw an
// invalid-query EngineError whose message() is the bare reason.

#include <cstdint>
#include <optional>
#include <string>

#include "types/property_value.h"
#include "types/temporal/temporal_names.h"
#include "types/temporal/temporal_values.h"

namespace zarn::types {

// One operand. The year is 64-bit so that month shifts cannot overflow
// before they are tested, and so that lenient literals may name any year.
struct DurationOperand {
  enum class Kind : std::uint8_t { Date, LocalTime, Time, LocalDateTime, DateTime };
  struct Zone {
    std::int32_t offset = 0;             // seconds east; the stored offset of a named zone
    std::optional<std::string> zone_id;  // DateTime only
  };
  Kind kind = Kind::Date;
  std::int64_t year = 1970;  // Date, LocalDateTime, DateTime
  unsigned month = 1;
  unsigned day = 1;
  std::int64_t nanos = 0;  // nanoseconds since midnight
  Zone zone;               // Time, DateTime

  bool has_date() const {
    return kind == Kind::Date || kind == Kind::LocalDateTime || kind == Kind::DateTime;
  }
  bool has_zone() const { return kind == Kind::Time || kind == Kind::DateTime; }
};

// "duration between arguments must be temporal values" for anything but the
// five instant kinds (Null is the caller's business).
DurationOperand duration_between_values(const PropertyValue& value);
DurationValue duration_between_by_kind(DurationBetweenUnit unit, const DurationOperand& a,
                                       const DurationOperand& b);

// Whole months from a to b (both with a date).
std::int64_t months_between(const DurationOperand& a, const DurationOperand& b);
// Nanoseconds from the instant of a to that of b; a time-only operand borrows
// the other's date, an operand without zone the other's zone.
__int128 instant_nanos_between(const DurationOperand& a, const DurationOperand& b);
// The operand's date moved by n months, clamped to the month's end.
DurationOperand add_months_clamped(const DurationOperand& operand, std::int64_t months);

}  // namespace zarn::types
