// A list unwound from a value bound before the UNWIND and read again after
// it: every row unwound from one source row reads that row's list, in the
// same block, after a later MATCH or UNWIND, per group of a grouping key,
// on both read routes, both write routes and inside a transaction, and
// after a WITH that passes it on (nested, filtered, grouped, ordered, read
// again by a later block or write). The rows hold the list once per source
// row, so a list of some thousand nodes read by each of its rows fits in far
// less memory than a copy per row.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "address_space_cap.h"
#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace unwound_held_lists_test {

using Cells = std::vector<std::string>;

// Twelve nodes in a chain.
constexpr const char* kChain =
    "UNWIND range(1, 12) AS i CREATE (:N {c: i, s: 'node ' + toString(i)}) "
    "WITH count(*) AS made MATCH (a:N), (b:N) WHERE b.c = a.c + 1 CREATE (a)-[:R]->(b)";

struct ReadCase {
  const char* statement;
  Cells rows;
};

const ReadCase kReadCases[] = {
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m RETURN m.c, size(ns), ns[0].c, last(ns).s "
     "ORDER BY m.c DESC LIMIT 3",
     {"int:12", "int:12", "int:1", "text:node 12", "int:11", "int:12", "int:1", "text:node 12", "int:10", "int:12",
      "int:1", "text:node 12"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m RETURN sum(size(ns)), count(*), collect(DISTINCT size(ns))",
     {"int:144", "int:12", "json:[12]"}},
    // Nested UNWINDs of the same list.
    {"MATCH (n:N) WITH collect(n.c) AS xs UNWIND xs AS a UNWIND xs AS b WITH a, b, xs WHERE a + b = 13 "
     "RETURN count(*), sum(size(xs)), min(xs[a - 1] * 100 + b)",
     {"int:12", "int:144", "int:112"}},
    // The list of each group.
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n.c) AS xs UNWIND xs AS x RETURN k, x, xs ORDER BY k, x LIMIT 5",
     {"int:0", "int:3", "json:[3,6,9,12]", "int:0", "int:6", "json:[3,6,9,12]", "int:0", "int:9",
      "json:[3,6,9,12]", "int:0", "int:12", "json:[3,6,9,12]", "int:1", "int:1", "json:[1,4,7,10]"}},
    {"MATCH (n:N) WITH n.c % 4 AS k, collect(n) AS ns UNWIND ns AS m WITH k, m, ns WHERE m.c > 9 "
     "RETURN k, m.c, [x IN ns | x.c] ORDER BY m.c",
     {"int:2", "int:10", "json:[2,6,10]", "int:3", "int:11", "json:[3,7,11]", "int:0", "int:12",
      "json:[4,8,12]"}},
    // Read after a later MATCH, and unwound again after it.
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m MATCH (m)-[:R]->(o) "
     "RETURN m.c, o.c, size(ns), ns[11].c ORDER BY m.c LIMIT 2",
     {"int:1", "int:2", "int:12", "int:12", "int:2", "int:3", "int:12", "int:12"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m MATCH (m)-[:R]->(o) UNWIND ns AS q "
     "WITH m, q, ns WHERE q.c = m.c RETURN count(*), sum(size(ns))",
     {"int:11", "int:132"}},
    {"MATCH (n:N) WITH collect(n.c) AS xs UNWIND xs AS x WITH x, xs ORDER BY x DESC LIMIT 2 "
     "RETURN x, xs[x - 1], size(xs)",
     {"int:12", "int:12", "int:12", "int:11", "int:11", "int:12"}},
    {"WITH [1, 2, 3] AS xs, 'y' AS y UNWIND xs AS x RETURN x, xs, y",
     {"int:1", "json:[1,2,3]", "text:y", "int:2", "json:[1,2,3]", "text:y", "int:3", "json:[1,2,3]", "text:y"}},
    {"OPTIONAL MATCH (z:Nope) WITH collect(z) AS zs UNWIND zs AS z RETURN count(*), collect(zs)",
     {"int:0", "json:[]"}},
    // The lists of several source rows kept by SQLite past the row that
    // read them: as grouping keys, by min and max, DISTINCT, and read by
    // membership and size on each row.
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m WITH ns, count(*) AS c "
     "RETURN [x IN ns | x.c], c ORDER BY ns[0].c",
     {"json:[1,4,7,10]", "int:4", "json:[2,5,8,11]", "int:4", "json:[3,6,9,12]", "int:4"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m "
     "RETURN k, sum(CASE WHEN m IN ns THEN 1 ELSE 0 END), collect(DISTINCT size(ns)) ORDER BY k",
     {"int:0", "int:4", "json:[4]", "int:1", "int:4", "json:[4]", "int:2", "int:4", "json:[4]"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n.c) AS xs UNWIND xs AS x RETURN max(xs), min(xs), count(DISTINCT xs)",
     {"json:[3,6,9,12]", "json:[1,4,7,10]", "int:3"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m RETURN max(ns)[0].c, min(ns)[0].c",
     {"int:3", "int:1"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m "
     "RETURN DISTINCT size(ns), ns[0].c ORDER BY ns[0].c",
     {"int:4", "int:1", "int:4", "int:2", "int:4", "int:3"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m WITH m, ns WHERE m IN ns AND m.c > 8 "
     "RETURN m.c, [x IN ns | x.c] ORDER BY m.c",
     {"int:9", "json:[3,6,9,12]", "int:10", "json:[1,4,7,10]", "int:11", "json:[2,5,8,11]", "int:12",
      "json:[3,6,9,12]"}},
    // Passed on by a WITH after the UNWIND, under its name or another.
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m WITH * RETURN count(*), sum(size(ns)), max(ns[m.c - 1].c)",
     {"int:12", "int:144", "int:12"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns WHERE m IN ns AND m.c % 4 = 0 "
     "RETURN m.c, size(ns), ns[0].s ORDER BY m.c",
     {"int:4", "int:12", "text:node 1", "int:8", "int:12", "text:node 1", "int:12", "int:12", "text:node 1"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m WITH k, m, ns WITH m, ns AS l, k "
     "WHERE m.c > 9 RETURN k, m.c, [x IN l | x.c] ORDER BY m.c",
     {"int:1", "int:10", "json:[1,4,7,10]", "int:2", "int:11", "json:[2,5,8,11]", "int:0", "int:12",
      "json:[3,6,9,12]"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m WITH m AS ns, ns AS m RETURN count(*), sum(size(m)), min(ns.c)",
     {"int:12", "int:144", "int:1"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n.c) AS xs UNWIND xs AS x WITH x, xs "
     "RETURN xs, count(*), sum(x) ORDER BY xs[0]",
     {"json:[1,4,7,10]", "int:4", "int:22", "json:[2,5,8,11]", "int:4", "int:26", "json:[3,6,9,12]", "int:4",
      "int:30"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns WITH ns, count(*) AS c RETURN size(ns), c",
     {"int:12", "int:12"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n.c) AS xs UNWIND xs AS x WITH DISTINCT xs RETURN xs ORDER BY xs[0]",
     {"json:[1,4,7,10]", "json:[2,5,8,11]", "json:[3,6,9,12]"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n.c) AS xs UNWIND xs AS x WITH x, xs ORDER BY x DESC SKIP 1 LIMIT 2 "
     "RETURN x, xs",
     {"int:11", "json:[2,5,8,11]", "int:10", "json:[1,4,7,10]"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n.c) AS xs UNWIND xs AS x WITH x, xs ORDER BY x LIMIT 4 WHERE x > 1 "
     "RETURN x, xs",
     {"int:2", "json:[2,5,8,11]", "int:3", "json:[3,6,9,12]", "int:4", "json:[1,4,7,10]"}},
    {"MATCH (n:N) WITH collect(n.c) AS xs UNWIND xs AS x WITH x, xs AS a, xs AS b UNWIND a AS y "
     "WITH x, y, b WHERE x + y = 13 RETURN count(*), sum(size(b)), min(b[x - 1] * 100 + y)",
     {"int:12", "int:144", "int:112"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns WHERE m.c = 3 WITH m, ns UNWIND ns AS q "
     "WITH q, ns WHERE q.c < 3 RETURN q.c, size(ns) ORDER BY q.c",
     {"int:1", "int:12", "int:2", "int:12"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns MATCH (m)-[:R]->(o) "
     "RETURN count(*), sum(size(ns)), min(o.c)",
     {"int:11", "int:132", "int:2"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m OPTIONAL MATCH (m)-[:R]->(o) WITH m, o, ns "
     "RETURN count(o), sum(size(ns))",
     {"int:11", "int:144"}},
    {"OPTIONAL MATCH (z:Nope) WITH collect(z) AS zs UNWIND zs AS z WITH z, zs RETURN count(*), collect(zs)",
     {"int:0", "json:[]"}},
    {"WITH [1, null] AS v, null AS w UNWIND v AS x WITH x, v, w RETURN x, v, w",
     {"int:1", "json:[1,null]", "null", "null", "json:[1,null]", "null"}},
};

TEST(UnwoundHeldLists, EachUnwoundRowReadsItsSourceRowsList) {
  zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, "0", kChain);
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
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m SET m.k = size(ns) * 100 + ns[0].c",
     "MATCH (n:N) RETURN collect(DISTINCT n.k), count(n.k)", {"json:[1201]", "int:12"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m UNWIND ns AS q WITH m, q, ns WHERE q.c = m.c + 1 "
     "CREATE (m)-[:NEXT {n: size(ns)}]->(q)",
     "MATCH (a)-[r:NEXT]->(b) RETURN count(*), sum(r.n), min(a.c)", {"int:11", "int:132", "int:1"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m MERGE (g:G {k: k}) SET g.size = size(ns) "
     "SET m.k = k * 100 + size(ns)",
     "MATCH (n:N) WITH n ORDER BY n.c RETURN collect(n.k)",
     {"json:[104,204,4,104,204,4,104,204,4,104,204,4]"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m "
     "SET m.k = size(ns), m.in = m IN ns, m.first = ns[0].c",
     "MATCH (n:N) WITH n ORDER BY n.c RETURN collect(n.first), collect(DISTINCT n.k), collect(DISTINCT n.in)",
     {"json:[1,2,3,1,2,3,1,2,3,1,2,3]", "json:[4]", "json:[true]"}},
    // Written after a WITH that passes the list on, and passed on after a
    // write that changes its nodes.
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns SET m.k = size(ns) * 100 + ns[0].c",
     "MATCH (n:N) RETURN collect(DISTINCT n.k), count(n.k)", {"json:[1201]", "int:12"}},
    {"MATCH (n:N) WITH n.c % 3 AS k, collect(n) AS ns UNWIND ns AS m WITH *, [m] AS one WHERE m.c > 6 "
     "SET m.k = size(ns) + size(one) WITH m, ns SET m.first = ns[0].c",
     "MATCH (n:N) WITH n ORDER BY n.c RETURN collect(n.k), collect(n.first)",
     {"json:[5,5,5,5,5,5]", "json:[1,2,3,1,2,3]"}},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m SET m.k = m.c * 10 WITH m, ns "
     "WITH DISTINCT [x IN ns | x.k] AS ks CREATE (:Ks {ks: ks})",
     "MATCH (k:Ks) RETURN k.ks", {"json:[10,20,30,40,50,60,70,80,90,100,110,120]"}},
};

std::string run_in_transaction(zarn_db* db, const char* statement) {
  zarn_tx* tx = nullptr;
  char* err = nullptr;
  if (zarn_tx_begin(db, &tx, &err) != ZARN_OK) return zarn_test::take(err);
  if (zarn_tx_run(tx, statement, &err) != ZARN_OK) {
    zarn_tx_close(tx);
    return zarn_test::take(err);
  }
  return zarn_tx_commit(tx, &err) == ZARN_OK ? "ok" : zarn_test::take(err);
}

TEST(UnwoundHeldLists, EachWrittenRowReadsItsSourceRowsList) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.statement);
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, kChain);
      EXPECT_EQ(db.run(c.statement), "ok");
      EXPECT_EQ(db.cells(c.check), c.written);
    }
    zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, "0", kChain);
    EXPECT_EQ(run_in_transaction(db.db(), c.statement), "ok");
    EXPECT_EQ(db.cells(c.check), c.written);
  }
}

// Exit codes of the child.
enum ChildExit : int { kFitted = 0, kNoOpen = 20, kNoSetup = 21, kFailed = 22, kWrongAnswer = 23 };

struct LargeListCase {
  const char* read;
  Cells read_rows;
  const char* write;  // each node's k becomes 2,000
};

const LargeListCase kLargeListCases[] = {
    {"MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m RETURN sum(size(ns))", {"int:4000000"},
     "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m SET m.k = size(ns)"},
    // Passed on by a WITH, then read by the next block.
    {"MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns WHERE m IN ns RETURN count(*), sum(size(ns))",
     {"int:2000", "int:4000000"}, "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns SET m.k = size(ns)"},
    {"MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m WITH * WITH m, ns UNWIND [m] AS q RETURN sum(size(ns))",
     {"int:4000000"}, "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m WITH *, [m] AS one SET m.k = size(ns)"},
};

// How the child ends.
ChildExit large_list_read_and_written(const LargeListCase& c) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK) return kNoOpen;
  if (zarn_test::run_text(db, "UNWIND range(1, 2000) AS i CREATE (:P {i: i})") != "ok") return kNoSetup;
  zarn_test::cap_address_space(std::size_t{64} << 20);
  const Cells read = zarn_test::query_cells(db, c.read);
  const std::string write = zarn_test::run_text(db, c.write);
  const Cells written = zarn_test::query_cells(db, "MATCH (n:P) RETURN min(n.k), max(n.k)");
  zarn_test::cap_address_space(0);
  zarn_close(db);
  if (read.empty() || read[0].starts_with("error") || write != "ok") return kFailed;
  return read == c.read_rows && written == Cells{"int:2000", "int:2000"} ? kFitted : kWrongAnswer;
}

// 2,000 nodes collected, unwound and the list read on every row: a copy of
// the list per row takes some hundred megabytes, the rows holding it once
// take a few.
TEST(UnwoundHeldLists, ALargeListReadByEachOfItsRowsFitsInLittleMemory) {
  if (!zarn_test::kAddressSpaceCanBeCapped) GTEST_SKIP() << "the sanitizer runtime needs the address space";
  for (const LargeListCase& c : kLargeListCases) {
    SCOPED_TRACE(c.read);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(large_list_read_and_written(c));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kFitted);
  }
}

}  // namespace unwound_held_lists_test
