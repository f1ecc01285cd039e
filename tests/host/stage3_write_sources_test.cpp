// What fills the rows of a writing block, end to end with the small-write
// switch off: UNWIND over lists, ranges and row values, names that need
// quoting, the values its expressions compute, and MATCH patterns whose
// filters and optional parts decide which rows reach the writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "memory_db_test.h"
#include "owned_text.h"
#include "zarn.h"

namespace stage3_write_sources_test {

using Cells = std::vector<std::string>;

// Each test runs Cypher text and compares the outcome with literals: run() gives "ok" or an error
// text, cells() gives the result flattened row after row, each non-null value tagged with its
// type. Tests that call reopen() per case start every case on an empty graph. The others build one
// graph and run all their cases on it in order, so nodes and properties written by one case are
// still there for the next. explained_sql looks at the generated SQL instead of at results.
class Stage3WriteSources : public zarn_test::StagedWritesDbTest {
 protected:
  // Every cell of the "sql" columns of the tables EXPLAIN yields for the
  // text, one after the other.
  std::string explained_sql(const std::string& cypher) {
    zarn_stream* stream = nullptr;
    char* err = nullptr;
    // A statement that fails to start yields its error text in place of SQL, so the caller's
    // substring search fails and prints the reason.
    if (zarn_exec_start(db_, ("EXPLAIN " + cypher).c_str(), &stream, &err) != ZARN_OK) {
      return "error: " + zarn_test::take(err);
    }
    std::string out;
    zarn_table* table = nullptr;
    int32_t has_table = 0;
    while (zarn_stream_next_table(stream, &table, &has_table, &err) == ZARN_OK && has_table != 0) {
      const size_t columns = zarn_table_column_count(table);
      const std::vector<std::string> cells = zarn_test::table_cells(table);
      for (size_t c = 0; c < columns; ++c) {
        const char* name = nullptr;
        size_t length = 0;
        if (zarn_table_column_name(table, c, &name, &length) != ZARN_OK || std::string(name, length) != "sql") continue;
        // Cells lie row by row, so one column is read by stepping a whole row at a time: with 3
        // columns and "sql" at c = 1, the cells taken are 1, 4, 7 and so on.
        for (size_t at = c; at < cells.size(); at += columns) out += cells[at] + "\n";
      }
      // Each table is closed before the next one is requested, and the stream only after the loop.
      zarn_table_close(table);
    }
    zarn_exec_close(stream);
    return out;
  }
};

TEST_F(Stage3WriteSources, UnwindListsAndRangesDriveOneWritePerElement) {
  // The end of a range is included: range(1, 10, 3) reaches 10. A range that cannot reach its end,
  // or has a null bound, gives no rows and no error. In the last case n = 2 counts down 2, 1 and
  // makes 22 and 21, while n = 0 already lies below the end 1 and makes nothing.
  const struct {
    const char* write;
    Cells made;  // v of the :N nodes made, in creation order
  } cases[] = {
      {"UNWIND [1, 2, 3] AS x CREATE (:N {v: x})", {"int:1", "int:2", "int:3"}},
      {"UNWIND [1, 2, 4] AS x CREATE (:N {v: x})", {"int:1", "int:2", "int:4"}},
      {"UNWIND [] AS x CREATE (:N {v: x})", {}},
      {"UNWIND range(1, 10, 3) AS x CREATE (:N {v: x})", {"int:1", "int:4", "int:7", "int:10"}},
      {"UNWIND range(5, 1, -2) AS x CREATE (:N {v: x})", {"int:5", "int:3", "int:1"}},
      {"UNWIND range(1, 0) AS x CREATE (:N {v: x})", {}},
      {"UNWIND range(1, null) AS x CREATE (:N {v: x})", {}},
      {"UNWIND [3] AS n WITH n UNWIND range(1, n) AS i CREATE (:N {v: i})", {"int:1", "int:2", "int:3"}},
      {"UNWIND [2, 0] AS n UNWIND range(n, 1, -1) AS i CREATE (:N {v: 10 * n + i})", {"int:22", "int:21"}},
  };
  for (const auto& c : cases) {
    reopen();
    EXPECT_EQ(run(c.write), "ok") << c.write;
    // Ordering by id rather than by v checks the order of creation, which matters for the
    // descending ranges.
    EXPECT_EQ(cells("MATCH (n:N) RETURN n.v ORDER BY id(n)"), c.made) << c.write;
  }
  // A zero step read from the row is an error, as a constant one is.
  reopen();
  EXPECT_EQ(run("UNWIND [0] AS s UNWIND range(1, 3, s) AS x CREATE (:N {v: x})"),
            "ArgumentError: NumberOutOfRange: range() step must not be zero");
  // The failed statement must leave no node behind.
  EXPECT_EQ(cells("MATCH (n:N) RETURN count(n)"), Cells{"int:0"});
}

TEST_F(Stage3WriteSources, ExplainShowsTheRowDrivenFill) {
  // The texts are searched for literally in the generated SQL, comments included, so rewording
  // them there breaks this test. The consecutive list 1, 2, 3 is expected to go through "__range",
  // while 1, 2, 4 is spelled out with UNION ALL SELECT. The last pattern has two unconnected
  // parts, and each gets a table of its own.
  const struct {
    const char* write;
    std::vector<std::string> shown;
  } cases[] = {
      {"UNWIND [1, 2, 3] AS x CREATE (:N {v: x})",
       {"-- Base binds (rowsource/seed driven; NO graph driver) — INSERT into explicit wide binds table.",
        "\"__range\""}},
      {"UNWIND [1, 2, 4] AS x CREATE (:N {v: x})", {"UNION ALL SELECT"}},
      {"MATCH (a:A)-[:R]->(b), (c:C) CREATE (b)-[:S]->(c)",
       {"-- Component 0 CTAS (seed-aware semi-join; anonymous-safe) — runnable.",
        "-- Component 1 CTAS (seed-aware semi-join; anonymous-safe) — runnable."}},
  };
  for (const auto& c : cases) {
    const std::string sql = explained_sql(c.write);
    for (const std::string& text : c.shown) EXPECT_NE(sql.find(text), std::string::npos) << c.write << "\n" << sql;
  }
  // EXPLAIN only describes a write: none of the statements above may have created a node.
  EXPECT_EQ(cells("MATCH (n) RETURN count(n)"), Cells{"int:0"});
}

TEST_F(Stage3WriteSources, FieldsOfRowMapsKeepTheirValues) {
  ASSERT_EQ(run("UNWIND [{a: 1, b: true, c: [1, 2], `x.y`: 4, `it's`: 5, `'`: 6}] AS r "
                "CREATE (:N {a: r.a, b: r.b, c: r.c, d: r.`x.y`, e: r.`it's`, f: r.`'`, g: r.missing})"),
            "ok");
  // `x.y` is a single key containing a dot, not a field y inside x, and the quote characters in
  // the other keys must survive as well. A key the map lacks reads as null.
  EXPECT_EQ(cells("MATCH (n:N) RETURN n.a, n.b, n.c, n.d, n.e, n.f, n.g"),
            (Cells{"int:1", "bool:true", "json:[1,2]", "int:4", "int:5", "int:6", "null"}));
  // A field read under a filter of the same block.
  ASSERT_EQ(run("UNWIND [{k: true}, {k: false}, {k: 'x'}] AS r WITH r WHERE r.k = true CREATE (:M {k: r.k})"), "ok");
  EXPECT_EQ(cells("MATCH (m:M) RETURN m.k"), Cells{"bool:true"});
  // Text never equals a number, not even 0.
  ASSERT_EQ(run("UNWIND [{k: 'abc'}, {k: 0}, {k: '0'}] AS r WITH r WHERE r.k = 0 CREATE (:Z {k: r.k})"), "ok");
  // The text '0' is dropped too, so a comparison that converted numeric text first would fail
  // here.
  EXPECT_EQ(cells("MATCH (z:Z) RETURN z.k"), Cells{"int:0"});
}

TEST_F(Stage3WriteSources, AliasesThatNeedQuotingLeaveTheGraphIntact) {
  ASSERT_EQ(run("CREATE (:Keep {k: 1})"), "ok");
  const char* writes[] = {
      "UNWIND [1, 2] AS `a\"b` CREATE (:N {v: `a\"b`})",
      "UNWIND [1, 2] AS `a; DROP TABLE node; --` CREATE (:N {v: `a; DROP TABLE node; --`})",
      "UNWIND [1, 2] AS `a -- b` CREATE (:N {v: `a -- b`})",
      "UNWIND [1, 2] AS `line\nbreak` CREATE (:N {v: `line\nbreak`})",
      "UNWIND [{f: 1}, {f: 2}] AS `r\"; --\n` CREATE (:N {v: `r\"; --\n`.f})",
      "UNWIND [[1], [2]] AS `l\"` UNWIND [x IN `l\"` | x] AS `m\nn` CREATE (:N {v: `m\nn`})",
  };
  for (const char* write : writes) {
    // The database is kept across the loop on purpose, so that damage done by one alias shows up
    // in later rounds. Only the :N nodes are cleared, which makes the two values read back those
    // of the current write.
    EXPECT_EQ(run("MATCH (n:N) DELETE n"), "ok");
    EXPECT_EQ(run(write), "ok") << write;
    EXPECT_EQ(cells("MATCH (n:N) RETURN n.v ORDER BY n.v"), (Cells{"int:1", "int:2"})) << write;
  }
  // This node was made before all the odd aliases ran. It would be lost if the quote, semicolon or
  // comment marks in a name had taken effect as SQL.
  EXPECT_EQ(cells("MATCH (k:Keep) RETURN k.k"), Cells{"int:1"});
}

TEST_F(Stage3WriteSources, UnwoundExpressionsComputeCypherValues) {
  // A remainder keeps the sign of its left operand and is a float if either operand is: 5.5 % 2 is
  // 1.5, -7 % 2 is -1, 5 % 2.5 is 0.0. In the NOT filter x = 2 is dropped, while x = 3 stays
  // because its inner NOT is false. In the last case r['zz'] is null but still a row, so a second
  // :V node is made.
  const struct {
    const char* graph;
    const char* write;
    Cells made;  // v of the :V nodes made, in creation order
  } cases[] = {
      {"", "UNWIND [x IN [5.5, -7, 5] | x % 2] AS v CREATE (:V {v: v})", {"float:1.500000", "int:-1", "int:1"}},
      {"", "UNWIND [x IN [5] | x % 2.5] AS v CREATE (:V {v: v})", {"float:0.000000"}},
      {"", "UNWIND [x IN [1, 2, 3] WHERE NOT (x > 1 AND NOT x = 3) | x] AS v CREATE (:V {v: v})",
       {"int:1", "int:3"}},
      {"CREATE (n:A {k: 7})-[r:T]->()",
       "MATCH (n:A)-[r:T]->() WITH n, r UNWIND [type(r), n:A, n:B, n.k] AS v CREATE (:V {v: v})",
       {"text:T", "bool:true", "bool:false", "int:7"}},
      // Keys named at run time.
      {"CREATE (:A {k: 7, name: 'n'})",
       "MATCH (n:A) WITH n, 'k' AS key UNWIND [n[key], keys(n), keys({b: 1, a: 2})] AS v CREATE (:V {v: v})",
       {"int:7", "json:[\"k\",\"name\"]", "json:[\"a\",\"b\"]"}},
      {"", "UNWIND [{a: 1}] AS r WITH r, 'a' AS k UNWIND [r[k], r['zz']] AS v CREATE (:V {v: v})", {"int:1", "null"}},
  };
  for (const auto& c : cases) {
    reopen();
    if (*c.graph != '\0') {
      ASSERT_EQ(run(c.graph), "ok");
    }
    EXPECT_EQ(run(c.write), "ok") << c.write;
    EXPECT_EQ(cells("MATCH (n:V) RETURN n.v ORDER BY id(n)"), c.made) << c.write;
  }
}

// On a fresh database the names of the block have no rows yet when it is
// planned: the statement's own CREATE makes them.
TEST_F(Stage3WriteSources, GraphValuesOfTheStatementsOwnCreate) {
  ASSERT_EQ(run("CREATE (n:A {k: 7})-[r:T]->() WITH n, r UNWIND [type(r), n:A, n.k] AS v CREATE (:V {v: v})"), "ok");
  EXPECT_EQ(cells("MATCH (n:V) RETURN n.v ORDER BY id(n)"), (Cells{"text:T", "bool:true", "int:7"}));
}

TEST_F(Stage3WriteSources, RowValuesFilterTheMatchTheyDrive) {
  ASSERT_EQ(run("CREATE (:P {x: 0}), (:P {x: 2}), (:P {x: 5})"), "ok");
  // These queries write and return rows at once. The :Hit nodes they leave behind carry no :P
  // label, so later cases still match only the three original nodes.
  const struct {
    const char* query;
    Cells rows;
  } cases[] = {
      {"UNWIND [{k: 1}] AS r MATCH (n:P) WHERE n.x > r.k CREATE (:Hit {x: n.x}) RETURN n.x ORDER BY n.x",
       {"int:2", "int:5"}},
      // The last row that sets a property wins.
      {"UNWIND [{k: 1}, {k: 3}] AS r MATCH (n:P) WHERE n.x > r.k SET n.seen = r.k "
       "RETURN r.k, n.x ORDER BY r.k, n.x",
       {"int:1", "int:2", "int:1", "int:5", "int:3", "int:5"}},
      {"UNWIND [1] AS k WITH {k: k} AS r MATCH (n:P) WHERE n.x < r.k CREATE (:Hit) RETURN n.x", {"int:0"}},
      {"UNWIND ['x'] AS key MATCH (n:P) WHERE n[key] > 1 AND n:P CREATE (:Hit) RETURN n.x", {"int:2", "int:5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cells(c.query), c.rows) << c.query;
  // Only x = 5 passes for both k = 1 and k = 3, so it ends with 3. The node with x = 2 passes for
  // k = 1 alone, and x = 0 is never set.
  EXPECT_EQ(cells("MATCH (n:P) RETURN n.seen ORDER BY n.x"), (Cells{"null", "int:1", "int:3"}));
  // The same filter without a RETURN. The new label keeps the count apart from the :Hit nodes made
  // above.
  EXPECT_EQ(run("UNWIND [{k: 1}] AS r MATCH (n:P) WHERE n.x > r.k CREATE (:Hit2)"), "ok");
  EXPECT_EQ(cells("MATCH (h:Hit2) RETURN count(h)"), Cells{"int:2"});
}

TEST_F(Stage3WriteSources, PatternsAndFiltersChooseTheRowsThatWrite) {
  ASSERT_EQ(run("CREATE (:N {k: 5}), (:N {k: 6}), (:N), (a:P {n: 'a'}), (b:P {n: 'b'}), (c:P {n: 'c'}), "
                "(a)-[:KNOWS]->(b), (b)-[:LIKES]->(c), (:X), (:C), ()-[:R]->()"),
            "ok");
  // A null n.k makes n.k <> 5 null, so that node is not set. In the third case b is null after the
  // OPTIONAL MATCH and must match nothing: treated as unbound, it would find the existing :R
  // relationship and set h. A type the graph lacks matches nothing by itself, but does not stop
  // KNOWS from matching beside it.
  const struct {
    const char* write;
    const char* read;
    Cells rows;
  } cases[] = {
      {"MATCH (n:N) WHERE n.k <> 5 SET n.x = 1", "MATCH (n:N) RETURN n.k, n.x ORDER BY n.k",
       {"int:5", "null", "int:6", "int:1", "null", "null"}},
      {"MATCH (a:P), (b:P) WHERE (a)-[:KNOWS]->(b) CREATE (a)-[:F]->(b)",
       "MATCH (a)-[:F]->(b) RETURN a.n, b.n", {"text:a", "text:b"}},
      {"MATCH (x:X) OPTIONAL MATCH (x)-[:NO]->(b) WITH b MATCH (b)-[r:R]->(), (c:C) SET r.h = 1",
       "MATCH ()-[r]->() WHERE r.h IS NOT NULL RETURN count(r)", {"int:0"}},
      {"MATCH ()-[r:NOPE]->() SET r.h = 1", "MATCH ()-[r]->() WHERE r.h IS NOT NULL RETURN count(r)", {"int:0"}},
      {"MATCH (a:P)-[:NOPE|KNOWS]->(b) SET b.via = 1", "MATCH (n:P) WHERE n.via = 1 RETURN n.n", {"text:b"}},
      {"MATCH (a:P) WHERE (a)-->(:Nolabel) OR (a)-[:NOPE]->() SET a.no = 1",
       "MATCH (n) WHERE n.no IS NOT NULL RETURN count(n)", {"int:0"}},
  };
  for (const auto& c : cases) {
    // A write that matches no rows still succeeds, so the read that follows has to show that
    // nothing changed.
    EXPECT_EQ(run(c.write), "ok") << c.write;
    EXPECT_EQ(cells(c.read), c.rows) << c.write;
  }
}

TEST_F(Stage3WriteSources, OptionalWalksBoundAtTheFarEndKeepTheWrittenOrder) {
  ASSERT_EQ(run("CREATE (:N {name: 'a'})-[:T {i: 1}]->(:N {name: 'b'})-[:T {i: 2}]->(:N {name: 'c'})"), "ok");
  // Path and relationship lists follow the pattern as written, whichever end is already bound. The
  // first case binds c yet lists a, b, c and 1, 2. The second is written from c back to a, so the
  // relationship nearest c comes first: 2, 1. In the third, no :T leaves the bound node, and its
  // row stays with nulls.
  const struct {
    const char* query;
    Cells rows;
  } cases[] = {
      {"MATCH (c {name: 'c'}) OPTIONAL MATCH p = (a {name: 'a'})-[r:T*]->(c) CREATE (:L) "
       "RETURN [n IN nodes(p) | n.name] AS names, [e IN r | e.i] AS ids",
       {"json:[\"a\",\"b\",\"c\"]", "json:[1,2]"}},
      {"MATCH (a {name: 'a'}) OPTIONAL MATCH (c)<-[r:T*]-(a) CREATE (:L) "
       "RETURN c.name AS c, [e IN r | e.i] AS ids ORDER BY c",
       {"text:b", "json:[1]", "text:c", "json:[2,1]"}},
      {"MATCH (a {name: 'c'}) OPTIONAL MATCH (a)-[r:T*]->(x) CREATE (:L) RETURN x, r", {"null", "null"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cells(c.query), c.rows) << c.query;
}

}  // namespace stage3_write_sources_test
