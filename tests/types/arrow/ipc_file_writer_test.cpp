// Arrow IPC files of result columns, read back by an independent Arrow
// reader: the type each column ends with, its values, and the text forms of
// columns that fall back to text.

#include "types/arrow/ipc_file_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "arrow/ipc_oracle.h"
#include "types/arrow/arrow_column.h"

namespace zarn::types::arrow {
namespace {

using Row = std::vector<ResultValue>;

// An empty monostate stands for null, which lets a null cell appear in a column of any type.
ResultValue null_cell() { return ResultValue{std::monostate{}}; }
ResultValue bool_cell(bool b) { return ResultValue{b}; }
ResultValue int_cell(std::int64_t i) { return ResultValue{i}; }
ResultValue float_cell(double f) { return ResultValue{f}; }
// Text cells own their string, so a temporary can be passed in.
ResultValue text_cell(std::string s) { return ResultValue{OwnedText{std::move(s)}}; }
// JSON cells only borrow the bytes, so the viewed text must outlive the file writing. The cases
// pass string literals, which live for the whole program.
ResultValue json_cell(std::string_view s) { return ResultValue{BorrowedJson{s}}; }

// Rows of a one-column table named "v".
std::vector<Row> column_of(std::vector<ResultValue> cells) {
  std::vector<Row> rows;
  for (auto& cell : cells) rows.push_back(Row{std::move(cell)});
  return rows;
}

// Makes one builder per name and feeds the rows in order, which matters because a column's type
// depends on the values it has received. The row count is passed separately from the columns. With
// no rows the builders stay untouched, and the expected type is then LargeUtf8.
std::string ipc_file_of(const std::vector<std::string>& names, const std::vector<Row>& rows) {
  std::vector<ArrowColumnBuilder> columns(names.size());
  for (const auto& row : rows) append_row_to_arrow_columns(columns, row);
  return write_ipc_file(names, columns, rows.size());
}

// One table and the description expected for it. The name serves both for the written file and for
// the failure message.
struct IpcCase {
  std::string name;
  std::vector<std::string> columns;
  std::vector<Row> rows;
  std::string expected;  // the oracle's description
};

// Many cases pin down how a column's type settles as values arrive. Nulls leave it open, so two
// nulls and then 7 give Int64. A float with an integral value can still join integers: 2.0 then 3
// gives Int64, while 2.5 then 3 gives Float64. Mixing booleans with numbers, or numbers with text,
// turns the whole column into text, including the cells already added, so true then 1 reads back
// as "true" and "1".
std::vector<IpcCase> ipc_cases() {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // In a text column the infinities are expected as "inf" and "-inf".
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<std::string> v{"v"};
  // Ten rows, nulls past the first bitmap byte, texts of varied lengths.
  std::vector<Row> wide;
  for (int i = 0; i < 10; ++i) {
    // Row 0 holds an empty text, which must stay distinct from the nulls in rows 8 and 9. The
    // integer column has its null at row 3, inside the first bitmap byte, and the boolean column
    // has none, so the three columns need different null bitmaps.
    wide.push_back(Row{i >= 8 ? null_cell() : text_cell(std::string(static_cast<std::size_t>(i), 'x')),
                       i == 3 ? null_cell() : int_cell(i), bool_cell(i % 3 == 0)});
  }
  // In the expected text, Int64 values are quoted and Float64 values are bare numbers, apart from
  // the quoted "NaN", so a wrong column type shows in the values too. The bounds case uses -2^63,
  // which fits Int64 exactly, and 2^63, which is one above the largest value and makes its column
  // Float64. The invalid text case splits its literal after \xff because a hex escape would
  // otherwise take in the following b.
  return {
      {"no_rows", {"a", "b"}, {},
       R"({"fields":[["a","LargeUtf8",true],["b","LargeUtf8",true]],"metadata":0,"batches":1,"rows":0,"columns":[[],[]]})"},
      {"only_nulls", v, column_of({null_cell(), null_cell()}),
       R"({"fields":[["v","LargeUtf8",true]],"metadata":0,"batches":1,"rows":2,"columns":[[null,null]]})"},
      {"nulls_then_int", v, column_of({null_cell(), null_cell(), int_cell(7)}),
       R"({"fields":[["v","Int64",true]],"metadata":0,"batches":1,"rows":3,"columns":[[null,null,"7"]]})"},
      {"int_then_float", v, column_of({int_cell(1), float_cell(2.5)}),
       R"({"fields":[["v","Float64",true]],"metadata":0,"batches":1,"rows":2,"columns":[[1,2.5]]})"},
      {"integral_float_then_int", v, column_of({float_cell(2.0), int_cell(3)}),
       R"({"fields":[["v","Int64",true]],"metadata":0,"batches":1,"rows":2,"columns":[["2","3"]]})"},
      {"float_then_int", v, column_of({float_cell(2.5), int_cell(3)}),
       R"({"fields":[["v","Float64",true]],"metadata":0,"batches":1,"rows":2,"columns":[[2.5,3]]})"},
      {"int_then_text", v, column_of({int_cell(1), text_cell("a")}),
       R"({"fields":[["v","LargeUtf8",true]],"metadata":0,"batches":1,"rows":2,"columns":[["1","a"]]})"},
      {"bool_then_int", v, column_of({bool_cell(true), int_cell(1)}),
       R"({"fields":[["v","LargeUtf8",true]],"metadata":0,"batches":1,"rows":2,"columns":[["true","1"]]})"},
      {"float_then_bool", v, column_of({float_cell(1.5), bool_cell(true)}),
       R"({"fields":[["v","LargeUtf8",true]],"metadata":0,"batches":1,"rows":2,"columns":[["1.5","true"]]})"},
      {"bools", v, column_of({bool_cell(true), null_cell(), bool_cell(false)}),
       R"({"fields":[["v","Bool",true]],"metadata":0,"batches":1,"rows":3,"columns":[[true,null,false]]})"},
      {"json", v, column_of({json_cell(R"({"a":[1,2]})"), null_cell(), json_cell("[]")}),
       R"({"fields":[["v","LargeUtf8",true]],"metadata":0,"batches":1,"rows":3,"columns":[["{\"a\":[1,2]}",null,"[]"]]})"},
      // Integral floats outside the 64-bit range never join an Int64 column.
      {"integral_float_then_huge", v, column_of({float_cell(5.0), float_cell(1e300)}),
       R"({"fields":[["v","Float64",true]],"metadata":0,"batches":1,"rows":2,"columns":[[5,1e+300]]})"},
      {"huge_alone", v, column_of({float_cell(1e300)}),
       R"({"fields":[["v","Float64",true]],"metadata":0,"batches":1,"rows":1,"columns":[[1e+300]]})"},
      {"int64_bounds", {"lo", "hi"},
       {Row{float_cell(-0x1p63), int_cell(1)}, Row{int_cell(std::numeric_limits<std::int64_t>::max()), float_cell(0x1p63)}},
       R"({"fields":[["lo","Int64",true],["hi","Float64",true]],"metadata":0,"batches":1,"rows":2,)"
       R"("columns":[["-9223372036854775808","9223372036854775807"],[1,9223372036854776000]]})"},
      {"float_text_forms", v,
       column_of({text_cell("x"), float_cell(2.0), float_cell(1e21), float_cell(-0.0), float_cell(0.1),
                  float_cell(kNaN), float_cell(kInf), float_cell(-kInf), int_cell(-12)}),
       R"({"fields":[["v","LargeUtf8",true]],"metadata":0,"batches":1,"rows":9,"columns":[["x","2",)"
       R"("1000000000000000000000","-0","0.1","NaN","inf","-inf","-12"]]})"},
      {"nan_starts_float", v, column_of({float_cell(kNaN), int_cell(1)}),
       R"({"fields":[["v","Float64",true]],"metadata":0,"batches":1,"rows":2,"columns":[["NaN",1]]})"},
      {"invalid_utf8_replaced", v, column_of({text_cell("a\xff" "b"), text_cell("\xe2\x82")}),
       R"({"fields":[["v","LargeUtf8",true]],"metadata":0,"batches":1,"rows":2,"columns":[["a)" "\xEF\xBF\xBD" R"(b",")"
       "\xEF\xBF\xBD" R"("]]})"},
      {"wide", {"t", "n", "b"}, wide,
       R"({"fields":[["t","LargeUtf8",true],["n","Int64",true],["b","Bool",true]],"metadata":0,"batches":1,"rows":10,)"
       R"("columns":[["","x","xx","xxx","xxxx","xxxxx","xxxxxx","xxxxxxx",null,null],)"
       R"(["0","1","2",null,"4","5","6","7","8","9"],)"
       R"([true,false,false,true,false,false,true,false,false,true]]})"},
  };
}

