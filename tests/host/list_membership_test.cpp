// x IN a list value that is no literal (a collected list, a list function's
// result, a property): true when an element equals x (1 = 1.0, lists and
// maps deeply, entities by kind and id), null when none does but a
// comparison is unknown, false otherwise; null when the right side is no
// list. Each read on both read routes and in a write, the lists long enough
// to be indexed and tested again by the next rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"

namespace list_membership_test {

using Cells = std::vector<std::string>;

// Twenty nodes in a chain of R relationships.
constexpr const char* kNodes =
    "UNWIND range(1, 20) AS i CREATE (:N {c: i, f: i * 1.0, s: 's' + toString(i), t: '[1]', "
    "d: date({year: 2000 + i})}) "
    "WITH count(*) AS made MATCH (a:N), (b:N) WHERE b.c = a.c + 1 CREATE (a)-[:R {w: a.c}]->(b)";
constexpr const char* kFlags = "MATCH (n:N) SET n.big = n.c > 10";

struct ReadCase {
  const char* statement;
  Cells rows;
};

const ReadCase kReadCases[] = {
    // Mixed numbers (1 = 1.0), with and without a null element; NaN equals
    // nothing; integers beyond 2^53 compare exactly with floats.
    {"MATCH (n:N) WITH collect(n.c) + [2.5, null] AS xs UNWIND [1, 1.0, 20.0, 21, 2.5, 2, '1', null, true] AS y RETURN y IN xs",
     {"bool:true", "bool:true", "bool:true", "null", "bool:true", "bool:true", "null", "null", "null"}},
    {"MATCH (n:N) WITH collect(n.f) AS xs UNWIND [3, 3.0, 3.5, 0, -0.0, 'x', null, false] AS y RETURN y IN xs",
     {"bool:true", "bool:true", "bool:false", "bool:false", "bool:false", "bool:false", "null", "bool:false"}},
    {"MATCH (n:N) WITH collect(n.c) + [0.0 / 0.0, 9007199254740992.0] AS xs UNWIND [0.0 / 0.0, 9007199254740993, 9007199254740992, 4, 4.5] AS y RETURN y IN xs",
     {"bool:false", "bool:false", "bool:true", "bool:true", "bool:false"}},
    // Strings and booleans.
    {"MATCH (n:N) WITH collect(n.s) AS xs UNWIND ['s1', 's20', 'S1', 's', 1, null] AS y RETURN y IN xs",
     {"bool:true", "bool:true", "bool:false", "bool:false", "bool:false", "null"}},
    {"MATCH (n:N) WITH collect(n.big) AS xs UNWIND [true, false, 'true', 1, null] AS y RETURN y IN xs",
     {"bool:true", "bool:true", "bool:false", "bool:false", "null"}},
    {"MATCH (n:N) WHERE n.c > 10 WITH collect(n.big) AS xs UNWIND [true, false] AS y RETURN y IN xs",
     {"bool:true", "bool:false"}},
    // Nested lists and maps, compared deeply.
    {"MATCH (n:N) WITH collect([n.c, n.s]) AS xs UNWIND [[1, 's1'], [1.0, 's1'], [1, 's2'], [1, null], [1], 1, 's1'] AS y RETURN y IN xs",
     {"bool:true", "bool:true", "bool:false", "null", "bool:false", "bool:false", "bool:false"}},
    {"MATCH (n:N) WITH collect({c: n.c}) + [{c: [1, 2]}] AS xs UNWIND [{c: 1}, {c: 1.0}, {c: 21}, {c: null}, {d: 1}, {c: [1, 2.0]}, [1, 2]] AS y RETURN y IN xs",
     {"bool:true", "bool:true", "bool:false", "null", "bool:false", "bool:true", "bool:false"}},
    // Nodes, relationships of the same ids, paths; a null among nodes.
    {"MATCH (n:N) WHERE n.c % 2 = 0 WITH collect(n) AS ns MATCH (m:N) RETURN m.c, m IN ns ORDER BY m.c",
     {"int:1", "bool:false", "int:2", "bool:true", "int:3", "bool:false", "int:4", "bool:true", "int:5", "bool:false", "int:6", "bool:true", "int:7", "bool:false", "int:8", "bool:true", "int:9", "bool:false", "int:10", "bool:true", "int:11", "bool:false", "int:12", "bool:true", "int:13", "bool:false", "int:14", "bool:true", "int:15", "bool:false", "int:16", "bool:true", "int:17", "bool:false", "int:18", "bool:true", "int:19", "bool:false", "int:20", "bool:true"}},
    {"MATCH ()-[r:R]->() WHERE r.w < 10 WITH collect(r) AS rs MATCH (a:N)-[q:R]->(b:N) WHERE a.c >= 8 AND a.c <= 11 RETURN a.c, q IN rs, a IN rs, b IN rs ORDER BY a.c",
     {"int:8", "bool:true", "bool:false", "bool:false", "int:9", "bool:true", "bool:false", "bool:false", "int:10", "bool:false", "bool:false", "bool:false", "int:11", "bool:false", "bool:false", "bool:false"}},
    {"MATCH p = (a:N)-[:R]->(:N) WHERE a.c < 5 WITH collect(p) AS ps MATCH q = (a:N)-[:R]->(b:N) WHERE a.c < 7 RETURN a.c, q IN ps, a IN ps, nodes(q) IN ps ORDER BY a.c",
     {"int:1", "bool:true", "bool:false", "bool:false", "int:2", "bool:true", "bool:false", "bool:false", "int:3", "bool:true", "bool:false", "bool:false", "int:4", "bool:true", "bool:false", "bool:false", "int:5", "bool:false", "bool:false", "bool:false", "int:6", "bool:false", "bool:false", "bool:false"}},
    {"MATCH (n:N) WITH collect(n) + [null] AS ns MATCH (m:N) WHERE m.c < 3 RETURN m.c, m IN ns, m.c IN ns ORDER BY m.c",
     {"int:1", "bool:true", "null", "int:2", "bool:true", "null"}},
    // Temporal values.
    {"MATCH (n:N) WITH collect(n.d) AS ds UNWIND [date('2001-01-01'), date('1999-01-01'), '2001-01-01', localdatetime('2001-01-01T00:00')] AS y RETURN y IN ds",
     {"bool:true", "bool:false", "bool:false", "bool:false"}},
    // A null x and empty lists.
    {"OPTIONAL MATCH (z:Nope) WITH collect(z.c) AS xs UNWIND [null, 1] AS y RETURN y IN xs",
     {"bool:false", "bool:false"}},
    {"MATCH (n:N) WITH collect(n.c) AS xs UNWIND [null] AS y RETURN y IN xs",
     {"null"}},
    {"MATCH (n:N) WITH collect(n.nothing) AS xs, collect(n.c) AS cs UNWIND [1, null] AS y RETURN y IN xs, y IN cs[0..0], y IN cs[0..1]",
     {"bool:false", "bool:false", "bool:true", "bool:false", "bool:false", "null"}},
    // Right sides that are no list.
    {"MATCH (n:N) WHERE n.c = 1 RETURN 1 IN n.c, 1 IN n.s, 1 IN n.t, 2 IN n.t, 1 IN n.nothing, 1 IN n, 1 IN n.d, 1 IN {a: 1}",
     {"null", "null", "bool:true", "bool:false", "null", "null", "null", "null"}},
    {"MATCH p = (a:N)-[r:R]->(b:N) WHERE a.c = 1 RETURN a IN p, r IN p, a IN nodes(p), r IN relationships(p), 1 IN r",
     {"bool:false", "bool:false", "bool:true", "bool:true", "null"}},
    // The list tested by each of its unwound rows, and in WHERE.
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m RETURN count(*), sum(CASE WHEN m IN ns THEN 1 ELSE 0 END)",
     {"int:20", "int:20"}},
    {"MATCH (n:N) WITH collect(n.c) AS xs UNWIND xs AS x WITH x, xs WHERE NOT (x * 2) IN xs RETURN collect(x)",
     {"json:[11,12,13,14,15,16,17,18,19,20]"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m MATCH (o:N) WHERE o IN ns AND o.c < 7 RETURN k, collect(DISTINCT o.c) ORDER BY k",
     {"int:0", "json:[3,6]", "int:1", "json:[1,4]", "int:2", "json:[2,5]"}},
};

TEST(ListMembership, ReadsAnswerAsEachElementCompares) {
  zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, "0", kNodes);
  ASSERT_EQ(db.run(kFlags), "ok");
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db.db(), c.statement), c.rows);
  }
}

