/*
 * Checks the text forms of values: SQL literals, JSON, display text and the strict JSON reader and
 * writer. The same value is written differently by each path, so the tables put the expected forms
 * side by side. Values are checked both as property values and as stored cells, and the two differ
 * on NaN and infinity: property values refuse them, while the JSON text of a cell can carry them.
 * Many calls return a result holding either a value or an error; others throw EngineError.
 */
#include "types/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "types/float_text.h"
#include "types/json_value.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/sql_literal.h"
#include "value_test_support.h"

namespace zarn::types {
namespace {

using testing::blob;
using testing::generic;
using testing::hex_bytes;
using testing::list;

using testing::kInf;
using testing::kNan;

// The float writers append to a string they are given. Starting each from an empty one lets a
// table compare their output alone.
template <class F>
std::string text_of(F&& f, double v) {
  std::string out;
  f(out, v);
  return out;
}

TEST(FloatText, EveryFormFromShortestDigits) {
  // The SQL form has a decimal point and no exponent, so the number stays a float when read. The
  // display form drops a trailing ".0". The JSON writer turns to an exponent for large and small
  // numbers: 1e15 is still written out but 1e16 is not, and 0.00001 is written out but 1e-7 is
  // not. The double nearest to 1e23 is not exactly 1e23, so its row fails if exact digits are
  // printed instead of the shortest ones.
  const struct {
    double value;
    const char* sql;
    const char* display;
    const char* json_writer;
  } cases[] = {
      {3.0, "3.0", "3", "3.0"},
      {-12.0, "-12.0", "-12", "-12.0"},
      {0.0, "0.0", "0", "0.0"},
      {-0.0, "-0.0", "-0", "-0.0"},
      {0.1, "0.1", "0.1", "0.1"},
      {2.5, "2.5", "2.5", "2.5"},
      {1.5e-7, "0.00000015", "0.00000015", "1.5e-7"},
      {0.0000001, "0.0000001", "0.0000001", "1e-7"},
      {0.001234, "0.001234", "0.001234", "0.001234"},
      {0.00001, "0.00001", "0.00001", "0.00001"},
      {250.0, "250.0", "250", "250.0"},
      {12.5, "12.5", "12.5", "12.5"},
      {1e15, "1000000000000000.0", "1000000000000000", "1000000000000000.0"},
      {1e16, "10000000000000000.0", "10000000000000000", "1e16"},
      {1e20, "100000000000000000000.0", "100000000000000000000", "1e20"},
      {1e21, "1000000000000000000000.0", "1000000000000000000000", "1e21"},
      {1e23, "100000000000000000000000.0", "100000000000000000000000", "1e23"},
      {1.234e33, "1234000000000000000000000000000000.0", "1234000000000000000000000000000000",
       "1.234e33"},
      {-1.5, "-1.5", "-1.5", "-1.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(append_sql_float, c.value), c.sql);
    EXPECT_EQ(text_of(append_display_float, c.value), c.display);
    EXPECT_EQ(text_of(append_json_writer_float, c.value), c.json_writer);
  }
  // 9e999 is far beyond the largest double, about 1.8e308, so it reads back as infinity. NaN has
  // no such numeral and is written as a blob.
  EXPECT_EQ(float_sql_literal(kInf), "9e999");
  EXPECT_EQ(float_sql_literal(-kInf), "-9e999");
  EXPECT_EQ(float_sql_literal(kNan), "X'83'");
  EXPECT_EQ(numeric_literal_text(kNan), "NaN");
  EXPECT_EQ(numeric_literal_text(-kInf), "-inf");
  EXPECT_EQ(numeric_literal_text(1e21), "1000000000000000000000");
}

TEST(SqlLiteral, CellsAndValues) {
  EXPECT_EQ(sql_literal_from_cell(StoredCellRef{}), "NULL");
  EXPECT_EQ(sql_literal_from_cell(std::int64_t{-42}), "-42");
  EXPECT_EQ(sql_literal_from_cell(3.0), "3.0");
  EXPECT_EQ(sql_literal_from_cell(-0.0), "-0.0");
  EXPECT_EQ(sql_literal_from_cell(0.1), "0.1");
  EXPECT_EQ(sql_literal_from_cell(testing::text("O'Brien")), "'O''Brien'");
  // The view has an explicit length of 3 because the text holds a zero byte. That byte cannot
  // stand inside the quotes, so the literal is joined from pieces around char(0).
  EXPECT_EQ(sql_literal_from_cell(testing::text(std::string_view("a\0b", 3))), "('a' || char(0) || 'b')");
  EXPECT_EQ(sql_literal_from_cell(blob("\x01")), "X'01'");
  EXPECT_EQ(sql_literal_from_cell(blob("")), "X''");

  EXPECT_EQ(*property_value_sql_literal(true), "X'01'");
  EXPECT_EQ(*property_value_sql_literal(list({ListValue::Ints{1}})), "X'3701000000000000000100000000000000'");
  // A property value refuses NaN, although float_sql_literal above has a literal for it.
  EXPECT_EQ(property_value_sql_literal(kNan).error().message(),
            "non-canonical value: non-finite floats are not canonical");
}

TEST(SqlLiteral, IrConstants) {
  // is_null tells a null constant apart without comparing the text with "NULL".
  EXPECT_TRUE(const_sql_literal(PropertyValue()).is_null);
  EXPECT_EQ(const_sql_literal(PropertyValue()).text, "NULL");
  // Booleans are written as blobs here, which keeps false distinct from the integer 0.
  EXPECT_EQ(const_sql_literal(false).text, "X'00'");
  EXPECT_EQ(const_sql_literal(std::int64_t{7}).text, "7");
  EXPECT_EQ(const_sql_literal(2.0).text, "2.0");
  EXPECT_EQ(const_sql_literal(std::string("it's")).text, "'it''s'");
  EXPECT_EQ(const_sql_literal(list({ListValue::Bools{true}})).text, "X'36010000000000000001'");
  EXPECT_EQ(const_sql_literal(list({ListValue::Strings{"a"}})).text, "X'315B2261225D'");
  EXPECT_FALSE(const_sql_literal(list({ListValue::Strings{"a"}})).is_null);
  try {
    (void)const_sql_literal(list({ListValue::Floats{kInf}}));
    // Reached only when nothing was thrown. The text compared below is that of what(), which has
    // the prefix "Internal error: ".
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(),
                 "Internal error: canonical float-list PropertyValue should encode: non-canonical value: "
                 "non-finite float in Float64 list");
  }

  // In this form booleans are 1 and 0, unlike the blobs of const_sql_literal, and a list has no
  // literal at all and throws, even when empty.
  EXPECT_EQ(json_extract_const_sql(true).text, "1");
  EXPECT_EQ(json_extract_const_sql(false).text, "0");
  EXPECT_EQ(json_extract_const_sql(std::string("x")).text, "'x'");
  EXPECT_TRUE(json_extract_const_sql(PropertyValue()).is_null);
  EXPECT_THROW((void)json_extract_const_sql(list({ListValue::Ints{}})), EngineError);
}

TEST(ValueText, JsonAndDisplayOfEveryKind) {
  // JSON and display text differ at the top level only: a lone string loses its quotes and escapes
  // and 2.0 becomes 2, but inside a list both forms are the same JSON. Numbers depend on their
  // container: 1e20 is written out in a generic list, while a coordinate of 1e16 keeps its
  // exponent. The f32 value 0.1 is widened to a double first, which is why it shows as
  // 0.10000000149011612. Control characters are escaped with upper-case hex digits.
  const struct {
    const char* name;
    PropertyValue value;
    const char* json;
    const char* display;
  } cases[] = {
      {"null", PropertyValue(), "null", "null"},
      {"true", true, "true", "true"},
      {"integer", std::int64_t{-5}, "-5", "-5"},
      {"float 2.5", 2.5, "2.5", "2.5"},
      {"float 2.0", 2.0, "2.0", "2"},
      {"negative zero", -0.0, "-0.0", "-0"},
      {"big float", 1e20, "100000000000000000000.0", "100000000000000000000"},
      {"quote", std::string("a'b"), "\"a'b\"", "a'b"},
      {"tab", std::string("a\tb"), "\"a\\tb\"", "a\tb"},
      {"escapes", std::string("\"\\\b\f\n\r\x1f\x01é"), "\"\\\"\\\\\\b\\f\\n\\r\\u001F\\u0001é\"",
       "\"\\\b\f\n\r\x1f\x01é"},
      {"bytes", BytesValue{"\x0a\xff"}, "\"0x0AFF\"", "0x0AFF"},
      {"string list", list({ListValue::Strings{"x", std::nullopt}}), "[\"x\",null]", "[\"x\",null]"},
      {"generic list", generic({std::int64_t{1}, 1e20, std::string("a\"b"), generic({true, PropertyValue()})}),
       "[1,100000000000000000000.0,\"a\\\"b\",[true,null]]",
       "[1,100000000000000000000.0,\"a\\\"b\",[true,null]]"},
      {"float list", list({ListValue::Floats{1.0, std::nullopt, 0.5}}), "[1.0,null,0.5]", "[1.0,null,0.5]"},
      {"bool list", list({ListValue::Bools{false, std::nullopt}}), "[false,null]", "[false,null]"},
      {"i16 vector", VectorValue{VectorCoordType::I16, std::vector<std::int16_t>{1, -2}}, "[1,-2]", "[1,-2]"},
      {"f32 vector", VectorValue{VectorCoordType::F32, std::vector<float>{0.1f, 2.0f}},
       "[0.10000000149011612,2.0]", "[0.10000000149011612,2.0]"},
      {"point", PointValue{7, Xy{1, 2}}, "{\"coordinates\":[1.0,2.0],\"type\":\"Point\"}",
       "{\"coordinates\":[1.0,2.0],\"type\":\"Point\"}"},
      {"line 1e16", GeometryValue{0, {LineStringValue{{Xyz{1e16, 0.5, -3}}}}},
       "{\"coordinates\":[[1e16,0.5,-3.0]],\"type\":\"LineString\"}",
       "{\"coordinates\":[[1e16,0.5,-3.0]],\"type\":\"LineString\"}"},
      {"collection",
       GeographyValue{0, {GeometryCollectionShape{{GeometryShape{PointShape{Xy{1, 2}}},
                                                   GeometryShape{MultiPolygonShape{{PolygonValue{
                                                       {LinearRingValue{{Xy{0, 0}}}}}}}}}}}},
       "{\"geometries\":[{\"coordinates\":[1.0,2.0],\"type\":\"Point\"},{\"coordinates\":[[[[0.0,0.0]]]],"
       "\"type\":\"MultiPolygon\"}],\"type\":\"GeometryCollection\"}",
       "{\"geometries\":[{\"coordinates\":[1.0,2.0],\"type\":\"Point\"},{\"coordinates\":[[[[0.0,0.0]]]],"
       "\"type\":\"MultiPolygon\"}],\"type\":\"GeometryCollection\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto json = property_value_to_json_text(c.value);
    // ASSERT ends the test here, so the value below is never read from a failed result.
    ASSERT_TRUE(json) << message(json.error());
    EXPECT_EQ(*json, c.json);
    auto display = property_value_to_display_text(c.value);
    ASSERT_TRUE(display) << message(display.error());
    EXPECT_EQ(*display, c.display);
  }
}

TEST(ValueText, TemporalValuesShowTheirIsoText) {
  // The literal is split after \x10 because a hex escape takes in as many hex digits as follow,
  // and the 2 of the year would become part of it.
  auto date = decode_property_blob("\x10" "2024-01-02");
  ASSERT_TRUE(date) << date.error().message();
  EXPECT_EQ(*property_value_to_json_text(*date), "\"2024-01-02\"");
  EXPECT_EQ(*property_value_to_display_text(*date), "2024-01-02");
  EXPECT_EQ(*property_value_to_json_text(generic({*date})), "[\"2024-01-02\"]");
  // Runtime JSON wraps the date in an object that names its type, whereas the plain JSON above
  // leaves a string that looks like any other text.
  EXPECT_EQ(*property_value_to_runtime_json_text(generic({*date})),
            "[{\"__zarn$type\":\"date\",\"value\":\"2024-01-02\"}]");
  // The literal is the stored blob again: the byte 0x10, then the date's text in hex.
  EXPECT_EQ(*property_value_sql_literal(*date), "X'10323032342D30312D3032'");
}

TEST(ValueText, RenderingFailures) {
  EXPECT_EQ(message(property_value_to_json_text(kNan).error()),
            "non-canonical value: non-finite floats are not canonical");
  // One bad item fails the whole list; no partial text is returned.
  EXPECT_EQ(message(property_value_to_display_text(generic({std::int64_t{1}, kInf})).error()),
            "non-canonical value: non-finite floats are not canonical");
  EXPECT_EQ(message(property_value_to_json_text(PointValue{1, Xy{kInf, 0}}).error()),
            "invalid spatial value: spatial coordinates must be finite");
  EXPECT_EQ(message(cell_to_json_text(blob("")).error()), "empty input");
  EXPECT_EQ(message(cell_to_display_text(kInf).error()), "non-canonical value: non-finite floats are not canonical");
  EXPECT_EQ(message(cell_to_json_text(blob("\x03\xff")).error()), "invalid UTF-8");
  // Display text refuses the NaN blob, although the JSON text of the same cell is accepted in the
  // next test.
  EXPECT_EQ(message(cell_to_display_text(blob("\x83")).error()),
            "unexpected tag 0x83, expected property tag");
}

// A running query's NaN and infinities have JSON texts (its lists hold them).
TEST(ValueText, NonFiniteCellsInJson) {
  // A float cell passes here, whereas the same NaN as a property value is refused above.
  EXPECT_EQ(cell_to_json_text(kNan).value(), kNanJsonText);
  EXPECT_EQ(cell_to_json_text(kInf).value(), "9e999");
  EXPECT_EQ(cell_to_json_text(-kInf).value(), "-9e999");
  EXPECT_EQ(cell_to_json_text(blob("\x83")).value(), kNanJsonText);
  // The marked object reads back as NaN, and the host sees null.
  const auto read_back = parse_json(kNanJsonText);
  ASSERT_TRUE(read_back.has_value());
  EXPECT_TRUE(std::isnan(std::get<double>(read_back->data)));
  EXPECT_EQ(host_json_text("[1," + std::string(kNanJsonText) + "]"), "[1,null]");
}

// The marker and identity of an entity inside a list, read as parse_json
// reads them, or nothing where the whole document must decide.
TEST(ValueText, MarkedIdentityReadsAsTheDocument) {
  const struct {
    const char* text;
    std::optional<std::pair<std::string, std::int64_t>> marks;
  } cases[] = {
      {R"({"identity":7,"labels":["A"],"properties":{"identity":9},"__zarn$type":"node"})", {{"node", 7}}},
      {R"({"__zarn$type":"relationship","identity":-3,"type":"T"})", {{"relationship", -3}}},
      {R"({"__zarn$type":"no\u0064e","identity":1})", {{"node", 1}}},
      {R"({"identity":1,"identity":2,"__zarn$type":"node"})", {{"node", 2}}},
      {R"({"__zarn$type":"node","identity":1.0})", std::nullopt},
      {R"({"__zarn$type":"node","identity":-0})", std::nullopt},
      {R"({"__zarn$type":"node","identity":18446744073709551615})", std::nullopt},
      {R"({"__zarn$type":"node","id":1})", std::nullopt},
      {R"({"__zarn$type":1,"identity":1})", std::nullopt},
      {R"({"identity":1})", std::nullopt},
      {R"([{"__zarn$type":"node","identity":1}])", std::nullopt},
      {R"({"__zarn$type":"node","identity":1} 2)", std::nullopt},
      {R"({"__zarn$type":"node","identity":1)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto marked = read_marked_identity(c.text);
    // Once both sides agree on whether there is a result, skipping the empty case makes the reads
    // below valid for both.
    ASSERT_EQ(marked.has_value(), c.marks.has_value());
    if (!marked) continue;
    EXPECT_EQ(marked->marker, c.marks->first);
    EXPECT_EQ(marked->identity, c.marks->second);
  }
}

TEST(ValueText, Cells) {
  // Stored JSON text comes out with its own spacing and key order. Display text also looks inside
  // it: a marked time in a list shrinks to its plain string, while the JSON text keeps the whole
  // object.
  const struct {
    StoredCellRef cell;
    const char* json;
    const char* display;
  } cases[] = {
      {StoredCellRef{}, "null", "null"},
      {std::int64_t{3}, "3", "3"},
      {3.0, "3.0", "3"},
      {testing::text("a\nb"), "\"a\\nb\"", "a\nb"},
      {blob("\x03{\"b\":1, \"a\":2}"), "{\"b\":1, \"a\":2}", "{\"b\":1, \"a\":2}"},  // passed through
      {blob("\x33{\"identity\":1}"), "{\"identity\":1}", "{\"identity\":1}"},
      // Not parsed; inside runtime JSON the value is an object that keeps its kind.
      {blob("\x10" "2024-01-02"), "{\"__zarn$type\":\"date\",\"value\":\"2024-01-02\"}", "2024-01-02"},
      {blob("\x03[{\"__zarn$type\":\"time\",\"value\":\"10:00Z\"}]"),
       "[{\"__zarn$type\":\"time\",\"value\":\"10:00Z\"}]", "[\"10:00Z\"]"},
      {blob("\x01"), "true", "true"},
      {blob("\x02\x0a\xff"), "\"0x0AFF\"", "0x0AFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*cell_to_json_text(c.cell), c.json);
    EXPECT_EQ(*cell_to_display_text(c.cell), c.display);
  }
  // These bytes contain zeros, so they are built as a std::string, which keeps its length; a plain
  // literal would be cut at the first zero.
  std::string stored = hex_bytes("37 02000000 01000000 01 0100000000000000 0000000000000000");
  EXPECT_EQ(*cell_to_json_text(blob(stored)), "[1,null]");
}

TEST(JsonValue, StrictParsing) {
  const char* bad[] = {"", " ", "[1,]", "[1] 2", "1 2", "1] [2", "{\"a\":1,}", "01", "[1", "nul",
                       "\"\xff\"", "'a'", "NaN", "{\"a\" 1}", "[1}", "\"\\ud800\"", "\"a\nb\"", "tru", "[-]", "1.", ".5", "+1", "[1e]", "\"\\x\"",
                       "[1,2]garbage", "{\"a\":1}}", "[\"a\" \"b\"]", "{1:2}", "\"\\u12\""};
  for (const char* text : bad) EXPECT_FALSE(parse_json(text)) << text;

  auto doc = parse_json(" {\"b\":[1,-0,2.5,18446744073709551615],\"a\":\"x\\u00e9\",\"b\":true} ");
  ASSERT_TRUE(doc) << doc.error();
  std::string out;
  ASSERT_TRUE(write_json(out, *doc));
  EXPECT_EQ(out, "{\"a\":\"x\xc3\xa9\",\"b\":true}");  // sorted, last duplicate kept

  // Reading -0 as an integer would lose its sign, so it becomes the float -0.0.
  // 18446744073709551615 is the largest unsigned 64-bit number and stays exact. The writer uses
  // lower-case hex in escapes, unlike property_value_to_json_text.
  doc = parse_json("[1,-0,2.5,18446744073709551615,1e2,\"\\u001f\"]");
  ASSERT_TRUE(doc) << doc.error();
  out.clear();
  ASSERT_TRUE(write_json(out, *doc));
  EXPECT_EQ(out, "[1,-0.0,2.5,18446744073709551615,100.0,\"\\u001f\"]");

  // Integers outside the 64-bit ranges become floats. -9223372036854775809 is one below the
  // smallest signed value and loses its last digits, while -9223372036854775808 still fits and
  // stays exact.
  doc = parse_json("[100000000000000000000000000000,-9223372036854775809,-9223372036854775808]");
  ASSERT_TRUE(doc) << doc.error();
  out.clear();
  ASSERT_TRUE(write_json(out, *doc));
  EXPECT_EQ(out, "[1e29,-9.223372036854776e18,-9223372036854775808]");

  // The brackets balance, so the depth of 300 is the only reason to refuse this text.
  std::string deep(300, '[');
  deep.append(300, ']');
  EXPECT_FALSE(parse_json(deep));
}

}  // namespace
}  // namespace zarn::types
