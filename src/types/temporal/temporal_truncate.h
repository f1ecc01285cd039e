#pragma once
// Truncation of temporal values to a unit, followed by the components of a
// field map (datetime.truncate('week', dt, {dayOfWeek: 3, hour: 9})).
// failures throw an invalid-query EngineError whose message() is the bare reason.

#include "types/property_value.h"
#include "types/temporal/temporal_map.h"
#include "types/temporal/temporal_names.h"
#include "types/temporal/temporal_values.h"

namespace zarn::types {

DateValue truncate_date_unit(TruncateUnit unit, const DateValue& date);
LocalTimeValue truncate_time_unit(TruncateUnit unit, const LocalTimeValue& time);
// Date units truncate the date and give midnight; time units keep the date.
// The map's components then replace parts of the result.
LocalDateTimeValue temporal_truncate(TruncateUnit unit, const LocalDateTimeValue& value,
                                     const TemporalFieldMap& fields);
// The map's date components over an already truncated date; "dayOfWeek"
// picks that day of the date's ISO week.
DateValue truncate_week_day(const DateValue& date, const TemporalFieldMap& fields);
LocalTimeValue time_fields_over_base(const LocalTimeValue& time, const TemporalFieldMap& fields);

struct TimeTruncateInput {
  LocalTimeValue time;
  ZoneInfo zone;
};
struct DateTimeTruncateInput {
  LocalDateTimeValue datetime;
  ZoneInfo zone;
};
TimeTruncateInput check_time_truncate_input(const PropertyValue& value);
DateTimeTruncateInput check_datetime_truncate_input(const PropertyValue& value);

// kind.truncate(unit, input, fields) for the five instant kinds, including
// the zone of the result: the map's "timezone", else the input's own.
PropertyValue truncate_temporal(TemporalKind kind, TruncateUnit unit, const PropertyValue& input,
                                const TemporalFieldMap& fields);

}  // namespace zarn::types