struct WriteCase {
  const char* statement;
  const char* check;  // what the write left
  Cells written;
};

const WriteCase kWriteCases[] = {
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m SET m.in = m IN ns",
     "MATCH (n:N) RETURN collect(DISTINCT n.in)",
     {"json:[true]"}},
    {"MATCH (n:N) WITH collect(n.c) + [null] AS xs UNWIND xs AS x MATCH (m:N) WHERE m.c = x SET m.in = (x * 2) IN xs, m.half = (x / 2.0) IN xs",
     "MATCH (n:N) WITH n ORDER BY n.c RETURN collect(coalesce(n.in, 'null')), collect(coalesce(n.half, 'null'))",
     {"json:[true,true,true,true,true,true,true,true,true,true,\"null\",\"null\",\"null\",\"null\",\"null\",\"null\",\"null\",\"null\",\"null\",\"null\"]", "json:[\"null\",true,\"null\",true,\"null\",true,\"null\",true,\"null\",true,\"null\",true,\"null\",true,\"null\",true,\"null\",true,\"null\",true]"}},
    {"MATCH (n:N) WHERE n.c % 2 = 1 WITH collect(n.s) AS ss MATCH (m:N) SET m.odd = m.s IN ss",
     "MATCH (n:N) WITH n ORDER BY n.c RETURN collect(n.odd)",
     {"json:[true,false,true,false,true,false,true,false,true,false,true,false,true,false,true,false,true,false,true,false]"}},
};

TEST(ListMembership, WritesSetWhatEachElementComparesTo) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.statement);
    zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, "0", kNodes);
    ASSERT_EQ(db.run(kFlags), "ok");
    ASSERT_EQ(db.run(c.statement), "ok");
    EXPECT_EQ(db.cells(c.check), c.written);
  }
}

}  // namespace list_membership_test
