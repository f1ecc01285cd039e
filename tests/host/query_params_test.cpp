// Query parameter exports as a host uses them: statuses, messages, and the
// handle passed to statement calls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "owned_text.h"
#include "zarn.h"

// Drives the query parameter exports through their C signatures and checks each status and,
// mostly, the exact message text. A fixture holds one parameter handle; the setters write to it,
// and a message comes back through an err pointer that take turns into a string. The last two
// tests go beyond the setters: one asks which row columns a statement reads, the other starts a
// statement and then changes and frees the handle under it. Expected messages are compared whole,
// so rewording one in the library means editing it here too.
static_assert(sizeof(zarn_row_map_entry) == 64, "the entry record is 64 bytes");

namespace {

using zarn_test::take;

// Pairs a status with text so that one call can be compared in two expectations. RequiredColumns
// also uses message for the JSON result of a successful call.
struct Outcome {
  int32_t status;
  std::string message;
};

// GoogleTest builds a new fixture object for each test, so values set on the handle in one test do
// not reach the next. Within a test the handle is shared by all calls.
class HostQueryParamsTest : public ::testing::Test {
 protected:
  // A test that frees params_ itself must set it to nullptr, or this frees it a second time.
  // Freeing null is accepted, as NamesAndScalars checks.
  void TearDown() override { zarn_query_params_free(params_); }

  Outcome json(const char* name, std::string_view text) {
    char* err = nullptr;
    // The length travels beside the pointer because a string_view need not end in NUL. An empty
    // text therefore arrives as length 0, which the table expects to fail with ZARN_EARG.
    const int32_t status = zarn_query_params_set_json(params_, name, std::strlen(name), text.data(), text.size(), &err);
    return {status, take(err)};
  }

