// Temporal values through the storage codec, the renderers and the sort key.
#include "types/temporal/temporal_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "types/cypher_sort_key.h"
#include "types/property_codec.h"
#include "types/temporal/temporal_property.h"
#include "types/temporal/temporal_text.h"
#include "types/value_text.h"

namespace zarn::types {
namespace {

// Values of every kind, kinds in tag order and each kind in ascending order.
std::vector<PropertyValue> ascending_values() {
  // The order is the one the sort keys must produce. Zoned times follow the instant: 12:00+02:00
  // is 10:00Z and precedes 11:00Z, while 11:00Z and 12:00+01:00 are the same instant and still
  // need a fixed order. The same goes for 12:00Z with and without [UTC]. Durations follow their
  // text rather than their length, so P1D precedes PT1H. A new row has to go in its sorted place.
  const std::pair<std::uint8_t, const char*> texts[] = {
      {kDateTag, "-009999-01-01"},
      {kDateTag, "-000001-12-31"},
      {kDateTag, "1969-12-31"},
      {kDateTag, "1970-01-01"},
      {kDateTag, "2024-02-29"},
      {kDateTag, "9999-12-31"},
      {kLocalTimeTag, "00:00"},
      {kLocalTimeTag, "00:00:00.000000001"},
      {kLocalTimeTag, "12:00"},
      {kLocalTimeTag, "23:59:59.999999999"},
      {kZonedTimeTag, "12:00+02:00"},
      {kZonedTimeTag, "11:00Z"},
      {kZonedTimeTag, "12:00+01:00"},
      {kZonedTimeTag, "10:00-05:00"},
      {kLocalDateTimeTag, "2024-01-01T23:59"},
      {kLocalDateTimeTag, "2024-01-02T00:00"},
      {kZonedDateTimeTag, "2024-01-01T12:00+01:00"},
      {kZonedDateTimeTag, "2024-01-01T12:00Z"},
      {kZonedDateTimeTag, "2024-01-01T12:00Z[UTC]"},
      {kZonedDateTimeTag, "2024-07-01T12:00+02:00[Europe/Paris]"},
      {kDurationTag, "P1D"},
      {kDurationTag, "P1M"},
      {kDurationTag, "PT1H"},
  };
  std::vector<PropertyValue> values;
  for (const auto& [tag, text] : texts)
    values.push_back(to_property_value(parse_temporal(tag, text)));
  return values;
}

TEST(TemporalCodec, RoundTripsEveryKind) {
  for (const PropertyValue& value : ascending_values()) {
    const std::string text = *temporal_canonical_text(value);
    const Expected<StoredCell, EncodeError> cell = encode_property_value(value);
    ASSERT_TRUE(cell.has_value()) << text;
    const auto* blob = std::get_if<CellBlob>(&*cell);
    // The pointer is null unless the cell holds a blob, so the test must stop here before reading
    // it.
    ASSERT_NE(blob, nullptr) << text;
    // The stored bytes follow from tag and canonical text alone, so a change to the canonical text
    // also changes what is stored.
    EXPECT_EQ(blob->bytes, temporal_storage_blob(temporal_tag(*temporal_of(value)), text));
    const Expected<PropertyValue, CodecError> decoded =
        decode_property_value(stored_cell_as_ref(*cell));
    ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, value) << text;
    EXPECT_EQ(*property_value_to_display_text(value), text);
    EXPECT_EQ(*property_value_to_json_text(value), "\"" + text + "\"");
  }
}

TEST(TemporalCodec, BadTextIsAnInvalidTemporalValue) {
  // The first byte is the tag and the rest is text. The literal is split because a hex escape
  // takes in each hex digit that follows it; unsplit, the digits of 2024 would become part of the
  // escape.
  const Expected<PropertyValue, CodecError> date =
      decode_property_blob(std::string("\x10"
                                       "2024-13-01"));
  ASSERT_FALSE(date.has_value());
  EXPECT_EQ(date.error().message(), "invalid temporal value: invalid date");
  // Stored zoned times need their offset. The Z that temporal_from_value fills in for the string
  // 12:00 isn't assumed here.
  const Expected<PropertyValue, CodecError> time =
      decode_property_blob(std::string("\x12"
                                       "12:00"));
  ASSERT_FALSE(time.has_value());
  EXPECT_EQ(time.error().message(), "invalid temporal value: missing zone offset");
}

TEST(TemporalCodec, SortKeysFollowKindsThenValues) {
  const std::vector<PropertyValue> values = ascending_values();
  std::vector<std::string> keys;
  for (const PropertyValue& value : values) {
    const Expected<StoredCell, EncodeError> cell = encode_property_value(value);
    const Expected<std::string, ValueCodecError> key = cypher_sort_key(stored_cell_as_ref(*cell));
    ASSERT_TRUE(key.has_value()) << *temporal_canonical_text(value);
    keys.push_back(*key);
  }
  // Strictly rising neighbours put the whole list in order, including the steps from one kind to
  // the next. Strings compare as unsigned bytes, which is how the keys are meant to be ordered.
  for (std::size_t i = 1; i < keys.size(); ++i) {
    EXPECT_LT(keys[i - 1], keys[i])
        << *temporal_canonical_text(values[i - 1]) << " < " << *temporal_canonical_text(values[i]);
  }
}

}  // namespace
}  // namespace zarn::types
