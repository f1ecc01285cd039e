#pragma once
// Time zones: lookups in the operating system's time-zone database, and the
// operations that place a datetime in a zone or at an offset.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/temporal/temporal_values.h"

namespace zarn::types {

// The offsets a zone has at a wall-clock time: one, or those before and after
// a transition when the time falls into a gap (skipped) or a fold (repeated).
struct LocalOffsets {
  enum class Kind { Unique, Gap, Fold };
  Kind kind = Kind::Unique;
  std::int32_t before = 0;  // the single offset when Unique
  std::int32_t after = 0;
};

// The zone's name in the database, or nothing for an unknown identifier.
std::optional<std::string> zone_database_name(std::string_view zone_id);
// Offset of a known zone at an instant; "invalid zone id" when unknown.
std::int32_t zone_offset_at(std::string_view zone_id, std::int64_t epoch_seconds);
// Offsets of a zone at a local time in seconds; nothing when unknown.
std::optional<LocalOffsets> zone_offsets_at_local(std::string_view zone_id,
                                                  std::int64_t local_seconds);
// The system's zone name, or "UTC" when it cannot be determined.
std::string system_zone_name();

// The local datetime in the zone; a skipped time moves forward by the gap, a
// repeated time takes the earlier instant. zone_id is kept as passed in.
// Failure: "invalid zone id or local datetime".
ZonedDateTimeValue resolve_zone_local_datetime(const LocalDateTimeValue& local,
                                               std::string_view zone_id);
// The same instant in another zone ("invalid zone id").
ZonedDateTimeValue zoned_datetime_in_zone(const ZonedDateTimeValue& value,
                                          std::string_view zone_id);
// The same instant at a fixed offset, without zone.
ZonedDateTimeValue zoned_datetime_with_offset(const ZonedDateTimeValue& value,
                                              UtcOffsetValue offset);

}  // namespace zarn::types
