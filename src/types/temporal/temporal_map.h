#pragma once
// Temporal values from maps of named components: date({year: 2020, week: 3}),
// time({hour: 12, timezone: '+01:00'}), duration({days: 1.5}). Constant
// folding and the map constructor SQL function both hand their map over as a
// field map, so both compute the same value. Failures throw an
// invalid-query EngineError whose message() is the bare reason.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "types/property_value.h"
#include "types/temporal/temporal_names.h"
#include "types/temporal/temporal_values.h"

namespace zarn::types {

// A boolean, list or any other value no other field alternative holds.
struct OtherFieldValue {
  friend bool operator==(const OtherFieldValue&, const OtherFieldValue&) = default;
};

// One map value: Null, Other, Integer, Float, String, Date, LocalTime, Time,
// LocalDateTime, DateTime (in this order).
using TemporalFieldValue =
    std::variant<std::monostate, OtherFieldValue, std::int64_t, double, std::string, DateValue,
                 LocalTimeValue, ZonedTimeValue, LocalDateTimeValue, ZonedDateTimeValue>;

// Keys in source order; a lookup takes the first entry with the exact key.
using TemporalFieldMap = std::vector<std::pair<std::string, TemporalFieldValue>>;

TemporalFieldValue field_value_from_property(const PropertyValue& value);

// The zone information a value carries: none, a fixed offset, or a zone id
// with the offset the value had in it.
struct NamedZone {
  std::string zone_id;
  UtcOffsetValue offset;
  friend bool operator==(const NamedZone&, const NamedZone&) = default;
};
using ZoneInfo = std::variant<std::monostate, UtcOffsetValue, NamedZone>;

// The value of the temporal `kind` built from the map.
PropertyValue temporal_from_map(TemporalKind kind, const TemporalFieldMap& fields);

// The date of the map's calendar, week, ordinal or quarter fields, with the
// base date (or the map's "date" entry) supplying absent parts.
DateValue date_from_map_fields(const TemporalFieldMap& fields, std::optional<DateValue> base);
// The time of the map's hour ... nanosecond fields over an optional base time.
LocalTimeValue time_from_map_fields(const TemporalFieldMap& fields, bool hour_required,
                                    std::optional<LocalTimeValue> base);
// Reads an unsigned 8-bit field ("dayOfWeek" for truncation).
std::optional<std::uint8_t> map_u8(const TemporalFieldMap& fields, std::string_view key);
// The "timezone" entry as an offset (times) or as an offset or zone name
// (datetimes); absent when the map has none.
std::optional<UtcOffsetValue> map_timezone_offset(const TemporalFieldMap& fields);
using TimezoneEntry = std::variant<UtcOffsetValue, std::string>;
std::optional<TimezoneEntry> map_timezone_string(const TemporalFieldMap& fields);

}  // namespace zarn::types
