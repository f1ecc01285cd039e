// A row's fields keep their names whatever they are called: the engine names
// a whole row internally with field names such as "__value" and "__self",
// and a user's field spelled that way must still read that field, on the
// read routes and on the write routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace {

using Cells = std::vector<std::string>;

struct FieldCase {
  const char* cypher;
  Cells cells;
};

class RowFieldNamesTest : public zarn_test::MemoryDbTest {
 protected:
  // Binds the source "src" of two rows over the columns __value and k.
  void bind_source() {
    const zarn_str_view columns[] = {{"__value", 7}, {"k", 1}};
    const zarn_cell rows[] = {
        {ZARN_CELL_INT, 8, 0, nullptr, 0},
        {ZARN_CELL_INT, 1, 0, nullptr, 0},
        {ZARN_CELL_INT, 2, 0, nullptr, 0},
        {ZARN_CELL_INT, 3, 0, nullptr, 0},
    };
    char* err = nullptr;
    ASSERT_EQ(zarn_bind_cells(db_, "src", columns, 2, rows, 2, &err), ZARN_OK) << zarn_test::take(err);
  }
};

TEST_F(RowFieldNamesTest, ReadsTakeTheNamedField) {
  ASSERT_EQ(run("CREATE (:A {k: 1})"), "ok");
  bind_source();
  const FieldCase cases[] = {
      {"UNWIND [{value: 7, __value: 8, __self: 9}] AS r RETURN r.value, r.__value, r.__self",
       {"int:7", "int:8", "int:9"}},
      {"UNWIND [{__value: 8}] AS r WITH r WHERE r.__value = 8 RETURN r.__value", {"int:8"}},
      {"UNWIND [{__value: 8}] AS r MATCH (a:A) RETURN r.__value, a.k", {"int:8", "int:1"}},
      {"UNWIND [{__self: {__value: 3}}] AS r RETURN r.__self.__value", {"int:3"}},
      {"WITH {__value: 5} AS m RETURN m.__value, m['__value']", {"int:5", "int:5"}},
      {"UNWIND [{__value: 8}, {__value: 2}] AS r RETURN r.__value ORDER BY r.__value", {"int:2", "int:8"}},
      {"UNWIND BIND('src') AS r RETURN r.__value, r.k ORDER BY r.k", {"int:8", "int:1", "int:2", "int:3"}},
      {"UNWIND BIND('src') AS r WITH r WHERE r.__value = 2 RETURN r.k", {"int:3"}},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    for (const FieldCase& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher << " on route " << route;
  }
}

TEST_F(RowFieldNamesTest, WritesStoreTheNamedField) {
  bind_source();
  const FieldCase cases[] = {
      {"UNWIND [{__value: 7}] AS r CREATE (:N {c: r.__value})", {"int:7"}},
      {"UNWIND [{__self: 7}] AS r CREATE (:N {c: r.__self})", {"int:7"}},
      {"UNWIND BIND('src') AS r WITH r WHERE r.k = 1 CREATE (:N {c: r.__value})", {"int:8"}},
      {"UNWIND [{__value: 7}] AS r MERGE (n:N {c: r.__value})", {"int:7"}},
      {"CREATE (:N {c: 0}) WITH 1 AS one UNWIND [{__value: 7}] AS r MATCH (n:N) SET n.c = r.__value", {"int:7"}},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kSmallWriteSwitch, route);
    for (const FieldCase& c : cases) {
      ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
      ASSERT_EQ(run(c.cypher), "ok") << c.cypher << " on route " << route;
      EXPECT_EQ(cells("MATCH (n:N) RETURN n.c"), c.cells) << c.cypher << " on route " << route;
    }
  }
}

}  // namespace
