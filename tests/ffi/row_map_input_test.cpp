// The host's row-map forms and JSON text read into parameter values.

#include "ffi/row_map_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "core/params/param_value_test_support.h"

namespace zarn::ffi {
namespace {

using testing_support::failure_of;
using testing_support::same;

TEST(QueryParamJson, ParseFailuresAreArgumentErrors) {
  // Empty text, an array cut short and an object key without a value. ADD_FAILURE does not leave
  // the loop, so every text is tried.
  for (const char* text : {"", "[1,", "{\"a\"}"}) {
    try {
      json_text_value(text);
      ADD_FAILURE() << text;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Argument) << text;
      EXPECT_EQ(e.code(), ZARN_EARG) << text;
    }
  }
}


// ---- host row-map forms ----

zarn_cell int_cell(std::int64_t i) { return zarn_cell{ZARN_CELL_INT, i, 0, nullptr, 0}; }
// The cell points into s and copies nothing, so the characters must outlive it; the tests pass
// literals, which do.
zarn_cell text_cell(std::string_view s) {
  return zarn_cell{ZARN_CELL_TEXT, 0, 0, reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
zarn_cell json_cell(std::string_view s) {
  return zarn_cell{ZARN_CELL_JSON, 0, 0, reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
zarn_str_view view(std::string_view s) { return {s.data(), s.size()}; }

// Rows {id: 1, name: 'x', tags: [1,2]}, {id: 2}, {name: 'y'} in every form.
class RowMapForms : public ::testing::Test {
 protected:
  // In the arrays of nine below, cell k is row k / 3, column k % 3, so k = 7 is the name of row 2.
  const zarn_str_view columns_[3] = {view("id"), view("name"), view("tags")};
  // All texts share this one run of bytes: "x" at 0, "[1,2]" at 1 for 5 bytes, "y" at 6. offsets_
  // and lengths_ cut them out again.
  const std::string bytes_ = "x[1,2]y";
  const std::uint8_t present_[9] = {1, 1, 1, 1, 0, 0, 0, 1, 0};
  // Cell 4 claims to be an integer, with 99 in i64_, yet present_ marks it absent: a reader that
  // skipped the mask would show a 99.
  const std::int32_t types_[9] = {2, 4, 5, 2, 2, 0, 0, 4, 0};
  const std::int64_t i64_[9] = {1, 0, 0, 2, 99, 0, 0, 0, 0};
  const double f64_[9] = {};
  const std::uint64_t offsets_[9] = {0, 0, 1, 0, 0, 0, 0, 6, 0};
  const std::uint64_t lengths_[9] = {0, 1, 5, 0, 0, 0, 0, 1, 0};

  template <class Type, class Offset>
  ParamValue packed() {
    // Copies the fixture's arrays at the widths asked for, so one set of numbers feeds each packed
    // form. The copies end with this call, so the returned batch must not point into them.
    Type types[9];
    Offset offsets[9], lengths[9];
    for (int k = 0; k < 9; ++k) {
      types[k] = static_cast<Type>(types_[k]);
      offsets[k] = static_cast<Offset>(offsets_[k]);
      lengths[k] = static_cast<Offset>(lengths_[k]);
    }
    return row_maps_from_packed(PackedColumns<Type, Offset>{
        3, columns_, 3, types, i64_, f64_, offsets, lengths, reinterpret_cast<const std::uint8_t*>(bytes_.data()),
        bytes_.size(), present_});
  }
};

TEST_F(RowMapForms, EveryFormBuildsTheSameBatch) {
  // The entries come out of row order and give the id of row 0 twice, 7 and later 1: the later one
  // wins. The columns still come out as id, name, tags.
  const zarn_row_map_entry entries[] = {
      {2, view("name"), text_cell("y")}, {0, view("id"), int_cell(7)},      {0, view("name"), text_cell("x")},
      {0, view("tags"), json_cell("[1,2]")}, {1, view("id"), int_cell(2)}, {0, view("id"), int_cell(1)},
  };
  const ParamValue from_entries = row_maps_from_entries(3, entries, std::size(entries));
  const zarn_cell cells[9] = {int_cell(1), text_cell("x"), json_cell("[1,2]"), int_cell(2), int_cell(99), {},
                              {},          text_cell("y"), {}};
  const ParamValue from_cells = row_maps_from_cells(3, columns_, 3, cells, present_);
  EXPECT_TRUE(same(from_entries, from_cells));
  EXPECT_TRUE(same(from_entries, packed<std::int32_t, std::uint64_t>()));
  EXPECT_TRUE(same(from_entries, packed<std::int32_t, std::uint32_t>()));
  EXPECT_TRUE(same(from_entries, packed<std::uint8_t, std::uint32_t>()));
  const auto& batch = *std::get<std::shared_ptr<const RowBatch>>(from_entries.data);
  EXPECT_EQ(batch.columns, (std::vector<std::string>{"id", "name", "tags"}));
  EXPECT_FALSE(batch.rows[1][1].has_value());  // absent even though its type byte says integer
}

TEST_F(RowMapForms, RowsNoEntryNamesAreEmptyMaps) {
  // Nothing names row 1; the row count of 3 alone brings it into being, with its one column
  // absent.
  const zarn_row_map_entry entries[] = {{0, view("a"), int_cell(1)}, {2, view("a"), int_cell(3)}};
  const ParamValue value = row_maps_from_entries(3, entries, 2);
  const auto& batch = *std::get<std::shared_ptr<const RowBatch>>(value.data);
  ASSERT_EQ(batch.rows.size(), 3u);
  EXPECT_FALSE(batch.rows[1][0].has_value());
  // With no rows and no columns the null pointers are accepted and give an empty batch.
  const auto empty = row_maps_from_cells(0, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(std::get<std::shared_ptr<const RowBatch>>(empty.data)->rows.empty());
}

TEST_F(RowMapForms, Refusals) {
  // Three rows are numbered 0 to 2, so index 3 is the first one outside.
  const zarn_row_map_entry outside[] = {{3, view("a"), int_cell(1)}};
  EXPECT_EQ(failure_of([&] { row_maps_from_entries(3, outside, 1); }),
            "Usage error: query parameter row-map entry row index 3 is outside row count 3");
  EXPECT_EQ(failure_of([&] { row_maps_from_entries(1, nullptr, 1); }),
            "Usage error: query parameter row-map entries pointer is null");
  // SIZE_MAX * 3 does not fit in size_t. The cells pointer is null too, yet the overflow is what
  // gets reported.
  EXPECT_EQ(failure_of([&] { row_maps_from_cells(SIZE_MAX, columns_, 3, nullptr, nullptr); }),
            "Usage error: query parameter row-map cell count overflow");
  // 5 + 9 = 14 runs past the 8 bytes given. The presence pointer is null in these calls, and the
  // cell is then read as present.
  const std::uint32_t off[1] = {5}, len[1] = {9};
  const std::int32_t text_type[1] = {4};
  const std::uint8_t bad_type[1] = {9};
  const std::int64_t i[1] = {};
  const double f[1] = {};
  const std::string bytes = "abcdefgh";
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(failure_of([&] {
              row_maps_from_packed(PackedColumns<std::int32_t, std::uint32_t>{1, columns_, 1, text_type, i, f, off,
                                                                              len, b, bytes.size(), nullptr});
            }),
            "Usage error: query parameter row-map text byte range is out of bounds");
  EXPECT_EQ(failure_of([&] {
              row_maps_from_packed(PackedColumns<std::uint8_t, std::uint32_t>{1, columns_, 1, bad_type, i, f, off,
                                                                              len, b, bytes.size(), nullptr});
            }),
            "Usage error: query parameter row-map cell type is invalid");
  // UINT64_MAX + 1 wraps to 0, which would pass a plain test against the size, so the sum itself
  // must be checked.
  const std::uint64_t big_off[1] = {UINT64_MAX}, one[1] = {1};
  EXPECT_EQ(failure_of([&] {
              row_maps_from_packed(PackedColumns<std::int32_t, std::uint64_t>{1, columns_, 1, text_type, i, f,
                                                                              big_off, one, b, bytes.size(), nullptr});
            }),
            "Usage error: query parameter row-map text byte range overflow");
  // Offsets and lengths are null as well; the missing types are what is named.
  EXPECT_EQ(failure_of([&] {
              row_maps_from_packed(PackedColumns<std::int32_t, std::uint64_t>{1, columns_, 1, nullptr, i, f, nullptr,
                                                                              nullptr, b, bytes.size(), nullptr});
            }),
            "Usage error: query parameter row-map cell types pointer is null");
}

}  // namespace
}  // namespace zarn::ffi
