// Rows that each read a large list: the rows unwound from a collected list
// that still read it, and rows whose lists alternate from one row to the
// next. A connection keeps the last list it decoded, so every row must get
// the answers of its own list, on both read routes and both write routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace repeated_list_reads_test {

using Cells = std::vector<std::string>;

// Twelve nodes in a chain; each node's value is large enough that a list of
// a few of them is kept by the connection's cache.
constexpr const char* kChain =
    "UNWIND range(1, 12) AS i CREATE (:N {c: i, s: 'a node of the chain, number ' + toString(i)}) "
    "WITH count(*) AS made MATCH (a:N), (b:N) WHERE b.c = a.c + 1 CREATE (a)-[:R]->(b)";

struct ListReadCase {
  const char* statement;
  Cells rows;
};

const ListReadCase kListReadCases[] = {
    // Odd and even rows read the two lists in turn.
    {"MATCH (n:N) WITH n.c % 2 AS odd, collect(n) AS ns UNWIND ns AS m "
     "RETURN m.c, size(ns), reverse(ns)[0].c, size(ns[1..4]), all(x IN ns WHERE x.c % 2 = odd) "
     "ORDER BY m.c LIMIT 4",
     {"int:1", "int:6", "int:11", "int:3", "bool:true", "int:2", "int:6", "int:12", "int:3", "bool:true",
      "int:3", "int:6", "int:11", "int:3", "bool:true", "int:4", "int:6", "int:12", "int:3", "bool:true"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m RETURN sum(size(ns)), count(*)", {"int:144", "int:12"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m WITH k, ns, m WHERE size(ns) = 4 "
     "RETURN k, count(m), sum(size(ns)) ORDER BY k",
     {"int:0", "int:4", "int:16", "int:1", "int:4", "int:16", "int:2", "int:4", "int:16"}},
    // Paths of different lengths in turn: a list of a path's entities is
    // told from a path by reading it.
    {"MATCH p = (:N {c: 1})-[:R*1..4]->() WITH p, nodes(p) AS ns UNWIND range(1, 2) AS i "
     "RETURN length(p), size(ns), size(nodes(p)), i ORDER BY length(p), i",
     {"int:1", "int:2", "int:2", "int:1", "int:1", "int:2", "int:2", "int:2", "int:2", "int:3", "int:3", "int:1",
      "int:2", "int:3", "int:3", "int:2", "int:3", "int:4", "int:4", "int:1", "int:3", "int:4", "int:4", "int:2",
      "int:4", "int:5", "int:5", "int:1", "int:4", "int:5", "int:5", "int:2"}},
    {"UNWIND [range(1, 100), range(1, 80), range(1, 100)] AS xs UNWIND xs AS x WITH xs, x WHERE x <= 2 "
     "RETURN size(xs), x, reverse(xs)[0]",
     {"int:100", "int:1", "int:100", "int:100", "int:2", "int:100", "int:80", "int:1", "int:80",
      "int:80", "int:2", "int:80", "int:100", "int:1", "int:100", "int:100", "int:2", "int:100"}},
};

TEST(RepeatedListReads, EachRowReadsItsOwnList) {
  zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, "0", kChain);
  for (const ListReadCase& c : kListReadCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db.db(), c.statement), c.rows);
  }
}

struct ListWriteCase {
  const char* statement;
  Cells written;  // c and k of every node, by c
};

const ListWriteCase kListWriteCases[] = {
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m SET m.k = size(ns)",
     {"int:1", "int:12", "int:2", "int:12", "int:3", "int:12", "int:4", "int:12", "int:5", "int:12", "int:6",
      "int:12", "int:7", "int:12", "int:8", "int:12", "int:9", "int:12", "int:10", "int:12", "int:11", "int:12",
      "int:12", "int:12"}},
    {"MATCH (n:N) WITH n.c % 2 AS odd, collect(n) AS ns UNWIND ns AS m SET m.k = size(ns) * 100 + reverse(ns)[0].c",
     {"int:1", "int:611", "int:2", "int:612", "int:3", "int:611", "int:4", "int:612", "int:5", "int:611", "int:6",
      "int:612", "int:7", "int:611", "int:8", "int:612", "int:9", "int:611", "int:10", "int:612", "int:11",
      "int:611", "int:12", "int:612"}},
    {"MATCH (n:N) WITH n.c <= 4 AS low, collect(n) AS ns UNWIND ns AS m "
     "SET m.k = size(ns) * 100 + ns[size(ns) - 1].c RETURN count(*)",
     {"int:1", "int:404", "int:2", "int:404", "int:3", "int:404", "int:4", "int:404", "int:5", "int:812", "int:6",
      "int:812", "int:7", "int:812", "int:8", "int:812", "int:9", "int:812", "int:10", "int:812", "int:11",
      "int:812", "int:12", "int:812"}},
};

TEST(RepeatedListReads, EachWrittenRowReadsItsOwnList) {
  for (const ListWriteCase& c : kListWriteCases) {
    SCOPED_TRACE(c.statement);
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, kChain);
      EXPECT_EQ(db.run(c.statement), "ok");
      EXPECT_EQ(db.cells("MATCH (n:N) RETURN n.c, n.k ORDER BY n.c"), c.written);
    }
  }
}

}  // namespace repeated_list_reads_test
