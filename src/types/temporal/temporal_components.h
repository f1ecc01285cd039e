#pragma once
// Named components of temporal values (the year of a date, the minutes of a
// duration, ...), UTC datetimes from epoch counts, and the current value of a
// kind from a clock reading. Failures throw an
// invalid-query EngineError whose message() is the bare reason.

#include <cstdint>
#include <optional>
#include <string_view>

#include "types/property_value.h"
#include "types/temporal/temporal_values.h"

namespace zarn::types {

// Integer, String or Null; nothing for a name the value's kind does not have
// or a non-temporal value. Any component of Null is Null. Names are
// case-sensitive.
std::optional<PropertyValue> temporal_component(const PropertyValue& value, std::string_view name);

ZonedDateTimeValue utc_datetime_from_epoch(std::int64_t seconds, std::int32_t nanos);
ZonedDateTimeValue utc_datetime_from_epoch_millis(std::int64_t millis);

// Kinds of current values: 0 date, 1 local time, 2 zoned time, 3 local
// datetime, 4 zoned datetime.
enum class CurrentKind : std::uint8_t { Date, LocalTime, ZonedTime, LocalDateTime, ZonedDateTime };

// The value of `kind` at the clock reading (epoch milliseconds) in the zone:
// an offset text ("+02:00") is a fixed offset without name, other text a zone
// identifier; no zone text means the system's zone.
PropertyValue current_temporal_value(CurrentKind kind, std::int64_t clock_millis,
                                     std::optional<std::string_view> zone);

}  // namespace zarn::types
