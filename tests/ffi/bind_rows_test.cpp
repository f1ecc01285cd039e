// Host sources bound through the C interface and read back with SQL on the
// handle's connection: cells, Arrow arrays (whole, chunked, IPC files), the
// argument checks, and the faults a careless binding lets through.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ffi/arrow_test_arrays.h"
#include "ffi/bound_sql.h"
#include "ffi/handles.h"
#include "host/owned_text.h"
#include "types/arrow/format/File_generated.h"
#include "types/list_codec.h"
#include "zarn.h"

namespace {

using zarn_test::make_column;
using zarn_test::run_sql;
using zarn_test::sql_cells;
using zarn_test::sql_error;
using zarn_test::take;
using zarn_test::TestColumn;

// What one bind call returned, with its error text; the tests expect that text to be empty after a
// success.
struct BindStatus {
  int32_t code;
  std::string message;
};

zarn_cell bound_int(int64_t i) { return zarn_cell{ZARN_CELL_INT, i, 0, nullptr, 0}; }
// The cell points into s and copies nothing.
zarn_cell bound_text(const std::string& s) {
  return zarn_cell{ZARN_CELL_TEXT, 0, 0, reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
zarn_cell bound_json(const std::string& s) {
  return zarn_cell{ZARN_CELL_JSON, 0, 0, reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
// The truth value travels in the integer field, as 1 or 0.
zarn_cell bound_bool(bool b) { return zarn_cell{ZARN_CELL_BOOL, b ? 1 : 0, 0, nullptr, 0}; }

// The storage codec's Int64 list, as sql_cell_text shows a blob.
std::string bound_int64_list_blob(zarn::types::ListValue::Ints items) {
  const auto encoded = zarn::types::encode_list(zarn::types::ListValue{std::move(items)});
  std::string out = "blob:";
  // Room for two hex digits and the terminating null that snprintf writes.
  char hex[3];
  for (unsigned char c : *encoded) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    out += hex;
  }
  return out;
}

// An IPC file of a schema (Int64 "a", Utf8 "b") and no record batch: magic,
// footer, footer length, magic.
std::vector<uint8_t> bound_ipc_without_batches() {
  namespace fb = zarn::types::arrow::fb;
  flatbuffers::FlatBufferBuilder builder;
  // FlatBuffers are built from the inside out: types and strings must be finished before the field
  // that refers to them, and the fields before the schema.
  const auto int_type = fb::CreateInt(builder, 64, true).Union();
  const auto a = fb::CreateField(builder, builder.CreateString("a"), true, fb::Type::Int, int_type);
  const auto utf8_type = fb::CreateUtf8(builder).Union();
  const auto b = fb::CreateField(builder, builder.CreateString("b"), true, fb::Type::Utf8, utf8_type);
  const auto schema = fb::CreateSchema(builder, fb::Endianness::Little, builder.CreateVector(std::vector<flatbuffers::Offset<fb::Field>>{a, b}));
  // The footer is given no list of record batches, so a reader finds the columns but no rows.
  builder.Finish(fb::CreateFooter(builder, fb::MetadataVersion::V5, schema));
  // The leading magic is padded with two zero bytes to a length of 8; the one at the end has no
  // padding.
  std::vector<uint8_t> file = {'A', 'R', 'R', 'O', 'W', '1', 0, 0};
  file.insert(file.end(), builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
  const uint32_t size = builder.GetSize();
  // Lowest byte first: a footer of 300 bytes would be written as 2c 01 00 00. A reader finds this
  // length by counting back from the end of the file, just before the closing magic.
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
  for (char c : std::string("ARROW1")) file.push_back(static_cast<uint8_t>(c));
  return file;
}

// Every test opens its own handle. Sources are bound through the exported C functions, while their
// contents are read with plain SQL on the SQLite connection beneath that handle, so both sides
// must work on the same connection.
class BindRows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zarn_open(nullptr, &db_, nullptr), ZARN_OK); }
  void TearDown() override { zarn_close(db_); }

  // Borrowed from the handle, so it must not be used after TearDown has closed it.
  sqlite3* conn() const { return db_->rep->connection(); }

  // The cells come row by row in one flat list, and the row count follows from the number of
  // columns: 4 cells over 2 columns make 2 rows. Without columns the count is 0, which avoids a
  // division by zero.
  BindStatus bind_cells(const std::string& name, const std::vector<std::string>& columns,
                    const std::vector<zarn_cell>& cells) {
    std::vector<zarn_str_view> views;
    for (const auto& c : columns) views.push_back({c.data(), c.size()});
    char* err = nullptr;
    const size_t rows = columns.empty() ? 0 : cells.size() / columns.size();
    const int32_t code = zarn_bind_cells(db_, name.c_str(), views.data(), views.size(), cells.data(), rows, &err);
    return {code, take(err)};
  }

  // Binds one array per column; the host gives the columns up.
  BindStatus bind_arrow(const std::string& name, std::vector<TestColumn>& columns) {
    std::vector<ArrowSchema*> schemas;
    std::vector<ArrowArray*> arrays;
    std::vector<std::string> names;
    for (size_t i = 0; i < columns.size(); ++i) {
      schemas.push_back(&columns[i].schema);
      arrays.push_back(&columns[i].array);
      names.push_back("c" + std::to_string(i));
    }
    std::vector<zarn_str_view> views;
    // The views are made only once names is complete: a growing vector moves its strings, and
    // views taken earlier would point at the old place.
    for (const auto& n : names) views.push_back({n.data(), n.size()});
    char* err = nullptr;
    const int32_t code =
        zarn_bind_arrow(db_, name.c_str(), schemas.data(), arrays.data(), views.data(), views.size(), &err);
    return {code, take(err)};
  }

  // Binds one single-column Arrow source "a" and reads its column c0.
  zarn_test::SqlOutcome read_one(TestColumn column) {
    std::vector<TestColumn> columns;
    columns.push_back(std::move(column));
    const BindStatus status = bind_arrow("a", columns);
    // The binding itself has to succeed even for values that cannot be converted; such errors are
    // expected from the SELECT. An ASSERT could not be used, as it needs a function returning
    // void.
    EXPECT_EQ(status.message, "");
    return run_sql(conn(), "SELECT c0 FROM a");
  }

  zarn_db* db_ = nullptr;
};

TEST_F(BindRows, CellsReadBackInHostOrderAsBlobColumns) {
  const std::string json = R"({"k":[1,2]})";
  ASSERT_EQ(bind_cells("people", {"id", "name"}, {bound_int(2), bound_text("bo"), bound_int(1), bound_text("al")}).code,
            ZARN_OK);
  // The ids were given as 2 and then 1, so this shows that rows keep the order of the host. The
  // cells of all rows come back in one flat list.
  EXPECT_EQ(sql_cells(conn(), "SELECT id, name FROM people"),
            (std::vector<std::string>{"int:2", "text:bo", "int:1", "text:al"}));
  // A column declared BLOB makes SQLite apply no type conversion, so integers and texts come back
  // as they were bound.
  EXPECT_EQ(sql_cells(conn(), "SELECT name, type FROM pragma_table_info('people')"),
            (std::vector<std::string>{"text:id", "text:BLOB", "text:name", "text:BLOB"}));

  ASSERT_EQ(bind_cells("flags", {"b", "j", "f"},
                       {bound_bool(true), bound_json(json), zarn_cell{ZARN_CELL_FLOAT, 0, 1.5, nullptr, 0},
                        bound_bool(false), zarn_cell{ZARN_CELL_NULL, 0, 0, nullptr, 0},
                        zarn_cell{ZARN_CELL_NULL, 0, 0, nullptr, 0}})
                .code,
            ZARN_OK);
  // Booleans arrive as a one-byte blob, 01 or 00. JSON arrives as a lead byte 03 followed by the
  // unchanged text, while floats and nulls are plain SQL values.
  EXPECT_EQ(sql_cells(conn(), "SELECT b, j, f FROM flags"),
            (std::vector<std::string>{"blob:01", "blob:037b226b223a5b312c325d7d", "real:1.5", "blob:00", "null",
                                      "null"}));
}

TEST_F(BindRows, QuotedNamesSurviveAndRebindingReplacesTheRows) {
  ASSERT_EQ(bind_cells("we\"ird", {"a\"b", "'id'"}, {bound_int(1), bound_int(2)}).code, ZARN_OK);
  EXPECT_EQ(sql_cells(conn(), "SELECT name FROM pragma_table_info('we\"ird')"),
            (std::vector<std::string>{"text:a\"b", "text:'id'"}));
  // The double quote inside a name is doubled in SQL. The single quotes of 'id' are part of the
  // column's name and need the double quotes around them, or SQLite would take them for a string.
  EXPECT_EQ(sql_cells(conn(), R"(SELECT "a""b", "'id'" FROM "we""ird")"), (std::vector<std::string>{"int:1", "int:2"}));

  // The same two-cell size, but now one column with two rows instead of two columns with one row,
  // so the old column layout must be replaced along with the data.
  ASSERT_EQ(bind_cells("we\"ird", {"x"}, {bound_int(7), bound_int(8)}).code, ZARN_OK);
  EXPECT_EQ(sql_cells(conn(), R"(SELECT x FROM "we""ird")"), (std::vector<std::string>{"int:7", "int:8"}));
  // The replaced source's rows are let go, not kept until close.
  EXPECT_EQ(db_->rep->bound_sources().size(), 1u);
}

TEST_F(BindRows, ArgumentChecksOfTheExports) {
  const zarn_str_view column{"c", 1};
  ArrowSchema* no_schema = nullptr;
  ArrowArray* no_array = nullptr;
  const uint8_t byte = 0;
  const zarn_cell bad_json = bound_json("{");
  struct Case {
    const char* what;
    std::function<int32_t(char**)> call;
    int32_t code;
    // Only the start is compared, since several messages go on with the details of a parser.
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"arrow without columns", [&](char** e) { return zarn_bind_arrow(db_, "s", &no_schema, &no_array, &column, 0, e); },
       ZARN_EARG, "col_count == 0"},
      {"chunks without chunks",
       [&](char** e) {
         const zarn_arrow_col_chunks cols{&no_schema, &no_array, 0};
         return zarn_bind_arrow_chunks(db_, "s", &cols, &column, 1, e);
       },
       ZARN_EARG, "cols[i].chunk_count == 0"},
      {"empty IPC buffer", [&](char** e) { return zarn_bind_arrow_ipc(db_, "s", &byte, 0, e); }, ZARN_EARG,
       "ipc_len == 0"},
      {"invalid JSON cell", [&](char** e) { return zarn_bind_cells(db_, "s", &column, 1, &bad_json, 1, e); },
       ZARN_EARG, "bind cell JSON is invalid: "},
      {"cells without columns", [&](char** e) { return zarn_bind_cells(db_, "s", &column, 0, &bad_json, 1, e); },
       ZARN_EARG, "bind cells requires at least one column"},
      {"name not UTF-8", [&](char** e) { return zarn_bind_cells(db_, "\xff", &column, 1, &bad_json, 0, e); },
       ZARN_EUTF, "logical name not utf-8"},
      {"IPC bytes that are no file", [&](char** e) { return zarn_bind_arrow_ipc(db_, "s", &byte, 1, e); },
       ZARN_EERR, "failed to read Arrow IPC file metadata: "},
      {"transaction handle null", [&](char** e) { return zarn_tx_bind_cells(nullptr, "s", &column, 1, &bad_json, 0, e); },
       ZARN_EARG, "null tx"},
  };
  for (const auto& c : cases) {
    char* err = nullptr;
    EXPECT_EQ(c.call(&err), c.code) << c.what;
    const std::string message = take(err);
    EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start) << c.what << ": " << message;
  }
  // The refused calls with a readable name all used "s", so this shows that a failed bind leaves
  // no table behind.
  EXPECT_EQ(sql_error(conn(), "SELECT * FROM s"), "no such table: s");

