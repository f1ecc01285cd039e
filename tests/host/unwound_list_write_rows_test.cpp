// A collected list unwound by a write statement that ends without RETURN:
// the unwound rows hold one element each, not a copy of the whole list
// (which made the rows grow with the square of its length), and a list a
// later block still reads stays in the rows for it. Both write routes give
// the same graph.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace unwound_list_write_rows_test {

using Cells = std::vector<std::string>;

constexpr const char* kTwelveNodes = "UNWIND range(1, 12) AS i CREATE (:N {c: i})";
constexpr const char* kGraphSummary =
    "MATCH (n) RETURN count(n), sum(n.c), min(n.c), max(n.c), sum(size(labels(n))), sum(n.d)";

struct UnwoundListWriteCase {
  const char* statement;
  Cells graph;        // count, sum, min and max of c, label count, sum of d
  bool list_in_rows;  // a block after the UNWIND still reads the list
};

const UnwoundListWriteCase kUnwoundListWriteCases[] = {
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m SET m.c = m.c + 1",
     {"int:12", "int:90", "int:2", "int:13", "int:12", "int:0"}, false},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m CREATE (:M {c: m.c})",
     {"int:24", "int:156", "int:1", "int:12", "int:24", "int:0"}, false},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m MERGE (:M {c: m.c % 3})",
     {"int:15", "int:81", "int:0", "int:12", "int:15", "int:0"}, false},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m MERGE (x:M {c: m.c % 3}) RETURN count(x)",
     {"int:15", "int:81", "int:0", "int:12", "int:15", "int:0"}, false},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m MERGE (x:M {c: m.c % 3}) ON CREATE SET x.d = size(ns)",
     {"int:15", "int:81", "int:0", "int:12", "int:15", "int:36"}, true},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m WITH m WHERE m.c > 6 DETACH DELETE m",
     {"int:6", "int:21", "int:1", "int:6", "int:6", "int:0"}, false},
    {"MATCH (n:N) WITH collect(n) AS ns, 5 AS five UNWIND ns AS m SET m.c = m.c + five",
     {"int:12", "int:138", "int:6", "int:17", "int:12", "int:0"}, false},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m SET m.c = size(ns)",
     {"int:12", "int:144", "int:12", "int:12", "int:12", "int:0"}, true},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m SET m.c = 0 WITH ns, count(*) AS k "
     "UNWIND ns AS x SET x.c = x.c + k",
     {"int:12", "int:144", "int:12", "int:12", "int:12", "int:0"}, true},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m SET m.c = 0 "
     "WITH ns, m MATCH (x:N) WHERE x IN ns AND x = m SET x.c = size(ns)",
     {"int:12", "int:144", "int:12", "int:12", "int:12", "int:0"}, true},
};

TEST(UnwoundListWriteRows, OnlyAListReadAfterTheUnwindIsCopiedIntoTheRows) {
  for (const UnwoundListWriteCase& c : kUnwoundListWriteCases) {
    SCOPED_TRACE(c.statement);
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, kTwelveNodes);
      const std::string sql = zarn_test::explained_sql(db.db(), c.statement);
      EXPECT_EQ(sql.find("\"ns__value\"") != std::string::npos, c.list_in_rows) << sql;
      EXPECT_EQ(db.run(c.statement), "ok");
      EXPECT_EQ(db.cells(kGraphSummary), c.graph);
    }
  }
}

}  // namespace unwound_list_write_rows_test
