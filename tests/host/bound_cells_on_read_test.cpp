// Bound sources are converted cell by cell as SQL reads them: a cell that
// cannot be converted fails only the queries that read it, with its own
// message, and never the queries that read other columns of its row, in
// reading and in writing blocks alike. Also the kinds of source BIND reads
// (ordinary views of the database file).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "env_scope.h"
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

// Binds the columns as the handle's source `source`.
void bind_named_columns(zarn_db* db, const char* source, std::vector<NamedColumn> columns) {
  std::vector<ArrowSchema*> schemas;
  std::vector<ArrowArray*> arrays;
  std::vector<zarn_str_view> names;
  for (NamedColumn& c : columns) {
    schemas.push_back(&c.column.schema);
    arrays.push_back(&c.column.array);
    names.push_back({c.name.data(), c.name.size()});
  }
  char* err = nullptr;
  ASSERT_EQ(zarn_bind_arrow(db, source, schemas.data(), arrays.data(), names.data(), names.size(), &err), ZARN_OK)
      << zarn_test::take(err);
}

// Rows y = 1, 2 beside a Date32 column d, which no Arrow conversion reads.
std::vector<NamedColumn> date_rows() {
  return two_columns("d", zarn_test::fixed_column<std::int32_t>("tdD", {19000, 19001}));
}

class BoundCellsOnRead : public zarn_test::MemoryDbTest {
 protected:
  void TearDown() override {
    unsetenv("ZARN_READ_FAST_PATH");
    MemoryDbTest::TearDown();
  }

  void bind(const char* source, std::vector<NamedColumn> columns) { bind_named_columns(db_, source, std::move(columns)); }
};

struct ReadCase {
  const char* cypher;
  Cells expected;
};

TEST_F(BoundCellsOnRead, OneBadCellFailsOnlyTheQueriesThatReadIt) {
  const auto max_u64 = std::numeric_limits<std::uint64_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  bind("dates", date_rows());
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
      // Sorting by the row sorts by its value, not by where it sits in the
      // source (failed before: the rows came in source order).
      {"UNWIND BIND('wide') AS r RETURN r.y ORDER BY r", {"int:2", "int:1"}},
      {"UNWIND BIND('wide') AS r WITH r ORDER BY r RETURN r.y", {"int:2", "int:1"}},
      // A row handed on through WITH keeps its whole value for the blocks
      // that read it whole.
      {"UNWIND BIND('wide') AS r WITH r AS s WITH s, s.y AS k RETURN s ORDER BY k",
       {R"(json:{"u":18446744073709552000.0,"y":1})", R"(json:{"u":5,"y":2})"}},
  };
  for (const char* fast_path : {"1", "0"}) {
    setenv("ZARN_READ_FAST_PATH", fast_path, 1);
    for (const ReadCase& c : cases) EXPECT_EQ(cells(c.cypher), c.expected) << c.cypher << " / fast path " << fast_path;
  }
}