TEST(ArrowIpcFile, OracleReadsEveryColumnTypeAndValue) {
  const test::arrow_oracle::IpcFileFolder folder;
  const auto cases = ipc_cases();
  std::vector<std::string> files;
  // Files are added in case order, so an index into the descriptions is also an index into the
  // cases.
  for (const auto& c : cases) files.push_back(folder.write(c.name, ipc_file_of(c.columns, c.rows)));
  const auto described = test::arrow_oracle::describe_ipc_files(files);
  for (std::size_t i = 0; i < cases.size() && i < described.size(); ++i) {
    // The case name goes into the message because all the cases share this one test.
    EXPECT_EQ(described[i], cases[i].expected) << cases[i].name;
  }
}

// The frame around the messages, which a lenient reader might not check.
TEST(ArrowIpcFile, FileFrameAndAlignment) {
  const std::string file = ipc_file_of({"v"}, column_of({text_cell("abc"), null_cell()}));
  // An ASSERT, not an EXPECT, because the fixed offsets read below need a file at least this long.
  ASSERT_GE(file.size(), 24u);
  // The explicit length keeps the two padding zeros, which a plain C string constructor would cut
  // off. They bring the first message to offset 8, while the closing magic below has no padding.
  EXPECT_EQ(file.substr(0, 8), std::string("ARROW1\0\0", 8));
  EXPECT_EQ(file.substr(file.size() - 6), "ARROW1");
  // The schema message starts at 8 with a continuation marker and a
  // metadata length that keeps the next message 8-byte aligned.
  EXPECT_EQ(file.substr(8, 4), std::string(4, '\xff'));
  std::int32_t metadata_length = 0;
  // Copies the four length bytes that follow the marker at 8, which avoids a misaligned read
  // through a cast pointer.
  std::memcpy(&metadata_length, file.data() + 12, 4);
  EXPECT_EQ(metadata_length % 8, 0);
  // The first message's metadata begins at 16, after 8 bytes of magic, 4 of marker and 4 of
  // length. A schema message has no body, so the next marker follows the metadata directly: a
  // length of 120 would put it at 136, again a multiple of 8.
  EXPECT_EQ(file.substr(16 + static_cast<std::size_t>(metadata_length), 4), std::string(4, '\xff'));
  // Building the same table a second time must give identical bytes, so the output may not depend
  // on leftover memory in padding or on anything else that varies between runs.
  EXPECT_EQ(file, ipc_file_of({"v"}, column_of({text_cell("abc"), null_cell()})));
}

}  // namespace
}  // namespace zarn::types::arrow
