/*
 * Pins the stored form of property values: the exact bytes written for each kind, the values read
 * back from them, and the full text of the errors from both directions. Golden cases go through
 * encode_property_value, are compared with fixed hex and are then decoded again. Other tests cover
 * where the two directions differ, as some blobs decode to values that the encoder refuses. Depth
 * limits, the shape tag of a cell and the UTF-8 check on copied cells are tested at the end.
 */
#include "types/property_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/engine_error.h"
#include "types/list_codec.h"
#include "types/vector_codec.h"
#include "value_test_support.h"

namespace zarn::types {
namespace {

using testing::blob;
using testing::generic;
using testing::hex_bytes;
using testing::list;
using testing::to_hex;

using testing::kInf;
using testing::kNan;

// The value must encode without error into a blob; std::get throws if the cell holds another
// alternative.
std::string stored_blob_of(const PropertyValue& value) {
  return std::get<CellBlob>(*encode_property_value(value)).bytes;
}

// One value with its only accepted encoding, used in both directions.
struct GoldenCase {
  const char* name;
  PropertyValue value;
  const char* hex;  // the whole blob
};

// Typed lists hold a little-endian count, a second four-byte word, a presence bitmap only if there
// are nulls, and then the items. For {true, null, false} the bitmap 05 marks items 0 and 2 as
// present and the value bits 01 make item 0 true. A null integer still takes up eight zero bytes.
std::vector<GoldenCase> golden_cases() {
  // Spatial blobs have a tag, 01 for little-endian, a type word and an SRID. 01000020 is type 1
  // with the SRID flag, and A0 as the last byte adds the Z flag. E6100000 reads as 0x10E6, which
  // is 4326. Members inside a collection leave out the SRID flag and the SRID. Vectors hold a
  // coordinate type, a two-byte count and the raw numbers.
  return {
      {"false", false, "00"},
      {"true", true, "01"},
      {"empty bytes", BytesValue{}, "02"},
      {"bytes", BytesValue{"\x0a\xff"}, "02 0AFF"},
      {"bool list", list({ListValue::Bools{true, std::nullopt, false}}), "36 03000000 01000000 05 01"},
      {"empty int list", list({ListValue::Ints{}}), "37 00000000 00000000"},
      {"int list with null", list({ListValue::Ints{1, std::nullopt}}),
       "37 02000000 01000000 01 0100000000000000 0000000000000000"},
      {"float list", list({ListValue::Floats{1.5}}), "38 01000000 00000000 000000000000F83F"},
      {"string list", list({ListValue::Strings{"x", std::nullopt}}), "31 5B2278222C6E756C6C5D"},
      {"generic list", generic({std::int64_t{1}, 1.5, 2.0, std::string("a\"b"), PropertyValue(), true}),
       "30 5B312C312E352C322E302C22615C2262222C6E756C6C2C747275655D"},  // [1,1.5,2.0,"a\"b",null,true]
      {"generic list 1e20", generic({1e20}), "30 5B316532305D"},  // [1e20]
      // [{"__zarn$type":"date","value":"2020-01-02"}]
      {"generic list of a date", generic({DateValue{2020, 1, 2}}),
       "30 5B7B225F5F7A61726E2474797065223A2264617465222C2276616C7565223A22323032302D30312D3032227D5D"},
      {"nested list", generic({generic({}), generic({PropertyValue(), std::int64_t{3}})}),
       "30 5B5B5D2C5B6E756C6C2C335D5D"},  // [[],[null,3]]
      {"f32 vector", VectorValue{VectorCoordType::F32, std::vector<float>{1, 2}},
       "40 11 0200 0000803F 00000040"},
      {"i16 vector", VectorValue{VectorCoordType::I16, std::vector<std::int16_t>{1, -2}},
       "40 02 0200 0100 FEFF"},
      {"empty f64 vector", VectorValue{VectorCoordType::F64, std::vector<double>{}}, "40 12 0000"},
      {"point", PointValue{7, Xy{1, 2}}, "20 01 01000020 07000000 000000000000F03F 0000000000000040"},
      {"point z", PointValue{7, Xyz{1, 2, 3}},
       "20 01 010000A0 07000000 000000000000F03F 0000000000000040 0000000000000840"},
      {"geometry line", GeometryValue{4326, {LineStringValue{{Xy{0, 0}, Xy{1, 1}}}}},
       "21 01 02000020 E6100000 02000000 0000000000000000 0000000000000000 000000000000F03F "
       "000000000000F03F"},
      {"geography multipoint", GeographyValue{8, {MultiPointShape{{Xy{1, 2}}}}},
       "22 01 04000020 08000000 01000000 01 01000000 000000000000F03F 0000000000000040"},
      {"geometry collection",
       GeometryValue{9, {GeometryCollectionShape{{GeometryShape{PointShape{Xy{1, 2}}},
                                                  GeometryShape{PolygonValue{{LinearRingValue{}}}}}}}},
       "21 01 07000020 09000000 02000000 01 01000000 000000000000F03F 0000000000000040 01 03000000 "
       "01000000 00000000"},
  };
}

// The bytes are compared before decoding, so an encoder and decoder that changed in the same way
// would still fail.
TEST(PropertyCodec, GoldenBlobsRoundTrip) {
  for (const auto& c : golden_cases()) {
    SCOPED_TRACE(c.name);
    auto cell = encode_property_value(c.value);
    ASSERT_TRUE(cell) << cell.error().message();
    // get_if gives a null pointer for any other alternative, so a value stored as a plain scalar
    // fails the assertion below and does not throw.
    const auto* stored = std::get_if<CellBlob>(&*cell);
    ASSERT_NE(stored, nullptr);
    // Both sides go through to_hex, so the spacing in the table does not matter and a mismatch
    // prints as readable hex.
    EXPECT_EQ(to_hex(stored->bytes), to_hex(hex_bytes(c.hex)));
    auto decoded = decode_property_value(blob(stored->bytes));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_TRUE(*decoded == c.value);
  }
}

TEST(PropertyCodec, NestedTypedListsAreWrittenAsPlainArrays) {
  // Inside a generic list the typed integer list loses its own tag and bitmap and becomes JSON
  // text. Read back, it is a generic list like its parent.
  auto cell = encode_property_value(generic({generic({}), list({ListValue::Ints{std::nullopt, 3}})}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(std::get<CellBlob>(*cell).bytes, "\x30[[],[null,3]]");
}

TEST(PropertyCodec, PointBlobSizes) {
  auto flat = encode_property_value(PointValue{7, Xy{1, 2}});
  auto deep = encode_property_value(PointValue{7, Xyz{1, 2, 3}});
  // 26 is 1 tag byte, 1 byte-order byte, 4 for the type, 4 for the SRID and two 8-byte
  // coordinates. Z adds 8 more, which makes 34.
  EXPECT_EQ(std::get<CellBlob>(*flat).bytes.size(), 26u);
  EXPECT_EQ(std::get<CellBlob>(*deep).bytes.size(), 34u);
}

// Null, integers, floats and text use the cell's own storage class without a tag byte, which keeps
// 1 and 1.0 apart when they are read back.
TEST(PropertyCodec, ScalarsUseSqliteClasses) {
  EXPECT_EQ(*encode_property_value(PropertyValue()), StoredCell{});
  EXPECT_EQ(*encode_property_value(std::int64_t{1}), StoredCell{std::int64_t{1}});
  EXPECT_EQ(*encode_property_value(1.0), StoredCell{1.0});
  EXPECT_EQ(*encode_property_value(std::string("hé")), StoredCell{CellText{"hé"}});

  EXPECT_EQ(decode_property_value(std::int64_t{1})->kind(), ValueKind::Integer);
  EXPECT_EQ(decode_property_value(1.0)->kind(), ValueKind::Float);
  EXPECT_TRUE(*decode_property_value(kInf) == PropertyValue(kInf));  // REAL is never checked
  EXPECT_TRUE(*decode_property_value(testing::text("x")) == PropertyValue(std::string("x")));
  // Bytes after a boolean tag are ignored, unlike those after a typed list or a spatial value,
  // which are errors.
  EXPECT_TRUE(*decode_property_blob(hex_bytes("01 FF")) == PropertyValue(true));
}

// The messages are compared in full, so rewording one in the decoder means changing it here as
// well.
TEST(PropertyCodec, DecodeErrorsCarryTheirTexts) {
  // This blob and the point below are valid as they stand, so the one byte appended to each in the
  // table is the sole cause of the error.
  const std::string valid_floats = hex_bytes("38 01000000 00000000 000000000000F83F");
  const std::string point = hex_bytes("20 01 01000020 07000000 000000000000F03F 0000000000000040");
  // Many cases fail by a small margin. A count of five integers needs 40 bytes and finds 2. Nine
  // booleans with a null need two bitmap bytes and find one. Three i16 coordinates need 6 bytes
  // and find 5, which is reported as a bad payload length and not as truncation. The type word
  // 01000060 sets the M flag beside the SRID flag.
  const struct {
    // A std::string keeps its length, so payloads with zero bytes stay whole.
    std::string blob;
    const char* message;
  } cases[] = {
      {"", "empty input"},
      {hex_bytes("37 00000000 000000"), "truncated input"},
      {hex_bytes("37 05000000 00000000 0100"), "truncated input"},
      {hex_bytes("36 09000000 01000000 FF"), "truncated input"},
      {hex_bytes("03 31"), "unexpected tag 0x03, expected property tag"},
      {hex_bytes("83"), "unexpected tag 0x83, expected property tag"},
      {hex_bytes("05"), "unexpected tag 0x05, expected property tag"},
      {hex_bytes("33 7B7D"), "unexpected tag 0x33, expected property tag"},
      {hex_bytes("10 FF"), "invalid UTF-8"},
      {valid_floats + '\0', "non-canonical encoding: trailing bytes after Float64List"},
      {hex_bytes("37 00000000 00000000 00"), "non-canonical encoding: trailing bytes after Int64List"},
      {hex_bytes("36 01000000 00000000 01 00"), "non-canonical encoding: trailing bytes after BoolList"},
      {hex_bytes("40 05 0100 00"), "invalid vector value: unknown vector coordinate type 0x05"},
      {hex_bytes("40 02 0300 0100020003"), "invalid vector value: invalid i16 payload length"},
      {hex_bytes("40 12 0100 000000000000F87F"),
       "non-canonical encoding: non-finite float in Float64 vector"},
      {hex_bytes("40 11 0100 0000807F"), "non-canonical encoding: non-finite float in Float32 vector"},
      {hex_bytes("40 11 02"), "truncated input"},
      {"\x30{\"a\":1}", "invalid list value: generic list payload must be a JSON array"},
      {"\x30[1,{\"a\":1}]", "invalid list value: maps are not part of the persisted property-value contract"},
      {"\x31[1]", "invalid JSON: expected an array of strings and nulls"},
      {hex_bytes("20 00 01000020 07000000"), "non-canonical encoding: only little-endian EWKB is canonical"},
      {hex_bytes("21 01 01000000 000000000000F03F 0000000000000040"),
       "non-canonical encoding: top-level spatial value must include SRID"},
      {hex_bytes("21 01 01000060 07000000"),
       "invalid spatial value: M dimensions are not supported in the initial subset"},
      {hex_bytes("21 01 08000020 07000000"), "invalid spatial value: unsupported EWKB base type 8"},
      {hex_bytes("20 01 02000020 07000000 00000000"),
       "invalid spatial value: point tag must decode to point shape"},
      {point + '\0', "non-canonical encoding: trailing bytes after spatial value"},
      {hex_bytes("22 01 04000020 07000000 01000000 01 01000020 08000000 000000000000F03F "
                 "0000000000000040"),
       "invalid spatial value: nested geometry SRID must match parent"},
      {hex_bytes("22 01 04000020 07000000 01000000 01 02000000 00000000"),
       "invalid spatial value: multipoint child must be point"},
      {hex_bytes("22 01 05000020 07000000 01000000 01 01000000 000000000000F03F 0000000000000040"),
       "invalid spatial value: multilinestring child must be linestring"},
      {hex_bytes("22 01 06000020 07000000 01000000 01 01000000 000000000000F03F 0000000000000040"),
       "invalid spatial value: multipolygon child must be polygon"},
      {hex_bytes("20 01"), "truncated input"},
      {hex_bytes("21 01 02000020 07000000 FFFFFFFF"), "truncated input"},  // count beyond the input
  };
  for (const auto& c : cases) {
    auto decoded = decode_property_blob(c.blob);
    // Stops the test if a blob decodes, because error() below needs a failed result.
    ASSERT_FALSE(decoded) << c.message;
    EXPECT_EQ(decoded.error().message(), c.message) << to_hex(c.blob);
  }
}

TEST(PropertyCodec, NestedMemberWithoutSridIsAccepted) {
  // The outer type word carries the SRID flag and SRID 7, while the member's word 01000000 has
  // neither. The member takes the parent's SRID; only one that states a different SRID is refused.
  auto decoded = decode_property_blob(
      hex_bytes("22 01 04000020 07000000 01000000 01 01000000 000000000000F03F 0000000000000040"));
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_TRUE(*decoded == PropertyValue(GeographyValue{7, {MultiPointShape{{Xy{1, 2}}}}}));
}

TEST(PropertyCodec, GenericJsonNumbersKeepTheirKinds) {
  // One number out of range makes the whole list fail; the other items are not returned.
  auto decoded = decode_property_blob("\x30[1, 1.5, 1.0, -0, 18446744073709551615, 1e400]");
  ASSERT_FALSE(decoded);  // 1e400 is out of range
  // The last number is 2^64 - 1, too large for an int64, so it becomes a float and rounds to 2^64.
  // -0 becomes a float too, because an integer cannot keep the sign of zero.
  decoded = decode_property_blob("\x30[1, 1.5, 1.0, -0, 18446744073709551615]");
  ASSERT_TRUE(decoded) << decoded.error().message();
  // The reference points into decoded, so decoded must not be reassigned while items is in use.
  const auto& items = std::get<ListValue::Generic>((*std::get<Box<ListValue>>(decoded->data)).items);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0] == PropertyValue(std::int64_t{1}));
  EXPECT_TRUE(items[1] == PropertyValue(1.5));
  EXPECT_TRUE(items[2] == PropertyValue(1.0));
  ASSERT_EQ(items[3].kind(), ValueKind::Float);
  // -0.0 equals 0.0 under ==, so the sign bit has to be tested directly.
  EXPECT_TRUE(std::signbit(std::get<double>(items[3].data)));
  EXPECT_TRUE(items[4] == PropertyValue(18446744073709551615.0));
}

TEST(PropertyCodec, EncodeErrorsCarryTheirTexts) {
  // The two positions have different dimensions, which the value type can hold but the encoder
  // rejects.
  std::vector<PropertyValue> mixed_points{
      GeometryValue{1, {MultiPointShape{{Xy{1, 2}, Xyz{1, 2, 3}}}}}};
  // The float check reaches into nested lists, and the text depends on the outer one: NaN in a
  // typed list names Float64 list, while the same list inside a generic list gives the general
  // message. A vector's declared coordinate type must match the type of its storage, and 65536
  // items is one more than a two-byte count can hold.
  const struct {
    PropertyValue value;
    const char* message;
  } cases[] = {
      {kNan, "non-canonical value: non-finite floats are not canonical"},
      {kInf, "non-canonical value: non-finite floats are not canonical"},
      {-kInf, "non-canonical value: non-finite floats are not canonical"},
      {list({ListValue::Floats{1.0, kNan}}), "non-canonical value: non-finite float in Float64 list"},
      {generic({std::int64_t{1}, BytesValue{"x"}}),
       "invalid list value: generic JSON-backed lists only support JSON-compatible property values"},
      {generic({kInf}), "non-canonical value: non-finite floats are not canonical"},
      {generic({list({ListValue::Floats{kNan}})}), "non-canonical value: non-finite floats are not canonical"},
      {VectorValue{VectorCoordType::F64, std::vector<double>{kNan}},
       "non-canonical value: non-finite float in Float64 vector"},
      {VectorValue{VectorCoordType::F32, std::vector<float>{static_cast<float>(kInf)}},
       "non-canonical value: non-finite float in Float32 vector"},
      {VectorValue{VectorCoordType::I8, std::vector<float>{1}},
       "invalid vector value: coord_type does not match vector storage"},
      {VectorValue{VectorCoordType::I8, std::vector<std::int8_t>(65536)},
       "invalid vector value: vector length exceeds u16::MAX"},
      {mixed_points[0], "invalid spatial value: all positions must have the same dimension"},
  };
  for (const auto& c : cases) {
    auto cell = encode_property_value(c.value);
    ASSERT_FALSE(cell) << c.message;
    EXPECT_EQ(cell.error().message(), c.message);
  }
}

TEST(PropertyCodec, SpatialEdges) {
  // Geometry and geography tags accept any shape, points included.
  const PropertyValue point_geometry = GeometryValue{3, {PointShape{Xy{1, 2}}}};
  // The tag decides the kind that comes back, so a point stored as geometry returns as a
  // GeometryValue and not as a PointValue.
  auto decoded = decode_property_value(blob(stored_blob_of(point_geometry)));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(*decoded == point_geometry);
  // Positions are not checked in EWKB, so an infinite coordinate round-trips.
  const PropertyValue infinite = PointValue{1, Xy{kInf, 0}};
  // This differs from plain floats, lists and vectors, where an infinite number is refused on
  // encoding.
  decoded = decode_property_value(blob(stored_blob_of(infinite)));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(*decoded == infinite);
}

TEST(PropertyCodec, MixedDimensionMultipointDecodesButDoesNotEncode) {
  // The members' type words are 01000000 and 01000080, so the first has two coordinates and the
  // second three.
  const std::string mixed = hex_bytes(
      "21 01 04000020 07000000 02000000 01 01000000 000000000000F03F 0000000000000040 "
      "01 01000080 000000000000F03F 0000000000000040 0000000000000840");
  auto decoded = decode_property_blob(mixed);
  ASSERT_TRUE(decoded) << decoded.error().message();
  // A decoded value is therefore not certain to be storable again, and callers that write back
  // what they read must handle the error.
  EXPECT_FALSE(encode_property_value(*decoded));
}

TEST(PropertyCodec, ShapeStorageClassTag) {
  using Pair = std::pair<std::string, std::string>;
  // Only the first byte of a blob is reported, as two upper-case hex digits.
  EXPECT_EQ(shape_storage_class_tag(StoredCell{CellBlob{hex_bytes("2A00")}}), Pair("blob", "2A"));
  // An empty blob has no first byte but still has a storage class, so the tag is empty and the
  // pair is present.
  EXPECT_EQ(shape_storage_class_tag(StoredCell{CellBlob{}}), Pair("blob", ""));
  EXPECT_EQ(shape_storage_class_tag(StoredCell{std::int64_t{7}}), Pair("integer", ""));
  EXPECT_EQ(shape_storage_class_tag(StoredCell{1.5}), Pair("real", ""));
  EXPECT_EQ(shape_storage_class_tag(StoredCell{CellText{"x"}}), Pair("text", ""));
  // A null cell and an absent cell both give no pair at all.
  EXPECT_EQ(shape_storage_class_tag(StoredCell{}), std::nullopt);
  EXPECT_EQ(shape_storage_class_tag(std::nullopt), std::nullopt);
}

TEST(PropertyCodec, DeepNestingFailsCleanly) {
  // The brackets are balanced, so the text is well-formed JSON and depth is the only ground for
  // refusing it. A parser that recursed once per level without a limit could run out of stack.
  std::string deep = "\x30";
  for (int i = 0; i < 100000; ++i) deep.push_back('[');
  for (int i = 0; i < 100000; ++i) deep.push_back(']');
  auto decoded = decode_property_blob(deep);
  ASSERT_FALSE(decoded);

  // A collection nested far deeper than any real geometry.
  std::string ewkb = hex_bytes("21 01 07000020 07000000 01000000");
  // Each round adds nine bytes: the byte order, a collection type without SRID and a count of one.
  // The innermost collection has no member, so the input is also truncated, and the search for
  // "nesting" below proves that the depth limit was reached first.
  for (int i = 0; i < 5000; ++i) ewkb += hex_bytes("01 07000000 01000000");
  auto geometry = decode_property_blob(ewkb);
  ASSERT_FALSE(geometry);
  EXPECT_NE(geometry.error().message().find("nesting"), std::string::npos)
      << geometry.error().message();

  PropertyValue value = generic({});
  // Wraps the value in 1000 more lists, as the encoder has to limit its depth just as the decoders
  // do.
  for (int i = 0; i < 1000; ++i) value = generic({value});
  EXPECT_FALSE(encode_property_value(value));
}

// Text must be valid UTF-8 to be copied, while a blob may hold any bytes, so "\xff" passes as one
// and not as the other. The failure is thrown as an EngineError and not returned as a result.
TEST(PropertyCodec, StoredCellCopiesCheckUtf8) {
  EXPECT_EQ(stored_cell_from_ref(testing::text("ok")), StoredCell{CellText{"ok"}});
  EXPECT_EQ(stored_cell_from_ref(blob("\xff")), StoredCell{CellBlob{"\xff"}});
  EXPECT_THROW(stored_cell_from_ref(testing::text("\xff")), zarn::EngineError);
}

}  // namespace
}  // namespace zarn::types