// Blocks that write, match optionally or test a subquery convert only the
// cells they read as well, on every route: the unreadable column fails
// only the statements that read it, the whole row included.
TEST_F(BoundCellsOnRead, WritingAndOptionalBlocksConvertOnlyWhatTheyRead) {
  struct BlockCase {
    const char* statement;
    const char* check;  // read after the statement; nullptr: the statement's own rows
    Cells expected;
  };
  const Cells date_error = {"error: Usage error: unsupported Arrow type for Zarn bind: Date32"};
  const Cells ys = {"int:1", "int:2"};
  const std::vector<BlockCase> cases = {
      {"UNWIND BIND('dates') AS r CREATE (n:N {y: r.y}) RETURN n.y ORDER BY n.y", nullptr, ys},
      {"UNWIND BIND('dates') AS r CREATE (n:N {y: r.y})", "MATCH (n:N) RETURN n.y ORDER BY n.y", ys},
      {"UNWIND BIND('dates') AS r MERGE (n:N {y: r.y}) ON CREATE SET n.z = r.y RETURN n.z ORDER BY n.z", nullptr, ys},
      {"UNWIND BIND('dates') AS r MATCH (m:M) WHERE m.y = r.y SET m.z = r.y + 1 RETURN m.z", nullptr, {"int:2"}},
      {"UNWIND BIND('dates') AS r MATCH (m:M) WHERE m.y = r.y DELETE m", "MATCH (m:M) RETURN count(m)", {"int:0"}},
      {"UNWIND BIND('dates') AS r OPTIONAL MATCH (m:M {y: r.y}) RETURN r.y, m.y ORDER BY r.y", nullptr,
       {"int:1", "int:1", "int:2", "null"}},
      {"UNWIND BIND('dates') AS r OPTIONAL MATCH (m:M) WHERE m.y = r.y RETURN r.y, m.y ORDER BY r.y", nullptr,
       {"int:1", "int:1", "int:2", "null"}},
      {"UNWIND BIND('dates') AS r OPTIONAL MATCH (m:M {y: r.y}) CREATE (:N {y: r.y, m: m.y})",
       "MATCH (n:N) RETURN n.y, n.m ORDER BY n.y", {"int:1", "int:1", "int:2", "null"}},
      {"UNWIND BIND('dates') AS r MATCH (m:M) WHERE EXISTS { MATCH (k:M) WITH k WHERE k.y = r.y RETURN k } "
       "RETURN r.y",
       nullptr, {"int:1"}},
      {"UNWIND BIND('dates') AS r MATCH (m:M) WHERE EXISTS { MATCH (k:M) WITH k WHERE k.y = r.y RETURN k } "
       "RETURN m.y",
       nullptr, {"int:1"}},
      {"UNWIND BIND('dates') AS r MATCH (m:M) WHERE NOT EXISTS { MATCH (k:M) WHERE EXISTS { MATCH (j:M) "
       "WITH j WHERE j.y = r.y RETURN j } RETURN k } SET m.seen = true RETURN m.y",
       nullptr, {"int:1"}},
      // A row handed on through WITH, or to a subquery's WITH, is read
      // again from its source by the blocks after it (each failed before).
      {"UNWIND BIND('dates') AS r WITH r WHERE r.y > 1 RETURN r.y", nullptr, {"int:2"}},
      {"UNWIND BIND('dates') AS r WITH r, r.y AS k RETURN k ORDER BY k", nullptr, ys},
      {"UNWIND BIND('dates') AS r WITH r AS s WITH s RETURN s.y ORDER BY s.y", nullptr, ys},
      {"UNWIND BIND('dates') AS r WITH r CREATE (n:N {y: r.y}) RETURN n.y ORDER BY n.y", nullptr, ys},
      {"UNWIND BIND('dates') AS r WITH r MATCH (m:M {y: r.y}) SET m.z = r.y + 1 RETURN m.z", nullptr, {"int:2"}},
      {"UNWIND BIND('dates') AS r WITH r OPTIONAL MATCH (m:M {y: r.y}) RETURN r.y, m.y ORDER BY r.y", nullptr,
       {"int:1", "int:1", "int:2", "null"}},
      {"UNWIND BIND('dates') AS r CREATE (n:N {y: r.y}) WITH r, n SET n.z = r.y RETURN n.z ORDER BY n.z", nullptr,
       ys},
      {"UNWIND BIND('dates') AS r MATCH (m:M) WHERE EXISTS { MATCH (k:M) WITH k, r WHERE k.y = r.y RETURN k } "
       "RETURN r.y",
       nullptr, {"int:1"}},
      {"UNWIND BIND('dates') AS r WITH r MATCH (m:M) WHERE EXISTS { MATCH (k:M) WITH k WHERE k.y = r.y RETURN k } "
       "RETURN r.y",
       nullptr, {"int:1"}},
      {"UNWIND BIND('dates') AS r WITH r RETURN r", nullptr, date_error},
      {"UNWIND BIND('dates') AS r WITH r AS s RETURN s.d", nullptr, date_error},
      // Duplicates are dropped by value.
      {"UNWIND BIND('dates') AS r WITH DISTINCT r RETURN r.y", nullptr, date_error},
      {"UNWIND BIND('dates') AS r CREATE (n:N {d: r.d})", "MATCH (n:N) RETURN count(n)", date_error},
      {"UNWIND BIND('dates') AS r OPTIONAL MATCH (m:M {y: r.y}) RETURN r", nullptr, date_error},
      {"UNWIND BIND('dates') AS r CREATE (n:N) SET n += r RETURN n.y", nullptr, date_error},
  };
  for (const char* write_switch : {"1", "0"}) {
    const zarn_test::EnvScope writes(zarn_test::kSmallWriteSwitch, write_switch);
    for (const char* read_switch : {"1", "0"}) {
      const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, read_switch);
      for (const BlockCase& c : cases) {
        MemoryDbTest::TearDown();
        MemoryDbTest::SetUp();
        bind("dates", date_rows());
        ASSERT_EQ(run("CREATE (:M {y: 1})"), "ok");
        const std::string route =
            std::string(" / small-write fast path ") + write_switch + ", read fast path " + read_switch;
        if (c.check == nullptr) {
          EXPECT_EQ(cells(c.statement), c.expected) << c.statement << route;
          continue;
        }
        const std::string status = run(c.statement);
        if (c.expected == date_error) {
          EXPECT_EQ(Cells{"error: " + status}, c.expected) << c.statement << route;
        } else {
          EXPECT_EQ(status, "ok") << c.statement << route;
          EXPECT_EQ(cells(c.check), c.expected) << c.statement << route;
        }
      }
    }
  }
}

