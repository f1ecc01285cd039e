// Random, truncated and corrupted blobs through every reader of stored and
// runtime values: each must answer with a value or an error, never crash,
// hang or allocate beyond what the input can describe.

#include <gtest/gtest.h>

#include <random>

#include "types/cypher_sort_key.h"
#include "types/json_value.h"
#include "types/list_codec.h"
#include "types/property_codec.h"
#include "types/result_value.h"
#include "types/spatial_codec.h"
#include "types/value_text.h"
#include "types/vector_codec.h"
#include "value_test_support.h"

namespace zarn::types {
namespace {

using testing::blob;
using testing::generic;
using testing::list;

// Supplies well-formed starting blobs for the truncation and corruption tests, so that damaged
// input still gets past the first checks and deep into a decoder.
std::vector<std::string> valid_blobs() {
  // Nine booleans need a second byte in their packed bits, which lets truncation cut between the
  // two. Only values stored as blobs can stand here, because std::get below would throw for an
  // integer, float, string or null.
  const std::vector<PropertyValue> values{
      true,
      BytesValue{"abc"},
      list({ListValue::Bools{true, std::nullopt, false, true, true, false, true, false, true}}),
      list({ListValue::Ints{1, std::nullopt, -7}}),
      list({ListValue::Floats{1.5, std::nullopt}}),
      list({ListValue::Strings{"a", std::nullopt, "\xc3\xa9"}}),
      generic({std::int64_t{1}, 2.5, std::string("x"), generic({true, PropertyValue()})}),
      VectorValue{VectorCoordType::F32, std::vector<float>{1, 2, 3}},
      VectorValue{VectorCoordType::I64, std::vector<std::int64_t>{-1, 5}},
      PointValue{7, Xyz{1, 2, 3}},
      GeometryValue{4326, {PolygonValue{{LinearRingValue{{Xy{0, 0}, Xy{1, 0}, Xy{0, 1}}}}}}},
      GeographyValue{1, {MultiLineStringShape{{LineStringValue{{Xy{0, 0}, Xy{1, 1}}}}}}},
      GeometryValue{2, {GeometryCollectionShape{{GeometryShape{PointShape{Xy{1, 2}}},
                                                 GeometryShape{MultiPolygonShape{{PolygonValue{}}}},
                                                 GeometryShape{GeometryCollectionShape{}}}}}},
  };
  std::vector<std::string> blobs;
  for (const auto& v : values) blobs.push_back(std::get<CellBlob>(*encode_property_value(v)).bytes);
  // These are appended as raw bytes. Several of their tags, such as 0x03, 0x33 and 0x83, are
  // refused by the property decoder but accepted when a sort key is built.
  for (const char* runtime : {"\x03[1,{\"a\":[2]}]", "\x32{\"k\":1}", "\x33{\"identity\":1}",
                              "\x35[{\"identity\":1,\"labels\":[]}]", "\x80" "12", "\x82" "3:4", "\x83",
                              "\x10" "2024-01-01", "\x15PT1S"})
    blobs.emplace_back(runtime);
  return blobs;
}

// Every reader; results are discarded, only the absence of crashes counts.
void read_everywhere(std::string_view bytes) {
  // The bytes may be empty or malformed, and each reader gets them whatever their tag, so decoders
  // also see blobs meant for others.
  const StoredCellRef cell = blob(bytes);
  (void)decode_property_blob(bytes);
  (void)decode_list(bytes);
  (void)decode_vector(bytes);
  (void)decode_point(bytes);
  (void)decode_geometry(bytes);
  (void)decode_geography(bytes);
  (void)typed_list_header(bytes, 1);
  (void)typed_list_header(bytes, 8);
  (void)cypher_sort_key(cell);
  (void)cell_to_json_text(cell);
  (void)cell_to_display_text(cell);
  (void)result_value_from_cell(cell);
  (void)parse_json(bytes);
  // Dropping the tag byte lets the JSON behind it reach the parser. The check for empty input is
  // needed because substr(1) on an empty view throws.
  if (!bytes.empty()) (void)parse_json(bytes.substr(1));
  // An encoding error is acceptable here, since some values decode but cannot be encoded again,
  // such as a multipoint with mixed dimensions.
  if (auto value = decode_property_blob(bytes)) {
    // Whatever decodes must also render and encode without crashing.
    (void)property_value_to_json_text(*value);
    (void)property_value_to_display_text(*value);
    (void)encode_property_value(*value);
  }
}

TEST(DecoderRobustness, TruncatedAndExtendedValidBlobs) {
  for (const auto& b : valid_blobs()) {
    // Both ends are included: n = 0 gives empty input and n = b.size() the intact blob.
    for (std::size_t n = 0; n <= b.size(); ++n) read_everywhere(std::string_view(b).substr(0, n));
    // The zero is added as a char, because a "\0" literal would append nothing.
    read_everywhere(b + '\0');
    read_everywhere(b + "\xff\xff\xff\xff");
  }
}

TEST(DecoderRobustness, CorruptedValidBlobs) {
  // The fixed seed gives the same sequence of edits on every run, so a crash can be reproduced.
  std::mt19937 rng(1234);
  for (const auto& original : valid_blobs()) {
    for (int round = 0; round < 400; ++round) {
      std::string b = original;
      const int edits = 1 + static_cast<int>(rng() % 3);
      // Edits replace bytes and never change the length. The check for an empty blob keeps the
      // modulo below from dividing by zero.
      for (int e = 0; e < edits && !b.empty(); ++e) {
        const std::size_t at = rng() % b.size();
        switch (rng() % 3) {
          case 0: b[at] = static_cast<char>(rng()); break;                   // random byte
          case 1: b[at] = static_cast<char>(b[at] ^ (1 << (rng() % 8))); break;  // bit flip
          // Counts are little-endian, so 0xff in the top byte of a four-byte count already claims
          // more than four billion items.
          default: b[at] = '\xff';                                           // huge counts
        }
      }
      read_everywhere(b);
    }
  }
}

TEST(DecoderRobustness, RandomBlobsBehindEveryTag) {
  std::mt19937 rng(99);
  const std::uint8_t tags[] = {0x00, 0x01, 0x02, 0x03, 0x10, 0x15, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32,
                               0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x40, 0x80, 0x81, 0x82, 0x83, 0xff};
  for (std::uint8_t tag : tags) {
    for (int round = 0; round < 300; ++round) {
      std::string b(1, static_cast<char>(tag));
      // Payloads are 0 to 63 bytes long, so a tag standing alone is possible too.
      const std::size_t n = rng() % 64;
      for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<char>(rng()));
      read_everywhere(b);
    }
  }
}

TEST(DecoderRobustness, HostileCountsDoNotAllocate) {
  // Counts far larger than the bytes behind them are refused before any allocation.
  for (const auto& hex : {"36 FFFFFFFF 00000000 00", "37 FFFFFFFF FFFFFFFF 00", "40 12 FFFF 00",
                          "21 01 02000020 00000000 FFFFFFFF", "21 01 03000020 00000000 FFFFFFFF",
                          "21 01 07000020 00000000 FFFFFFFF 01"}) {
    // For example, 37 FFFFFFFF claims 4294967295 eight-byte integers, about 32 GiB, with a single
    // byte behind the header.
    auto decoded = decode_property_blob(testing::hex_bytes(hex));
    EXPECT_FALSE(decoded) << hex;
  }
}

}  // namespace
}  // namespace zarn::types
