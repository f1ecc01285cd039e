#pragma once
// Temporal values from one non-map argument: text parsed as a literal of the
// kind, or another temporal value converted to the kind; and UTC datetimes
// from epoch numbers. Failures throw an
// invalid-query EngineError whose message() is the bare reason.

#include <cstdint>
#include <string_view>

#include "types/property_value.h"
#include "types/temporal/temporal_names.h"

namespace zarn::types {

// Null gives Null; a String is parsed; a temporal value is converted.
PropertyValue temporal_from_value(TemporalKind kind, const PropertyValue& value);
// "invalid {kind}() temporal literal '{text}': {reason}" on a parse failure.
PropertyValue temporal_from_string(TemporalKind kind, std::string_view text);

// Whole seconds in the nanoseconds carry into the seconds.
ZonedDateTimeValue datetime_from_epoch(std::int64_t seconds, std::int64_t nanoseconds);
ZonedDateTimeValue datetime_from_epoch_millis(std::int64_t milliseconds);

}  // namespace zarn::types