// A procedure call after a bound source reads the rows the block before it
// hands over: the unreadable column fails only the statements that read it
// (the others failed before).
TEST(BoundRowsBeforeProcedures, CallsConvertOnlyWhatTheStatementReads) {
  struct CallCase {
    const char* statement;
    const char* check;  // read after the statement; nullptr: the statement's own rows
    Cells expected;
  };
  const std::vector<CallCase> cases = {
      {"UNWIND BIND('dates') AS r CALL db.index.fulltext.queryNodes('titles', 'sand') YIELD node "
       "RETURN r.y, node.title ORDER BY r.y",
       nullptr, {"int:1", "text:sand", "int:2", "text:sand"}},
      {"UNWIND BIND('dates') AS r WITH r CALL db.index.fulltext.queryNodes('titles', 'sand') YIELD node, score "
       "WHERE r.y > 1 RETURN r.y, node.title",
       nullptr, {"int:2", "text:sand"}},
      {"UNWIND BIND('dates') AS r CALL db.index.fulltext.queryNodes('titles', 'sand') YIELD node "
       "CREATE (:Hit {y: r.y, title: node.title})",
       "MATCH (h:Hit) RETURN h.y, h.title ORDER BY h.y", {"int:1", "text:sand", "int:2", "text:sand"}},
      {"UNWIND BIND('dates') AS r CALL db.index.fulltext.queryNodes('titles', 'sand') YIELD node RETURN r",
       nullptr, {"error: Usage error: unsupported Arrow type for Zarn bind: Date32"}},
  };
  zarn_test::ScratchDir dir;
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(dir.file("calls.db").c_str(), &db, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_test::run_text(db, "CREATE (:Doc {title: 'sand'})"), "ok");
  ASSERT_EQ(zarn_test::run_text(db, "CREATE FULLTEXT INDEX titles FOR (n:Doc) ON EACH [n.title]"), "ok");
  for (const CallCase& c : cases) {
    bind_named_columns(db, "dates", date_rows());
    if (c.check == nullptr) {
      EXPECT_EQ(zarn_test::query_cells(db, c.statement), c.expected) << c.statement;
      continue;
    }
    EXPECT_EQ(zarn_test::run_text(db, c.statement), "ok") << c.statement;
    EXPECT_EQ(zarn_test::query_cells(db, c.check), c.expected) << c.statement;
  }
  zarn_close(db);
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

