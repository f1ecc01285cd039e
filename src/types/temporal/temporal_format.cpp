// Canonical text of the temporal values (durations: duration_text.cpp).
#include <fmt/format.h>

#include <cstdlib>

#include "types/temporal/temporal_text.h"

namespace zarn::types {

// A negative year gets the prefix "-00" before its four-digit magnitude, giving the six-digit
// signed form: year -44, month 3, day 15 becomes "-000044-03-15".
std::string format_date(const DateValue& value) {
  const char* sign = value.year < 0 ? "-00" : "";
  return fmt::format("{}{:04}-{:02}-{:02}", sign, std::abs(int{value.year}), value.month,
                     value.day);
}

// Writes the shortest form that loses nothing: 12:30 with zero seconds and nanoseconds is "12:30".
// A nonzero fraction keeps the seconds even when they are zero, as in "12:30:00.5".
std::string format_local_time(const LocalTimeValue& value) {
  std::string out = fmt::format("{:02}:{:02}", value.hour, value.minute);
  if (value.second == 0 && value.nanosecond == 0) return out;
  out += fmt::format(":{:02}", value.second);
  if (value.nanosecond == 0) return out;
  // Padding to nine digits fixes the place value before the trailing zeros go: 1,500,000 ns is
  // "001500000", then "0015". The early return for zero guarantees a nonzero digit to stop at.
  std::string fraction = fmt::format("{:09}", value.nanosecond);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return out + "." + fraction;
}

std::string format_utc_offset(const UtcOffsetValue& value) {
  if (value.seconds_east == 0) return "Z";
  // The sign is taken from the original value, because the hour part alone would lose it: -1800
  // seconds is "-00:30".
  const int magnitude = std::abs(value.seconds_east);
  std::string out = fmt::format("{}{:02}:{:02}", value.seconds_east < 0 ? '-' : '+',
                                magnitude / 3600, magnitude / 60 % 60);
  // Offset seconds appear only when the offset is not a whole number of minutes: 3690 gives
  // "+01:01:30".
  if (magnitude % 60 != 0) out += fmt::format(":{:02}", magnitude % 60);
  return out;
}

std::string format_zoned_time(const ZonedTimeValue& value) {
  return format_local_time(value.time) + format_utc_offset(value.offset);
}

std::string format_local_datetime(const LocalDateTimeValue& value) {
  return format_date(value.date) + "T" + format_local_time(value.time);
}

std::string format_zoned_datetime(const ZonedDateTimeValue& value) {
  std::string out = format_local_datetime(value.datetime) + format_utc_offset(value.offset);
  if (value.zone_id) out += "[" + *value.zone_id + "]";
  return out;
}

std::string format_temporal(const TemporalValue& value) {
  struct Formatter {
    std::string operator()(const DateValue& v) const { return format_date(v); }
    std::string operator()(const LocalTimeValue& v) const { return format_local_time(v); }
    std::string operator()(const ZonedTimeValue& v) const { return format_zoned_time(v); }
    std::string operator()(const LocalDateTimeValue& v) const { return format_local_datetime(v); }
    std::string operator()(const ZonedDateTimeValue& v) const { return format_zoned_datetime(v); }
    std::string operator()(const DurationValue& v) const { return format_duration(v); }
  };
  return std::visit(Formatter{}, value);
}

// The first alternative maps to kDateTag itself, so reordering the variant would change the
// meaning of blobs already written.
std::uint8_t temporal_tag(const TemporalValue& value) {
  // The variant order is the tag order.
  return static_cast<std::uint8_t>(kDateTag + value.index());
}

// The tag takes the first byte and the text follows without a separator, the layout
// append_temporal_json_object reads back.
std::string temporal_storage_blob(std::uint8_t tag, std::string_view text) {
  std::string blob;
  blob.reserve(text.size() + 1);
  blob.push_back(static_cast<char>(tag));
  blob.append(text);
  return blob;
}

}  // namespace zarn::types