  zarn_query_params* params_ = zarn_query_params_new();
};

TEST_F(HostQueryParamsTest, JsonValues) {
  struct Case {
    // An owning string, because some rows are built by concatenation and a view would outlive the
    // temporary.
    std::string text;
    int32_t status;
    // Null means that only the presence of a message is checked, not its wording.
    const char* message;
  };
  // The spelling decides the type. 9223372036854775808 is one above the largest signed 64-bit
  // value and fails as an integer, while the larger 1e19 passes because its exponent makes it a
  // float. A 1 with 400 zeros is an integer error, but the same digits with .0 are a finiteness
  // error. 1e-400 is too small for a double and is still accepted, unlike 1e309, which is too
  // large.
  const Case cases[] = {
      {"9223372036854775808", ZARN_EARG, "Usage error: JSON integer does not fit Cypher INTEGER"},
      {"18446744073709551615", ZARN_EARG, "Usage error: JSON integer does not fit Cypher INTEGER"},
      {"[1, [2, 9223372036854775808]]", ZARN_EARG, "Usage error: JSON integer does not fit Cypher INTEGER"},
      // Beyond both 64-bit forms an integer still fails; it never becomes a float.
      {"18446744073709551616", ZARN_EARG, "Usage error: JSON integer does not fit Cypher INTEGER"},
      {"-9223372036854775809", ZARN_EARG, "Usage error: JSON integer does not fit Cypher INTEGER"},
      {"[1, 99999999999999999999]", ZARN_EARG, "Usage error: JSON integer does not fit Cypher INTEGER"},
      {R"({"a": {"b": -99999999999999999999}})", ZARN_EARG, "Usage error: JSON integer does not fit Cypher INTEGER"},
      {"1" + std::string(400, '0'), ZARN_EARG, "Usage error: JSON integer does not fit Cypher INTEGER"},
      {"1e19", ZARN_OK, ""},
      {"-9223372036854775808", ZARN_OK, ""},
      {"1.0", ZARN_OK, ""},
      {"-0", ZARN_OK, ""},
      {"1e309", ZARN_EARG, "Usage error: JSON floating point value must be finite"},
      {"[-1e309]", ZARN_EARG, "Usage error: JSON floating point value must be finite"},
      {"1" + std::string(400, '0') + ".0", ZARN_EARG, "Usage error: JSON floating point value must be finite"},
      {"1e-400", ZARN_OK, ""},
      {R"({"b":1,"a":2})", ZARN_OK, ""},
      {"", ZARN_EARG, nullptr},
      {"[1,", ZARN_EARG, nullptr},
      {"\"\xff\"", ZARN_EUTF, nullptr},
  };
  for (const auto& c : cases) {
    const Outcome out = json("x", c.text);
    EXPECT_EQ(out.status, c.status) << c.text;
    // Rows with a null message still require some text, so a failure without an explanation does
    // not pass.
    if (c.message != nullptr) EXPECT_EQ(out.message, c.message) << c.text;
    else EXPECT_FALSE(out.message.empty()) << c.text;
  }
  char* err = nullptr;
  // The pointer is null but the length is 3, so the call has to refuse before reading any byte.
  EXPECT_EQ(zarn_query_params_set_json(params_, "x", 1, nullptr, 3, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: query parameter JSON value pointer is null with non-zero length");
}

TEST_F(HostQueryParamsTest, NamesAndScalars) {
  char* err = nullptr;
  EXPECT_EQ(zarn_query_params_set_i64(params_, "$x", 2, 1, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: query parameter name should not include the leading `$`");
  EXPECT_EQ(zarn_query_params_set_i64(params_, "", 0, 1, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: query parameter name cannot be empty");
  // The byte 0xFF occurs in no valid UTF-8 text. Bad encoding has its own status, ZARN_EUTF, apart
  // from the ZARN_EARG of the other name errors.
  EXPECT_EQ(zarn_query_params_set_null(params_, "\xff", 1, &err), ZARN_EUTF);
  EXPECT_EQ(take(err), "Usage error: query parameter name is not utf-8");
  EXPECT_EQ(zarn_query_params_set_null(nullptr, "x", 1, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: null query params");
  EXPECT_EQ(zarn_query_params_set_f64(params_, "x", 1, std::nan(""), &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: floating point query parameters must be finite");
  // 0xC3 opens a two-byte sequence, and the length of 1 cuts it off before its second byte.
  EXPECT_EQ(zarn_query_params_set_text(params_, "x", 1, "\xc3", 1, &err), ZARN_EUTF);
  EXPECT_EQ(take(err), "Usage error: query parameter text value is not utf-8");
  // The value is read before the handle: a bad value on a null handle reports the value.
  EXPECT_EQ(zarn_query_params_set_text(nullptr, "x", 1, "\xc3", 1, &err), ZARN_EUTF);
  take(err);
  // A host may pass null for err when it does not want the message.
  EXPECT_EQ(zarn_query_params_set_text(params_, "x", 1, "ok", 2, nullptr), ZARN_OK);
  // The flag is an integer and 7 is accepted, so the setter does not insist on 0 or 1.
  EXPECT_EQ(zarn_query_params_set_bool(params_, "x", 1, 7, nullptr), ZARN_OK);
  zarn_query_params_free(nullptr);
}

TEST_F(HostQueryParamsTest, RowMapSetters) {
  char* err = nullptr;
  const zarn_str_view key{"k", 1};
  // Row indexes count from 0, so with a row count of 2 only 0 and 1 are inside.
  const zarn_row_map_entry outside{5, key, {ZARN_CELL_INT, 1, 0, nullptr, 0}};
  EXPECT_EQ(zarn_query_params_set_row_maps(params_, "rows", 4, 2, &outside, 1, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: query parameter row-map entry row index 5 is outside row count 2");
  const zarn_row_map_entry null_text{0, key, {ZARN_CELL_TEXT, 0, 0, nullptr, 4}};
  EXPECT_EQ(zarn_query_params_set_row_maps(params_, "rows", 4, 1, &null_text, 1, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: query parameter row-map text value pointer is null with non-zero length");
  const char* wide = "[99999999999999999999]";  // a JSON cell converts as a JSON parameter does
  // The length 22 is the 20 digits plus the two brackets; it must change together with the
  // literal.
  const zarn_row_map_entry wide_json{0, key, {ZARN_CELL_JSON, 0, 0, reinterpret_cast<const uint8_t*>(wide), 22}};
  EXPECT_EQ(zarn_query_params_set_row_maps(params_, "rows", 4, 1, &wide_json, 1, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: JSON integer does not fit Cypher INTEGER");
  // Column names are checked even when there are no rows: the call below passes a row count of 0
  // and still fails on the name.
  const zarn_str_view bad_column{"\xff", 1};
  EXPECT_EQ(zarn_query_params_set_row_map_columns(params_, "rows", 4, 0, &bad_column, 1, nullptr, nullptr, &err),
            ZARN_EUTF);
  EXPECT_EQ(take(err), "Usage error: query parameter row-map column 0 is not utf-8");
  // No rows and no columns is a valid empty value, and the arrays may then be null.
  EXPECT_EQ(zarn_query_params_set_row_map_columns(params_, "rows", 4, 0, nullptr, 0, nullptr, nullptr, nullptr),
            ZARN_OK);

  const zarn_str_view columns[1] = {{"name", 4}};
  // One type per cell, here two rows of one column. The first is text and the second is a value
  // the setter must reject.
  const uint8_t types[2] = {4, 9};
  const int64_t i64[2] = {};
  const double f64[2] = {};
  // Each text cell is a slice of the shared byte buffer: offset 0 with length 3 gives "Ann" for
  // the first row.
  const uint32_t offsets[2] = {0, 0}, lengths[2] = {3, 0};
  const char* bytes = "Ann";
  // With a null presence array both cells count, so the type 9 in the second row is reached and
  // refused.
  EXPECT_EQ(zarn_query_params_set_row_map_packed_columns_u8_u32(params_, "rows", 4, 2, columns, 1, types, i64, f64,
                                                                offsets, lengths,
                                                                reinterpret_cast<const uint8_t*>(bytes), 3, nullptr,
                                                                &err),
            ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: query parameter row-map cell type is invalid");
  const uint8_t present[2] = {1, 0};  // the bad type byte belongs to an absent cell
  EXPECT_EQ(zarn_query_params_set_row_map_packed_columns_u8_u32(params_, "rows", 4, 2, columns, 1, types, i64, f64,
                                                                offsets, lengths,
                                                                reinterpret_cast<const uint8_t*>(bytes), 3, present,
                                                                nullptr),
            ZARN_OK);
  const int32_t text_type[1] = {4};
  // Offset 2 lies inside the 3 bytes, but 2 + 2 = 4 runs past them, so offset and length have to
  // be checked together.
  const uint64_t far[1] = {2}, len[1] = {2};
  EXPECT_EQ(zarn_query_params_set_row_map_packed_columns(params_, "rows", 4, 1, columns, 1, text_type, i64, f64, far,
                                                         len, reinterpret_cast<const uint8_t*>(bytes), 3, nullptr,
                                                         &err),
            ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: query parameter row-map text byte range is out of bounds");
}

TEST_F(HostQueryParamsTest, RequiredColumns) {
  const auto columns = [](std::string_view cypher, std::string_view name) -> Outcome {
    // Starts as a non-null dummy so that a failing call is seen to write null itself. With a null
    // start the check below would pass even if the call left out untouched.
    char* out = reinterpret_cast<char*>(1);
    char* err = nullptr;
    const int32_t status =
        zarn_query_param_row_map_required_columns(cypher.data(), cypher.size(), name.data(), name.size(), &out, &err);
    if (status != ZARN_OK) {
      EXPECT_EQ(out, nullptr);
      return {status, take(err)};
    }
    // Copied before the free below. A success without a list becomes "<null>", which keeps it
    // apart from any JSON text.
    std::string json = out == nullptr ? "<null>" : out;
    zarn_string_free(out);
    return {status, json};
  };
  const std::string_view create = "UNWIND $rows AS r CREATE (:P {name: r.name, age: r.age, again: r.name})";
  // r.name is read twice but listed once, and the order is that of first use: name, then age.
  EXPECT_EQ(columns(create, "rows").message, R"(["name","age"])");
  EXPECT_EQ(columns(create, "other").message, "<null>");
  struct Case {
    std::string_view cypher;
    const char* json;
  };
  // A list comes back only if r is read by known keys alone. Returning r whole, or binding the
  // name r again in WITH, MATCH or a list comprehension, gives no list, and neither does a text
  // with two statements.
  const Case cases[] = {
      {"UNWIND $rows AS r CREATE (n:P {name: r.name}) RETURN r", "<null>"},
      {"UNWIND $rows AS r WITH r.id AS r RETURN r", "<null>"},
      {"UNWIND $rows AS r MATCH (r) RETURN 1", "<null>"},
      {"UNWIND $rows AS r RETURN [r IN [1] | r] AS l", "<null>"},
      {"UNWIND $rows AS r RETURN r.id AS id, r.name AS name", R"(["id","name"])"},
      {"UNWIND $rows AS r MATCH (n) RETURN n.r AS x, r.id AS id", R"(["id"])"},  // a key named r is no use of r
      {"RETURN 1", "<null>"},
      {"UNWIND $rows AS r RETURN 1; RETURN 2", "<null>"},
      // A key written as a string is a key by name; a computed one needs every column.
      {"UNWIND $rows AS r RETURN r['name'] AS name, r.age AS age", R"(["name","age"])"},
      {"UNWIND $rows AS r RETURN r['na' + 'me']", "<null>"},
      {"UNWIND $rows AS r RETURN r[0]", "<null>"},
  };
  // The status needs no check of its own: a failed call puts its error text in message, which
  // matches none of the expected values.
  for (const auto& c : cases) EXPECT_EQ(columns(c.cypher, "rows").message, c.json) << c.cypher;
  EXPECT_EQ(columns("RETURN (", "rows").status, ZARN_EERR);
  // The report quotes the text, NUL byte included: the host gets "error",
  // never a report cut at the NUL.
  const Outcome nul = columns(std::string_view("RETURN 1\0 + 'x", 15), "rows");
  EXPECT_EQ(nul.status, ZARN_EERR);
  EXPECT_EQ(nul.message, "error");

  char* err = nullptr;
  EXPECT_EQ(zarn_query_param_row_map_required_columns("RETURN 1", 8, "rows", 4, nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: out_json is null");
}

// The statement starts with x = 1, then x is set to 2 and the handle is freed before the first row
// is read. The row must still hold 1.
TEST_F(HostQueryParamsTest, StatementKeepsTheValuesItStartedWith) {
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_query_params_set_i64(params_, "x", 1, 1, nullptr), ZARN_OK);
  zarn_exec_options options{0, 0, params_};
  char* err = nullptr;
  zarn_stream* stream = nullptr;
  const int32_t started = zarn_exec_start_with_options(db, "RETURN $x AS x", &options, &stream, &err);
  if (started != ZARN_OK) {
    // Take the message and close the database first, because GTEST_SKIP and FAIL both return from
    // the test at once.
    const std::string message = take(err);
    zarn_close(db);
    // A library that reports the feature as not supported yet skips the test; other start errors
    // fail it.
    if (message.find("not supported yet") != std::string::npos) GTEST_SKIP() << message;
    FAIL() << message;
  }
  ASSERT_EQ(zarn_query_params_set_i64(params_, "x", 1, 2, nullptr), ZARN_OK);
  zarn_query_params_free(params_);  // the stream holds its own reference
  // Keeps TearDown from freeing the handle again.
  params_ = nullptr;
  zarn_table* table = nullptr;
  int32_t has = 0;
  ASSERT_EQ(zarn_stream_next_table(stream, &table, &has, &err), ZARN_OK) << take(err);
  ASSERT_EQ(has, 1);
  zarn_rows* rows = nullptr;
  ASSERT_EQ(zarn_table_rows_open(table, &rows, nullptr), ZARN_OK);
  // One cell is enough, since the statement returns the single column x.
  zarn_cell cell{};
  size_t written = 0;
  ASSERT_EQ(zarn_rows_next(rows, &cell, 1, &written, nullptr), 1);
  EXPECT_EQ(cell.type, ZARN_CELL_INT);
  EXPECT_EQ(cell.i, 1);
  // Closed in the reverse of the order they were opened: rows, table, stream, database.
  zarn_rows_close(rows);
  zarn_table_close(table);
  zarn_exec_close(stream);
  zarn_close(db);
}

}  // namespace
