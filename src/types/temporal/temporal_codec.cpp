/*
 * Writes temporal values as storage blobs, JSON, display text and sort keys, and reads the stored
 * text back. Storage, JSON and display share one ISO text per value, while sort keys use numbers
 * for each kind except durations. The tag that leads a blob also serves as the kind's sub-tag in
 * the sort key.
 */
#include "types/temporal/temporal_codec.h"

#include "base/engine_error.h"
#include "types/overload.h"
#include "types/sort_key_blocks.h"
#include "types/temporal/temporal_build.h"
#include "types/temporal/temporal_instants.h"
#include "types/temporal/temporal_property.h"
#include "types/temporal/temporal_text.h"
#include "types/value_text.h"

namespace zarn::types {
namespace {

std::string iso_text(TemporalRef value) {
  return std::visit(Overload{[](const DateValue* v) { return format_date(*v); },
                             [](const LocalTimeValue* v) { return format_local_time(*v); },
                             [](const ZonedTimeValue* v) { return format_zoned_time(*v); },
                             [](const LocalDateTimeValue* v) { return format_local_datetime(*v); },
                             [](const ZonedDateTimeValue* v) { return format_zoned_datetime(*v); },
                             [](const DurationValue* v) { return format_duration(*v); }},
                    value);
}

// The variant order is the tag order.
std::uint8_t tag_of(TemporalRef value) {
  // A date has index 0 and a local datetime index 3, so they get 0x10 and 0x13. Reordering
  // TemporalRef would change the meaning of stored blobs and the order of sort keys.
  return static_cast<std::uint8_t>(kDateTag + value.index());
}

void append_numbers(std::string& key, std::initializer_list<std::int64_t> numbers) {
  for (std::int64_t n : numbers) append_sort_int(key, n);
}

std::int64_t nanos_of_day(const LocalTimeValue& time) {
  return static_cast<std::int64_t>(time_to_nanos_of_day(time));
}

}  // namespace

void encode_temporal(TemporalRef value, std::string& blob) {
  blob.push_back(static_cast<char>(tag_of(value)));
  blob += iso_text(value);
}

Expected<PropertyValue, CodecError> decode_temporal(std::uint8_t tag, std::string_view payload) {
  // The parser reports by throwing, the codec by returning: an EngineError becomes a CodecError
  // with the same reason, and other exceptions pass through.
  try {
    return to_property_value(parse_temporal(tag, payload));
  } catch (const EngineError& e) {
    return unexpected(CodecError::of(CodecError::Kind::InvalidTemporal, e.message()));
  }
}

void render_temporal_json(TemporalRef value, std::string& out) {
  write_json_string(out, iso_text(value));
}

void render_temporal_display(TemporalRef value, std::string& out) { out += iso_text(value); }

void append_temporal_sort_key(TemporalRef value, std::string& key) {
  append_sort_class(key, SortClass::Other);
  key.push_back(static_cast<char>(tag_of(value)));
  // Numbers go in from most to least significant. Durations are keyed by their ISO text, so their
  // order is that of the text and not of their length.
  std::visit(Overload{
                 [&](const DateValue* v) { append_numbers(key, {date_to_epoch_days(*v)}); },
                 [&](const LocalTimeValue* v) { append_numbers(key, {nanos_of_day(*v)}); },
                 [&](const ZonedTimeValue* v) {
                   // The UTC position leads; local time and offset then separate values that share
                   // it, such as 10:00+02:00 and 09:00+01:00.
                   append_numbers(key, {zoned_time_utc_nanos(*v), nanos_of_day(v->time),
                                        v->offset.seconds_east});
                 },
                 [&](const LocalDateTimeValue* v) {
                   const EpochParts local = local_datetime_epoch_parts(*v);
                   append_numbers(key, {local.epoch_day, local.nanos_of_day});
                 },
                 [&](const ZonedDateTimeValue* v) {
                   const EpochParts utc = zoned_datetime_instant_parts(*v);
                   const EpochParts local = local_datetime_epoch_parts(v->datetime);
                   // The instant leads again, followed by the wall clock and offset, so one moment
                   // written at two offsets gets two different keys.
                   append_numbers(key, {utc.epoch_day, utc.nanos_of_day, local.epoch_day,
                                        local.nanos_of_day, v->offset.seconds_east});
                   // The zone name is the last tie-breaker; a value without one still appends a
                   // text field, so the key keeps its shape.
                   append_sort_escaped(
                       key, v->zone_id ? std::string_view(*v->zone_id) : std::string_view());
                 },
                 [&](const DurationValue* v) { append_sort_escaped(key, format_duration(*v)); },
             },
             value);
}

}  // namespace zarn::types
