/*
 * Checks how one stored cell becomes a ResultValue, a kind plus data that the caller can read as a
 * scalar, text or JSON. Most cases build a cell in memory and pass it to result_value_from_cell.
 * The last test reads the same sorts of values from a live SQLite row. The kinds separate results
 * that own their text from those that borrow it, and a borrowed one may be read only while its
 * cell or row lives.
 */
#include "types/result_value.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <memory>

#include "types/property_codec.h"
#include "value_test_support.h"

namespace zarn::types {
namespace {

using testing::blob;
using testing::hex_bytes;
using namespace std::string_literals;

// The default text makes a call that names only a kind also require text() to be empty.
void expect_result(const ResultValue& v, ResultKind kind, std::string_view text = {}) {
  EXPECT_EQ(v.kind(), kind);
  EXPECT_EQ(v.text(), text);
}

TEST(ResultValue, ScalarsAndMarkers) {
  expect_result(result_value_from_cell(StoredCellRef{}), ResultKind::Null);
  EXPECT_EQ(std::get<std::int64_t>(result_value_from_cell(std::int64_t{7}).data), 7);
  EXPECT_EQ(std::get<double>(result_value_from_cell(2.5).data), 2.5);
  expect_result(result_value_from_cell(testing::text("hi")), ResultKind::BorrowedText, "hi");
  expect_result(result_value_from_cell(testing::text("")), ResultKind::BorrowedText, "");
  // The s suffix keeps the zero byte inside the second string. Both blobs give NaN, so bytes after
  // the tag 0x83 do not matter.
  for (const auto& nan : {"\x83"s, "\x83\x00\x01"s}) {
    const auto v = result_value_from_cell(blob(nan));
    // Stops here on a wrong kind, since std::get would throw on the next line.
    ASSERT_EQ(v.kind(), ResultKind::Float);
    EXPECT_TRUE(std::isnan(std::get<double>(v.data)));
  }
}

TEST(ResultValue, StoredValues) {
  // Works only for values the codec stores as a blob; for one kept as a plain cell std::get would
  // throw.
  const auto stored = [](const PropertyValue& value) {
    return std::get<CellBlob>(*encode_property_value(value)).bytes;
  };
  EXPECT_TRUE(std::get<bool>(result_value_from_cell(blob("\x01")).data));
  // Needs the s suffix, because a plain literal read as a C string ends at its zero byte and would
  // test the empty blob instead.
  EXPECT_FALSE(std::get<bool>(result_value_from_cell(blob("\x00"s)).data));
  expect_result(result_value_from_cell(blob(stored(testing::list({ListValue::Ints{1, 2, 3}})))),
                ResultKind::OwnedJson, "[1,2,3]");
  // Bytes become uppercase hex digits behind 0x, and count as text, not as JSON.
  expect_result(result_value_from_cell(blob(stored(BytesValue{"\x0a\xff"}))), ResultKind::OwnedText, "0x0AFF");
  expect_result(result_value_from_cell(blob(stored(PointValue{1, Xy{1, 2}}))), ResultKind::OwnedJson,
                "{\"coordinates\":[1.0,2.0],\"type\":\"Point\"}");
  expect_result(result_value_from_cell(blob(stored(VectorValue{VectorCoordType::I8, std::vector<std::int8_t>{3}}))),
                ResultKind::OwnedJson, "[3]");
  // Temporal blobs come out as their ISO text.
  expect_result(result_value_from_cell(blob("\x10" "2024-01-02")), ResultKind::OwnedText, "2024-01-02");
}

TEST(ResultValue, RuntimeJson) {
  expect_result(result_value_from_cell(blob("\x03[1,2]")), ResultKind::OwnedJson, "[1,2]");
  // A hex escape takes in the hex digits that follow it, so the literal is split to keep 42 out of
  // the tag. The number comes back as text, not as an integer.
  expect_result(result_value_from_cell(blob("\x03" "42")), ResultKind::OwnedText, "42");
  EXPECT_TRUE(std::get<bool>(result_value_from_cell(blob("\x03true")).data));
  expect_result(result_value_from_cell(blob("\x03null")), ResultKind::Null);
  expect_result(result_value_from_cell(blob("\x03\"a\"")), ResultKind::OwnedText, "a");
  // The quotes go but the escape is not decoded: the result still holds a backslash and an n.
  expect_result(result_value_from_cell(blob("\x03\"a\\nb\"")), ResultKind::OwnedText, "a\\nb");
  // Any rewrite reaches nested objects: both markers are dropped, members come out in key order
  // and 1.50 becomes 1.5.
  expect_result(
      result_value_from_cell(blob(
          "\x35[{\"labels\":[],\"identity\":1,\"__zarn$type\":\"node\",\"properties\":{\"k\":{\"__zarn$type\":"
          "\"relationship\",\"z\":1.50}}}, {\"identity\":2}]")),
      ResultKind::OwnedJson,
      "[{\"identity\":1,\"labels\":[],\"properties\":{\"k\":{\"z\":1.5}}},{\"identity\":2}]");
  expect_result(result_value_from_cell(blob("\x33{\"identity\":3}")), ResultKind::OwnedJson, "{\"identity\":3}");
  // Temporal values inside runtime JSON show as their text; an object that
  // only names a kind keeps its members, less the marker.
  expect_result(result_value_from_cell(blob("\x03[{\"__zarn$type\":\"date\",\"value\":\"2024-01-02\"},"
                                            "{\"k\":{\"__zarn$type\":\"duration\",\"value\":\"PT1S\"}},"
                                            "{\"__zarn$type\":\"date\",\"value\":\"2024-13-02\"}]")),
                ResultKind::OwnedJson, "[\"2024-01-02\",{\"k\":\"PT1S\"},{\"value\":\"2024-13-02\"}]");
}

// Each check runs in the expression that makes the blob, so temporaries that a borrowed text may
// point into are still alive.
TEST(ResultValue, FallbackBorrowsTheBlob) {
  expect_result(result_value_from_cell(blob("")), ResultKind::BorrowedText, "");
  EXPECT_TRUE(std::get<bool>(result_value_from_cell(blob(hex_bytes("74727565"))).data));
  EXPECT_FALSE(std::get<bool>(result_value_from_cell(blob(hex_bytes("66616C7365"))).data));
  // The leading bracket alone makes this JSON; it is never parsed. Skipping the blanks needs no
  // copy, as the view just starts later.
  expect_result(result_value_from_cell(blob("  [oops")), ResultKind::BorrowedJson, "[oops");
  expect_result(result_value_from_cell(blob("\"q\"")), ResultKind::BorrowedText, "q");  // 0x22: not a geography
  expect_result(result_value_from_cell(blob("\x80" "42")), ResultKind::BorrowedText, "\x80" "42");
  // The payload is not valid JSON, so the whole blob is shown, tag byte included.
  expect_result(result_value_from_cell(blob("\x03\xff")), ResultKind::BorrowedText, "\x03\xff");
  // A payload with a marker that is not JSON is not rewritten.
  expect_result(result_value_from_cell(blob("\x03[\"__zarn$type\"")), ResultKind::BorrowedText,
                "\x03[\"__zarn$type\"");
}

TEST(ResultValue, ReadsSqliteColumns) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  // Declared before the statement and so destroyed after it; sqlite3_close refuses a connection
  // that still has open statements.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  sqlite3_stmt* stmt_raw = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT NULL, 1, 2.5, 'x', X'83', X'035B315D', X'', ''", -1, &stmt_raw,
                               nullptr),
            SQLITE_OK);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(stmt_raw, &sqlite3_finalize);
  // Columns hold values only once a row has been reached, and borrowed texts last until the next
  // step or finalize.
  ASSERT_EQ(sqlite3_step(stmt_raw), SQLITE_ROW);
  EXPECT_EQ(result_value_from_column(stmt_raw, 0).kind(), ResultKind::Null);
  EXPECT_EQ(std::get<std::int64_t>(result_value_from_column(stmt_raw, 1).data), 1);
  EXPECT_EQ(std::get<double>(result_value_from_column(stmt_raw, 2).data), 2.5);
  expect_result(result_value_from_column(stmt_raw, 3), ResultKind::BorrowedText, "x");
  EXPECT_TRUE(std::isnan(std::get<double>(result_value_from_column(stmt_raw, 4).data)));
  expect_result(result_value_from_column(stmt_raw, 5), ResultKind::OwnedJson, "[1]");
  // SQLite hands out a null pointer for an empty blob, yet the result must be empty text and not
  // Null.
  expect_result(result_value_from_column(stmt_raw, 6), ResultKind::BorrowedText, "");
  expect_result(result_value_from_sqlite(sqlite3_column_value(stmt_raw, 7)), ResultKind::BorrowedText, "");
  // to_owned() turns borrowed text into owned text, the form to keep beyond the row.
  EXPECT_EQ(result_value_from_column(stmt_raw, 3).to_owned().kind(), ResultKind::OwnedText);
}

}  // namespace
}  // namespace zarn::types
