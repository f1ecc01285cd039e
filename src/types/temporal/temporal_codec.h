#pragma once
// The temporal part of the value layer's dispatches: storage blobs, JSON and
// display text, and sort keys of the six temporal kinds. The codec, the
// renderers and the sort key call exactly these functions for temporal values.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/property_value.h"

namespace zarn::types {

// A borrowed temporal value (never null).
using TemporalRef =
    std::variant<const DateValue*, const LocalTimeValue*, const ZonedTimeValue*,
                 const LocalDateTimeValue*, const ZonedDateTimeValue*, const DurationValue*>;

// Appends the value's whole storage blob: its tag (0x10 date, 0x11 local
// time, 0x12 zoned time, 0x13 local datetime, 0x14 zoned datetime, 0x15
// duration) followed by its ISO text. Cannot fail.
void encode_temporal(TemporalRef value, std::string& blob);

// Decodes the text after a temporal tag (tag is 0x10..0x15). The codec has
// already checked that payload is UTF-8; text the kind's ISO parser refuses
// gives the parser's CodecError (InvalidTemporal).
Expected<PropertyValue, CodecError> decode_temporal(std::uint8_t tag, std::string_view payload);

// Appends the value's JSON text: a JSON string of its ISO text.
void render_temporal_json(TemporalRef value, std::string& out);

// Appends the value's display text: its ISO text, unquoted.
void render_temporal_display(TemporalRef value, std::string& out);

// Appends the value's Cypher sort key: class byte 6, the kind's sub-tag
// (16..21) and its numbers or escaped text, built with the blocks of
// types/sort_key_blocks.h.
void append_temporal_sort_key(TemporalRef value, std::string& key);

}  // namespace zarn::types
