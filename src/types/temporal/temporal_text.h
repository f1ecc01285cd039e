#pragma once
// The canonical text of every temporal value and the parsers of every
// temporal kind. The canonical text is what a temporal blob holds after its
// tag, what rendering shows, and what the parsers read back to an equal value.
// Parse failures throw an invalid-query EngineError with the reason.

#include <cstdint>
#include <string>
#include <string_view>

#include "types/temporal/temporal_values.h"

namespace zarn::types {

DateValue parse_date(std::string_view text);
LocalTimeValue parse_local_time(std::string_view text);
ZonedTimeValue parse_zoned_time(std::string_view text);
UtcOffsetValue parse_utc_offset(std::string_view text);
LocalDateTimeValue parse_local_datetime(std::string_view text);
ZonedDateTimeValue parse_zoned_datetime(std::string_view text);
DurationValue parse_duration(std::string_view text);

std::string format_date(const DateValue& value);
std::string format_local_time(const LocalTimeValue& value);
std::string format_utc_offset(const UtcOffsetValue& value);
std::string format_zoned_time(const ZonedTimeValue& value);
std::string format_local_datetime(const LocalDateTimeValue& value);
std::string format_zoned_datetime(const ZonedDateTimeValue& value);
std::string format_duration(const DurationValue& value);
std::string format_temporal(const TemporalValue& value);

// Storage tags of the temporal kinds (a blob is the tag, then the text).
inline constexpr std::uint8_t kDateTag = 0x10;
inline constexpr std::uint8_t kLocalTimeTag = 0x11;
inline constexpr std::uint8_t kZonedTimeTag = 0x12;
inline constexpr std::uint8_t kLocalDateTimeTag = 0x13;
inline constexpr std::uint8_t kZonedDateTimeTag = 0x14;
inline constexpr std::uint8_t kDurationTag = 0x15;

std::uint8_t temporal_tag(const TemporalValue& value);
// The blob bytes: the tag, then the text (no terminator, no length).
std::string temporal_storage_blob(std::uint8_t tag, std::string_view text);
// Parses the text after a temporal tag with the parser of the tag's kind.
TemporalValue parse_temporal(std::uint8_t tag, std::string_view text);

}  // namespace zarn::types
