// Result tables read as JSON rows, and the passes over a table.

#include "core/json_rows.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/database.h"
#include "core/result_table.h"

namespace zarn {
namespace {

// Each helper builds a fresh ResultTable on the shared in-memory database; without a limit every
// row is read.
class JsonRowsTest : public ::testing::Test {
 protected:
  ResultTable table(std::string_view sql, std::optional<std::uint64_t> limit = std::nullopt) {
    return ResultTable(db_.connection(), sql, {}, limit);
  }
  std::string json(std::string_view sql, bool parse_json = false, std::vector<std::size_t> text_columns = {}) {
    ResultTable t = table(sql);
    return table_json_rows(t, parse_json, text_columns);
  }
  // Returns the exception's message, or "no failure" so that a missing error shows up as a plain
  // text mismatch.
  std::string failure(std::string_view sql, bool parse_json, std::vector<std::size_t> text_columns = {}) {
    try {
      json(sql, parse_json, text_columns);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  Database db_ = Database::open_in_memory();
};

// A whole float keeps its ".0" so that it stays distinct from an integer. 1e400 overflows to
// infinity, which JSON cannot express, and becomes null.
TEST_F(JsonRowsTest, ScalarsFloatsAndEscapes) {
  EXPECT_EQ(json("SELECT 1.0, 1e400, 'a'||char(10)||'b'"), R"([[1.0,null,"a\nb"]])");
  EXPECT_EQ(json("SELECT NULL, -7, 'q\"\\'||char(1)||char(9)"), R"([[null,-7,"q\"\\\u0001\t"]])");
  EXPECT_EQ(json("SELECT 1 WHERE 0"), "[]");
  EXPECT_EQ(json("SELECT value FROM json_each('[1,2]')"), "[[1],[2]]");
}

// The limit counts afresh on each pass, so a second read gives the same two rows. A limit of 0
// means no rows, not unlimited.
TEST_F(JsonRowsTest, RowLimitAppliesToEveryPass) {
  const char* five = "SELECT value FROM json_each('[1,2,3,4,5]')";
  ResultTable two = table(five, 2);
  EXPECT_EQ(table_json_rows(two, false, {}), "[[1],[2]]");
  EXPECT_EQ(table_json_rows(two, false, {}), "[[1],[2]]");
  ResultTable none = table(five, 0);
  EXPECT_EQ(table_json_rows(none, false, {}), "[]");
}

// Text in a listed column is written as it stands, with its spacing and key order. An empty string
// would leave a hole in the array, so it is refused.
TEST_F(JsonRowsTest, JsonTextColumnsAreEmbedded) {
  EXPECT_EQ(json(R"(SELECT '{"b":1, "a":[true]}', 'x')", false, {0}), R"([[{"b":1, "a":[true]},"x"]])");
  EXPECT_EQ(failure("SELECT ''", false, {0}), "Usage error: JSON text column cannot be embedded from an empty string");
}

// Byte 61 is a valid letter, so the fault is reported at index 1, where ff stands.
TEST_F(JsonRowsTest, TextThatIsNotUtf8Fails) {
  EXPECT_EQ(failure("SELECT CAST(x'61ff' AS TEXT)", false),
            "Usage error: result text is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 1");
}

TEST_F(JsonRowsTest, OnePassAtATimeOnALiveTable) {
  ResultTable t = table("SELECT value FROM json_each('[1,2,3]')");
  RowsCursor cursor(t);
  ASSERT_NE(cursor.next(), nullptr);
  EXPECT_TRUE(t.pass_in_progress());
  // A second pass would have to restart the statement the cursor is stepping, so it is refused
  // while the cursor is open.
  EXPECT_THROW(table_json_rows(t, false, {}), EngineError);
  ASSERT_NE(cursor.next(), nullptr);  // the open cursor goes on undisturbed
  EXPECT_EQ(std::get<std::int64_t>((*cursor.next())[0].data), 3);
  // Reading past the last row is what ends the pass and frees the table for another.
  EXPECT_EQ(cursor.next(), nullptr);
  EXPECT_FALSE(t.pass_in_progress());
  EXPECT_EQ(table_json_rows(t, false, {}), "[[1],[2],[3]]");
}

TEST_F(JsonRowsTest, StepFailureEndsThePass) {
  // The malformed JSON fails only when the row is stepped, so building the table succeeds.
  ResultTable t = table("SELECT json('{')");
  RowsCursor cursor(t);
  EXPECT_THROW(cursor.next(), EngineError);
  EXPECT_FALSE(t.pass_in_progress());
  // After a failure the cursor stays finished and does not run the query again.
  EXPECT_EQ(cursor.next(), nullptr);
}

TEST_F(JsonRowsTest, JsonCellsAsStringsOrReparsed) {
  const char* sql = R"(SELECT unhex('03' || hex('{"b": [1, 2.50], "a": "x"}')))";
  EXPECT_EQ(json(sql, true), R"([[{"a":"x","b":[1,2.5]}]])");
  EXPECT_EQ(json(sql, false), R"([["{\"b\": [1, 2.50], \"a\": \"x\"}"]])");
  // Finding the text at position 0 makes this a prefix check, leaving the parser's own wording
  // free.
  EXPECT_EQ(failure("SELECT unhex('03' || hex('[1,'))", true).rfind("Internal error: result JSON cell is invalid: ", 0), 0u);
}

}  // namespace
}  // namespace zarn
