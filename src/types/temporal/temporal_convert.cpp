/*
 * Turns the argument of a temporal function into a value of the requested kind. Null stays Null, a
 * string goes to the kind's parser, and another temporal value is converted by keeping the parts
 * the target has; whatever is left throws a message naming the function. The two epoch kinds
 * accept neither strings nor single values here and have their own entry points, which settle the
 * nanoseconds and hand over to the UTC epoch builders.
 */
#include "types/temporal/temporal_convert.h"

#include <fmt/format.h>

#include <limits>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"
#include "types/temporal/temporal_components.h"
#include "types/temporal/temporal_text.h"

namespace zarn::types {
namespace {

// A time literal may leave out its offset; it is then at UTC.
ZonedTimeValue parse_time_literal_text(std::string_view text) {
  // The search for a sign starts at the second character, so a leading sign is not taken for an
  // offset. "10:00-03:00" goes to the zoned parser, "10:00" to the local one.
  const bool has_offset =
      (!text.empty() && text.back() == 'Z') ||
      (text.size() > 1 && text.find_first_of("+-", 1) != std::string_view::npos);
  if (has_offset) return parse_zoned_time(text);
  return ZonedTimeValue{parse_local_time(text), UtcOffsetValue{0}};
}

PropertyValue parse_kind(TemporalKind kind, std::string_view text) {
  switch (kind) {
    case TemporalKind::Date: return PropertyValue(parse_date(text));
    case TemporalKind::LocalTime: return PropertyValue(parse_local_time(text));
    case TemporalKind::Time: return PropertyValue(parse_time_literal_text(text));
    case TemporalKind::LocalDateTime: return PropertyValue(parse_local_datetime(text));
    case TemporalKind::DateTime: return PropertyValue(parse_zoned_datetime(text));
    case TemporalKind::Duration: return PropertyValue(parse_duration(text));
    // The epoch kinds have no text form and leave the switch for the throw below.
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: break;
  }
  throw invalid_query(
      fmt::format("{}() does not accept a string argument", temporal_kind_name(kind)));
}

// Returns nothing when the value lacks a part the target needs: a date alone does not become a
// datetime, and a time does not become a date. Wall-clock fields are copied and never shifted to
// UTC, so 10:00 at +02:00 becomes the local time 10:00.
std::optional<PropertyValue> convert(TemporalKind kind, const PropertyValue& value) {
  const auto& data = value.data;
  switch (kind) {
    case TemporalKind::Date:
      if (const auto* v = std::get_if<DateValue>(&data)) return PropertyValue(*v);
      if (const auto* v = std::get_if<LocalDateTimeValue>(&data)) return PropertyValue(v->date);
      if (const auto* v = std::get_if<ZonedDateTimeValue>(&data))
        return PropertyValue(v->datetime.date);
      return std::nullopt;
    case TemporalKind::LocalTime:
      if (const auto* v = std::get_if<LocalTimeValue>(&data)) return PropertyValue(*v);
      if (const auto* v = std::get_if<ZonedTimeValue>(&data)) return PropertyValue(v->time);
      if (const auto* v = std::get_if<LocalDateTimeValue>(&data)) return PropertyValue(v->time);
      if (const auto* v = std::get_if<ZonedDateTimeValue>(&data))
        return PropertyValue(v->datetime.time);
      return std::nullopt;
    case TemporalKind::Time:
      if (const auto* v = std::get_if<ZonedTimeValue>(&data)) return PropertyValue(*v);
      // Local values carry no offset, so the result takes the default one.
      if (const auto* v = std::get_if<LocalTimeValue>(&data))
        return PropertyValue(ZonedTimeValue{*v, {}});
      if (const auto* v = std::get_if<LocalDateTimeValue>(&data))
        return PropertyValue(ZonedTimeValue{v->time, {}});
      if (const auto* v = std::get_if<ZonedDateTimeValue>(&data)) {
        // The offset survives, but a named zone is lost because a zoned time has no field for it.
        return PropertyValue(ZonedTimeValue{v->datetime.time, v->offset});
      }
      return std::nullopt;
    case TemporalKind::LocalDateTime:
      if (const auto* v = std::get_if<LocalDateTimeValue>(&data)) return PropertyValue(*v);
      if (const auto* v = std::get_if<ZonedDateTimeValue>(&data)) return PropertyValue(v->datetime);
      return std::nullopt;
    case TemporalKind::DateTime:
      if (const auto* v = std::get_if<LocalDateTimeValue>(&data)) {
        // The wall clock is kept as it stands, with the default offset and no zone name.
        return PropertyValue(ZonedDateTimeValue{*v, {}, std::nullopt});
      }
      if (const auto* v = std::get_if<ZonedDateTimeValue>(&data)) return PropertyValue(*v);
      return std::nullopt;
    case TemporalKind::Duration:
      if (const auto* v = std::get_if<DurationValue>(&data)) return PropertyValue(*v);
      return std::nullopt;
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: break;
  }
  return std::nullopt;
}

// Returns null for the epoch kinds, which tells temporal_from_value to use its generic message
// instead.
const char* conversion_message(TemporalKind kind) {
  switch (kind) {
    case TemporalKind::Date:
      return "date() argument must be a string, date, localdatetime, or datetime";
    case TemporalKind::LocalTime:
      return "localtime() argument must be a string, time, localtime, localdatetime, or datetime";
    case TemporalKind::Time:
      return "time() argument must be a string, time, localtime, localdatetime, or datetime";
    case TemporalKind::LocalDateTime:
      return "localdatetime() argument must be a string, localdatetime, or datetime";
    case TemporalKind::DateTime:
      return "datetime() argument must be a string, localdatetime, or datetime";
    case TemporalKind::Duration: return "duration() argument must be a string or duration";
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: break;
  }
  return nullptr;
}

}  // namespace

PropertyValue temporal_from_string(TemporalKind kind, std::string_view text) {
  // Kept outside the try block, so the refusal of a string argument is not reworded as an invalid
  // literal.
  if (kind == TemporalKind::DateTimeFromEpoch || kind == TemporalKind::DateTimeFromEpochMillis) {
    return parse_kind(kind, text);
  }
  try {
    // Wraps the parser's bare reason with the function name and the offending text. Only an
    // EngineError is reworded; other exceptions pass unchanged.
    return parse_kind(kind, text);
  } catch (const EngineError& e) {
    throw invalid_query(fmt::format("invalid {}() temporal literal '{}': {}",
                                    temporal_kind_name(kind), text, e.message()));
  }
}

PropertyValue temporal_from_value(TemporalKind kind, const PropertyValue& value) {
  // Tested before the kind matters, so Null gives Null even for the epoch kinds.
  if (value.kind() == ValueKind::Null) return PropertyValue();
  // Strings must be handled before convert, which has no case for them and would report nothing.
  if (const auto* text = std::get_if<std::string>(&value.data))
    return temporal_from_string(kind, *text);
  if (std::optional<PropertyValue> converted = convert(kind, value)) return std::move(*converted);
  if (const char* message = conversion_message(kind)) throw invalid_query(message);
  throw invalid_query(
      fmt::format("{}() does not accept a single property argument", temporal_kind_name(kind)));
}

ZonedDateTimeValue datetime_from_epoch(std::int64_t seconds, std::int64_t nanoseconds) {
  // Two limits with two reasons: -1 or 5,000,000,000 fails here, while 3,000,000,000 fits an
  // unsigned 32-bit number and fails at the next test.
  if (nanoseconds < 0 || nanoseconds > std::numeric_limits<std::uint32_t>::max()) {
    throw invalid_query("datetime.fromepoch() nanoseconds out of range");
  }
  // The epoch constructor reads the nanoseconds as a signed 32-bit number.
  if (nanoseconds > std::numeric_limits<std::int32_t>::max())
    throw invalid_query("nanoseconds out of range");
  std::int64_t total;
  // Whole seconds inside the nanoseconds are carried over: 1,500,000,000 adds 1 second and leaves
  // 500,000,000. The carry is at most 2, but seconds may be near the 64-bit limit, so the sum is
  // checked.
  if (__builtin_add_overflow(seconds, nanoseconds / calendar::kNanosPerSecond, &total)) {
    throw invalid_query("epoch datetime out of range");
  }
  return utc_datetime_from_epoch(
      total, static_cast<std::int32_t>(nanoseconds % calendar::kNanosPerSecond));
}

ZonedDateTimeValue datetime_from_epoch_millis(std::int64_t milliseconds) {
  // Range checking and the split of negative readings happen in the callee.
  return utc_datetime_from_epoch_millis(milliseconds);
}

}  // namespace zarn::types