  // No rows is a valid, empty source.
  ASSERT_EQ(bind_cells("empty", {"a"}, {}).code, ZARN_OK);
  EXPECT_EQ(sql_cells(conn(), "SELECT count(*) FROM empty"), (std::vector<std::string>{"int:0"}));
}

TEST_F(BindRows, ArrowArraysAreTakenReleasedOnceAndMarked) {
  zarn_test::top_level_releases() = 0;
  TestColumn first = zarn_test::int64_column({1, 2});
  TestColumn second = zarn_test::int64_column({3, 4});
  ArrowSchema* schemas[] = {&first.schema, &second.schema};
  // The first column is complete and the second has a schema but no array, so the call fails after
  // the first array has been taken.
  ArrowArray* arrays[] = {&first.array, nullptr};
  const zarn_str_view names[] = {{"a", 1}, {"b", 1}};
  char* err = nullptr;
  EXPECT_EQ(zarn_bind_arrow(db_, "s", schemas, arrays, names, 2, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "schemas[i] or arrays[i] is null");
  // Taken and released by the library; the host's structure says so.
  EXPECT_EQ(first.array.release, nullptr);
  EXPECT_EQ(zarn_test::top_level_releases(), 1);
  // The later column was never taken: still the host's.
  EXPECT_NE(second.array.release, nullptr);

  // A released array cannot be handed over again.
  arrays[0] = &first.array;
  // Both pointers are valid this time, so the call gets as far as the cleared callback of the
  // first array, and the error code differs from that of the null argument.
  arrays[1] = &second.array;
  EXPECT_EQ(zarn_bind_arrow(db_, "s", schemas, arrays, names, 2, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Arrow array is already released");

  // A bound array is released when its source goes.
  std::vector<TestColumn> columns;
  columns.push_back(zarn_test::int64_column({5}));
  // Reset before the bind: a count of 0 afterwards shows that the source holds the array, and 1
  // after the name is bound again shows a single release.
  zarn_test::top_level_releases() = 0;
  ASSERT_EQ(bind_arrow("t", columns).code, ZARN_OK);
  EXPECT_EQ(zarn_test::top_level_releases(), 0);
  ASSERT_EQ(bind_cells("t", {"x"}, {bound_int(1)}).code, ZARN_OK);
  EXPECT_EQ(zarn_test::top_level_releases(), 1);
}

TEST_F(BindRows, ArrowValuesConvertWhenRead) {
  const uint64_t max = UINT64_MAX;
  struct Case {
    const char* what;
    // A function that builds the column, not the column itself, because the braced list of cases
    // is copied into the vector and a TestColumn cannot be copied.
    std::function<TestColumn()> column;
    std::vector<std::string> cells;
    // When this is empty the cells are compared; otherwise the SELECT has to fail with exactly
    // this message.
    std::string error;
  };
  const auto list_of = [](TestColumn child, std::vector<int32_t> sizes) {
    return zarn_test::offsets_column("+l", sizes, std::move(child));
  };
  // The members are pushed one by one, in the order given, since a braced list would have to copy
  // them.
  const auto struct_of = [](int64_t length, auto... members) {
    std::vector<TestColumn> children;
    (children.push_back(std::move(members)), ...);
    return zarn_test::struct_column(length, std::move(children));
  };
  // As a plain column, a UInt64 too large for a signed 64-bit integer becomes a real while the 5
  // beside it stays an integer; inside a list or struct the same value is an error. The struct
  // gets member b before a and still reads back as {"a":"x","b":1} after its lead byte. In the
  // Date32 case the validity byte 2 is binary 10, so the first row is null and the second holds a
  // value that has to be converted.
  const std::vector<Case> cases = {
      {"UInt64 beyond the integers", [&] { return zarn_test::uint64_column({max, 5}); },
       {"real:1.8446744073709552e+19", "int:5"}, ""},
      {"UInt64 beyond the integers in a list", [&] { return list_of(zarn_test::uint64_column({max}), {1}); }, {},
       "Arrow UInt64 list value exceeds Zarn integer range"},
      {"UInt64 beyond the integers in a struct", [&] { return struct_of(1, zarn_test::uint64_column({max}, "x")); },
       {}, "Arrow UInt64 value exceeds Zarn integer range"},
      {"Int64 list with a null", [&] { return list_of(zarn_test::int64_column({1, std::nullopt, 3}), {3}); },
       {bound_int64_list_blob({1, std::nullopt, 3})}, ""},
      {"struct members in key order",
       [&] { return struct_of(1, zarn_test::int64_column({1}, "b"), zarn_test::utf8_column({"x"}, "a")); },
       {"blob:327b2261223a2278222c2262223a317d"}, ""},
      {"map key given twice",
       [&] {
         // One map element with two entries, both under the key "k".
         return zarn_test::offsets_column(
             "+m", {2}, struct_of(2, zarn_test::utf8_column({"k", "k"}, "key"), zarn_test::int64_column({1, 2}, "value")));
       },
       {}, "duplicate Arrow map key for Zarn bind: k"},
      {"Date32 binds, its values do not read",
       [] { return make_column("tdD", "", 2, 1, {std::string("\2"), std::string(8, '\0')}); }, {},
       "unsupported Arrow type for Zarn bind: Date32"},
      {"strings with a null", [] { return zarn_test::utf8_column({"é", std::nullopt}); }, {"text:é", "null"}, ""},
  };
  for (const auto& c : cases) {
    const zarn_test::SqlOutcome out = read_one(c.column());
    EXPECT_EQ(out.error, c.error) << c.what;
    if (c.error.empty()) {
      EXPECT_EQ(out.cells, c.cells) << c.what;
    }
  }
}

TEST_F(BindRows, ArrowShapesAreChecked) {
  std::vector<TestColumn> columns;
  columns.push_back(zarn_test::int64_column({1, 2, 3}));
  columns.push_back(zarn_test::int64_column({1, 2}));
  // The first column sets the expected length, 3, and the message names the index of the column
  // that differs.
  EXPECT_EQ(bind_arrow("s", columns).message, "bind_arrow_tx_vtab_owned: column 1 length 2 != 3");

  // Offsets pointing past the child are refused before anything reads them.
  columns.clear();
  // A size of 5 gives the offsets 0 and 5, while the child holds a single item.
  columns.push_back(zarn_test::offsets_column("+l", {5}, zarn_test::int64_column({1})));
  EXPECT_EQ(bind_arrow("s", columns).message, "invalid Arrow List array: offsets point past the end of the data");
}

TEST_F(BindRows, ChunkedColumnsFindTheirRows) {
  std::vector<TestColumn> chunks;
  chunks.push_back(zarn_test::int64_column({10, 11}));
  // An empty chunk in the middle has to be stepped over without shifting the rows after it.
  chunks.push_back(zarn_test::int64_column({}));
  chunks.push_back(zarn_test::int64_column({30, 31, 32}));
  std::vector<ArrowSchema*> schemas;
  std::vector<ArrowArray*> arrays;
  for (auto& c : chunks) {
    schemas.push_back(&c.schema);
    arrays.push_back(&c.array);
  }
  const zarn_arrow_col_chunks cols{schemas.data(), arrays.data(), chunks.size()};
  const zarn_str_view name{"v", 1};
  char* err = nullptr;
  // The streamed take(err) is evaluated only if the assertion fails.
  ASSERT_EQ(zarn_bind_arrow_chunks(db_, "ch", &cols, &name, 1, &err), ZARN_OK) << take(err);
  EXPECT_EQ(sql_cells(conn(), "SELECT v FROM ch"),
            (std::vector<std::string>{"int:10", "int:11", "int:30", "int:31", "int:32"}));
  // Row ids start at 1 and run on across chunks: 1 and 2 are in the first chunk, the second has
  // none, so 3 is the first row of the third.
  EXPECT_EQ(sql_cells(conn(), "SELECT v FROM ch WHERE rowid = 3"), (std::vector<std::string>{"int:30"}));
}

TEST_F(BindRows, IpcFilesOfResultTablesBindBack) {
  zarn_table* table = nullptr;
  ASSERT_EQ(zarn_exec_one(db_, "RETURN 1 AS n, 'x' AS s, true AS b", &table, nullptr), ZARN_OK);
  uint8_t* file = nullptr;
  size_t len = 0;
  ASSERT_EQ(zarn_table_ipc_file_malloc(table, &file, &len, nullptr), ZARN_OK);
  zarn_table_close(table);
  char* err = nullptr;
  const int32_t code = zarn_bind_arrow_ipc(db_, "ipc", file, len, &err);
  // Freed before the source is read, so the SELECT below works only if the bound source no longer
  // needs the caller's buffer. The code is kept in a variable so that a failing assertion cannot
  // skip this call.
  zarn_free(file, len);
  ASSERT_EQ(code, ZARN_OK) << take(err);
  EXPECT_EQ(sql_cells(conn(), "SELECT n, s, b FROM ipc"), (std::vector<std::string>{"int:1", "text:x", "blob:01"}));

  const std::vector<uint8_t> schema_only = bound_ipc_without_batches();
  // A file without batches must still give a table with its column names, only without rows.
  ASSERT_EQ(zarn_bind_arrow_ipc(db_, "none", schema_only.data(), schema_only.size(), &err), ZARN_OK) << take(err);
  EXPECT_EQ(sql_cells(conn(), "SELECT count(*) FROM none"), (std::vector<std::string>{"int:0"}));
  EXPECT_EQ(sql_cells(conn(), "SELECT name FROM pragma_table_info('none')"),
            (std::vector<std::string>{"text:a", "text:b"}));

  // Every byte of the file cut short or changed must fail cleanly, never crash.
  ASSERT_EQ(zarn_exec_one(db_, "UNWIND [1, 2] AS n RETURN n, 'v' + n AS s", &table, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_table_ipc_file_malloc(table, &file, &len, nullptr), ZARN_OK);
  zarn_table_close(table);
  // A copy of the intact file, from which every round of the loop starts again.
  const std::vector<uint8_t> good(file, file + len);
  zarn_free(file, len);
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    // The mask is not zero, so the byte is certain to change.
    bad[i] ^= 0x5a;
    // Some changes still leave a readable file, for example when only a value is hit. Those
    // sources are read in full as well, because values are converted during the SELECT and not
    // when they are bound.
    if (zarn_bind_arrow_ipc(db_, "bad", bad.data(), bad.size(), nullptr) == ZARN_OK)
      run_sql(conn(), "SELECT * FROM bad");
    // Passes only the first i bytes, from an empty buffer up to one byte short of the file. The
    // null error pointer is allowed and drops the message.
    zarn_bind_arrow_ipc(db_, "bad", good.data(), i, nullptr);
  }
}

}  // namespace
