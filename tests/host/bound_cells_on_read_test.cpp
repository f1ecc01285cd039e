// Bound sources are converted cell by cell as SQL reads them: a cell that
// cannot be converted fails only the queries that read it, with its own
// message, and never the queries that read other columns of its row. Also
// the kinds of source BIND reads (ordinary views of the database file).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ffi/arrow_test_arrays.h"
#include "memory_db_test.h"
#include "owned_text.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace bound_cells_on_read_test {

using Cells = std::vector<std::string>;
using zarn_test::TestColumn;

// A column of two rows and its name.
struct NamedColumn {
  std::string name;
  TestColumn column;
};

std::vector<NamedColumn> two_columns(std::string odd_name, TestColumn odd) {
  std::vector<NamedColumn> columns;
  columns.push_back({std::move(odd_name), std::move(odd)});
  columns.push_back({"y", zarn_test::int64_column({1, 2})});
  return columns;
}

class BoundCellsOnRead : public zarn_test::MemoryDbTest {
 protected:
  void TearDown() override {
    unsetenv("ZARN_READ_FAST_PATH");
    MemoryDbTest::TearDown();
  }

  void bind(const char* source, std::vector<NamedColumn> columns) {
    std::vector<ArrowSchema*> schemas;
    std::vector<ArrowArray*> arrays;
    std::vector<zarn_str_view> names;
    for (NamedColumn& c : columns) {
      schemas.push_back(&c.column.schema);
      arrays.push_back(&c.column.array);
      names.push_back({c.name.data(), c.name.size()});
    }
    char* err = nullptr;
    ASSERT_EQ(zarn_bind_arrow(db_, source, schemas.data(), arrays.data(), names.data(), names.size(), &err), ZARN_OK)
        << zarn_test::take(err);
  }
};

struct ReadCase {
  const char* cypher;
  Cells expected;
};

TEST_F(BoundCellsOnRead, OneBadCellFailsOnlyTheQueriesThatReadIt) {
  const auto max_u64 = std::numeric_limits<std::uint64_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  bind("dates", two_columns("d", zarn_test::fixed_column<std::int32_t>("tdD", {19000, 19001})));
  bind("floats", two_columns("f", zarn_test::fixed_column<double>("g", {inf, 1.5})));
  bind("wide", two_columns("u", zarn_test::uint64_column({max_u64, 5})));
  bind("wide_lists", two_columns("l", zarn_test::offsets_column("+l", {1, 0}, zarn_test::uint64_column({max_u64}))));
  const Cells ys = {"int:1", "int:2"};
  const std::vector<ReadCase> cases = {
      {"UNWIND BIND('dates') AS r RETURN r.y", ys},
      {"UNWIND BIND('dates') AS r WITH r.y AS y, count(*) AS c RETURN y, c ORDER BY y",
       {"int:1", "int:1", "int:2", "int:1"}},
      {"UNWIND BIND('dates') AS r RETURN r.d", {"error: Usage error: unsupported Arrow type for Zarn bind: Date32"}},
      {"UNWIND BIND('dates') AS r RETURN r", {"error: Usage error: unsupported Arrow type for Zarn bind: Date32"}},
      {"UNWIND BIND('floats') AS r RETURN r.y", ys},
      {"UNWIND BIND('floats') AS r RETURN r.y + 1 AS z ORDER BY z", {"int:2", "int:3"}},
      {"UNWIND BIND('wide') AS r RETURN r.y", ys},
      {"UNWIND BIND('wide') AS r RETURN r.u", {"float:18446744073709551616.000000", "int:5"}},
      {"UNWIND BIND('wide') AS r RETURN [r.u, r.y] AS l", {"json:[18446744073709552000.0,1]", "json:[5,2]"}},
      {"UNWIND BIND('wide_lists') AS r RETURN r.y", ys},
      {"UNWIND BIND('wide_lists') AS r RETURN r.l", {"error: Usage error: Arrow UInt64 list value exceeds Zarn integer range"}},
  };
  for (const char* fast_path : {"1", "0"}) {
    setenv("ZARN_READ_FAST_PATH", fast_path, 1);
    for (const ReadCase& c : cases) EXPECT_EQ(cells(c.cypher), c.expected) << c.cypher << " / fast path " << fast_path;
  }
}

// An ordinary view of the database file binds like a table; its rows come
// in the order SQLite reads the view.
TEST(BoundViews, ViewOfTheFileIsARowSource) {
  zarn_test::ScratchDir dir;
  const std::string path = dir.file("views.db");
  {
    zarn_db* db = nullptr;
    ASSERT_EQ(zarn_open(path.c_str(), &db, nullptr), ZARN_OK);
    zarn_close(db);
  }
  {
    zarn_test::RawDb raw(path);
    raw.exec("CREATE TABLE items(x INTEGER, name TEXT); INSERT INTO items VALUES (1, 'a'), (2, 'b'), (3, 'c');"
             "CREATE VIEW odd_items AS SELECT x, name FROM items WHERE x % 2 = 1;");
  }
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, nullptr), ZARN_OK);
  for (const char* fast_path : {"1", "0"}) {
    setenv("ZARN_READ_FAST_PATH", fast_path, 1);
    EXPECT_EQ(zarn_test::query_cells(db, "UNWIND BIND('odd_items') AS r RETURN r.x, r.name ORDER BY r.x"),
              (Cells{"int:1", "text:a", "int:3", "text:c"}));
    EXPECT_EQ(zarn_test::query_cells(db, "UNWIND BIND('odd_items') AS r CREATE (:Item {x: r.x}) RETURN count(*)"),
              Cells{"int:2"});
  }
  unsetenv("ZARN_READ_FAST_PATH");
  EXPECT_EQ(zarn_test::query_cells(db, "MATCH (i:Item) RETURN i.x ORDER BY i.x"),
            (Cells{"int:1", "int:1", "int:3", "int:3"}));
  zarn_close(db);
}

}  // namespace bound_cells_on_read_test
