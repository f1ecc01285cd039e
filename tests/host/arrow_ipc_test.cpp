// Result tables exported as Arrow IPC files through the C interface: the
// three buffer patterns, their argument checks, row limits, and the files
// read back by an independent Arrow reader.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrow/ipc_oracle.h"
#include "owned_text.h"
#include "zarn.h"

namespace {

using zarn_test::take;

class HostArrowIpcTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zarn_open(":memory:", &db_, nullptr), ZARN_OK); }
  void TearDown() override {
    zarn_table_close(table_);
    zarn_exec_close(stream_);
    zarn_close(db_);
  }

  // Makes the first table of a new stream the current one (its statement
  // not yet stepped), closing the previous table and stream: a statement's
  // temporary tables live only while its stream runs.
  zarn_table* open_table(const char* cypher, std::optional<uint64_t> limit = std::nullopt) {
    zarn_table_close(std::exchange(table_, nullptr));
    zarn_exec_close(std::exchange(stream_, nullptr));
    const zarn_exec_options options{limit.has_value() ? 1 : 0, limit.value_or(0), nullptr};
    char* err = nullptr;
    EXPECT_EQ(zarn_exec_start_with_options(db_, cypher, &options, &stream_, &err), ZARN_OK) << take(err);
    int32_t has_table = 0;
    EXPECT_EQ(zarn_stream_next_table(stream_, &table_, &has_table, &err), ZARN_OK) << take(err);
    EXPECT_EQ(has_table, 1);
    return table_;
  }

  // The file by the _malloc form, its buffer released.
  static std::string ipc_file(zarn_table* table) {
    uint8_t* ptr = nullptr;
    size_t len = 0;
    char* err = nullptr;
    EXPECT_EQ(zarn_table_ipc_file_malloc(table, &ptr, &len, &err), ZARN_OK) << take(err);
    std::string bytes(reinterpret_cast<const char*>(ptr), len);
    zarn_free(ptr, len);
    return bytes;
  }

  zarn_db* db_ = nullptr;
  zarn_stream* stream_ = nullptr;
  zarn_table* table_ = nullptr;
};

TEST_F(HostArrowIpcTest, FilesOfQueriesReadBackWithRowLimits) {
  const char* five = "UNWIND [1, 2, 3, 4, 5] AS x RETURN x AS n, x * 0.5 AS half";
  // Stepping this one fails at its second row, so a file of it shows which
  // rows were read.
  const char* failing = "UNWIND [1, 'a'] AS x CREATE (:T) RETURN x / 2 AS q";
  const zarn::test::arrow_oracle::IpcFileFolder folder;
  std::vector<std::string> files;

  const std::string all = ipc_file(open_table(five));
  EXPECT_EQ(ipc_file(table_), all) << "an unchanged table exports the same bytes";
  files.push_back(folder.write("all", all));
  files.push_back(folder.write("two", ipc_file(open_table(five, 2))));
  files.push_back(folder.write("none", ipc_file(open_table(failing, 0))));
  files.push_back(folder.write("one", ipc_file(open_table(failing, 1))));
  files.push_back(folder.write(
      "mixed", ipc_file(open_table("RETURN 1 AS a, 2.5 AS b, 'x' AS c, true AS d, null AS e, [1, 'two'] AS f"))));

  // Without a limit the failing query's second row ends the export.
  size_t len = 0;
  char* err = nullptr;
  EXPECT_EQ(zarn_table_ipc_file_len(open_table(failing), &len, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "TypeError: division operands must be numeric");

  const std::vector<std::string> expected{
      R"({"fields":[["n","Int64",true],["half","Float64",true]],"metadata":0,"batches":1,"rows":5,)"
      R"("columns":[["1","2","3","4","5"],[0.5,1,1.5,2,2.5]]})",
      R"({"fields":[["n","Int64",true],["half","Float64",true]],"metadata":0,"batches":1,"rows":2,)"
      R"("columns":[["1","2"],[0.5,1]]})",
      R"({"fields":[["q","LargeUtf8",true]],"metadata":0,"batches":1,"rows":0,"columns":[[]]})",
      R"({"fields":[["q","Int64",true]],"metadata":0,"batches":1,"rows":1,"columns":[["0"]]})",
      R"({"fields":[["a","Int64",true],["b","Float64",true],["c","LargeUtf8",true],["d","Bool",true],)"
      R"(["e","LargeUtf8",true],["f","LargeUtf8",true]],"metadata":0,"batches":1,"rows":1,)"
      R"("columns":[["1"],[2.5],["x"],[true],[null],["[1,\"two\"]"]]})",
  };
  EXPECT_EQ(zarn::test::arrow_oracle::describe_ipc_files(files), expected);
}

TEST_F(HostArrowIpcTest, BufferPatternsAndArgumentChecks) {
  zarn_table* table = open_table("UNWIND ['a', 'b'] AS s RETURN s");
  const std::string file = ipc_file(table);
  size_t len = 0;
  ASSERT_EQ(zarn_table_ipc_file_len(table, &len, nullptr), ZARN_OK);
  EXPECT_EQ(len, file.size());

  char* err = nullptr;
  std::vector<uint8_t> dst(len, 0xAB);
  size_t written = 7;
  EXPECT_EQ(zarn_table_ipc_file_write(table, dst.data(), len - 1, &written, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "Usage error: destination buffer too small");
  EXPECT_EQ(dst, std::vector<uint8_t>(len, 0xAB));
  EXPECT_EQ(written, 7u);
  ASSERT_EQ(zarn_table_ipc_file_write(table, dst.data(), len, &written, nullptr), ZARN_OK);
  EXPECT_EQ(written, len);
  EXPECT_EQ(std::string(dst.begin(), dst.end()), file);

  // Each null table, out-pointer or destination: ZARN_EARG, nothing written.
  uint8_t* ptr = nullptr;
  const std::function<int32_t()> null_calls[] = {
      [&] { return zarn_table_ipc_file_len(nullptr, &len, &err); },
      [&] { return zarn_table_ipc_file_len(table, nullptr, &err); },
      [&] { return zarn_table_ipc_file_malloc(nullptr, &ptr, &len, &err); },
      [&] { return zarn_table_ipc_file_malloc(table, nullptr, &len, &err); },
      [&] { return zarn_table_ipc_file_malloc(table, &ptr, nullptr, &err); },
      [&] { return zarn_table_ipc_file_write(nullptr, dst.data(), len, &written, &err); },
      [&] { return zarn_table_ipc_file_write(table, nullptr, len, &written, &err); },
      [&] { return zarn_table_ipc_file_write(table, dst.data(), len, nullptr, &err); },
  };
  for (std::size_t i = 0; i < std::size(null_calls); ++i) {
    EXPECT_EQ(null_calls[i](), ZARN_EARG) << i;
    EXPECT_EQ(take(err), "Usage error: null argument") << i;
    err = nullptr;
  }
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(len, file.size());

  // A rows cursor holds the table's one statement.
  zarn_rows* rows = nullptr;
  ASSERT_EQ(zarn_table_rows_open(table, &rows, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_table_ipc_file_len(table, &len, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "Usage error: a rows cursor is still open on this table");
  zarn_rows_close(rows);
}

}  // namespace
