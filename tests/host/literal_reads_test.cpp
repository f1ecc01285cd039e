// The simplest reads answered by one hand-written SELECT, end to end: node
// and relationship projections, counts, missing labels, types and keys,
// endpoint value lists joined by AND or OR; and statements of one text each
// planned at their turn, so a read sees the writes before it and every
// result table keeps its own rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "memory_db_test.h"

namespace literal_reads_test {

using zarn_test::MemoryDbTest;

// Column names, then the rows sorted as texts (the routes do not order).
std::vector<std::string> sorted_cells(zarn_db* db, const char* cypher) {
  std::vector<std::string> cells = zarn_test::named_cells(db, cypher);
  size_t columns = 0;
  while (columns < cells.size() && cells[columns].rfind("column:", 0) == 0) ++columns;
  // Without column names there is no row width, and the step i += columns below would never
  // advance, so the cells go back as they came.
  if (columns == 0) return cells;
  std::vector<std::string> out(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(columns));
  cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(columns));
  std::vector<std::string> rows;
  // Each pass joins one full row with spaces: with two columns, cells a, b, c, d become "a b" and
  // "c d". Sorting these strings keeps the values of a row together.
  for (size_t i = 0; i + columns <= cells.size(); i += columns) {
    std::string row;
    for (size_t c = 0; c < columns; ++c) row += (c > 0 ? " " : "") + cells[i + c];
    rows.push_back(row);
  }
  // The order is that of text, not of values: null comes before text:ann, and int:10 before int:2.
  std::sort(rows.begin(), rows.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// The cells are in the form sorted_cells returns: column names one by one, then one string for a
// whole row.
struct ReadCase {
  const char* query;
  std::vector<std::string> cells;
};

class LiteralReadsTest : public MemoryDbTest {
 protected:
  void SetUp() override {
    // The override hides the base SetUp, so it has to be called here, before run() uses what the
    // base class prepares.
    MemoryDbTest::SetUp();
    // The graph is a ring, ann -K-> bob -K-> cy -L-> ann, plus a :P without properties: four
    // nodes, three of them :P, and three relationships. The K from bob has no since, so r.since is
    // null there.
    ASSERT_EQ(run("CREATE (a:P {name: 'ann', age: 30, tags: ['x'], ok: true})-[:K {since: 2001}]->"
                  "(b:P {name: 'bob', w: 1.5}), (b)-[:K]->(c:Q {name: 'cy'}), (c)-[:L {since: 3}]->(a), (:P)"),
              "ok");
  }
  void expect_cases(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) EXPECT_EQ(sorted_cells(db_, c.query), c.cells) << c.query;
  }
};

// The :P without properties still gives a row, all null, which sorts first. With a missing label a
// projection leaves just the column names, while count(*) still returns one row holding 0.
TEST_F(LiteralReadsTest, NodeProjectionsAndCounts) {
  expect_cases({
      {"MATCH (n:P) RETURN n.name AS name, n.age, n.tags, n.ok, n.w",
       {"column:name", "column:n.age", "column:n.tags", "column:n.ok", "column:n.w",
        "null null null null null", "text:ann int:30 json:[\"x\"] bool:true null",
        "text:bob null null null float:1.500000"}},
      {"MATCH (n) RETURN n.nokey", {"column:n.nokey", "null", "null", "null", "null"}},
      {"MATCH (n) RETURN count(*) AS c", {"column:c", "int:4"}},
      {"MATCH (n:Q) RETURN COUNT(*) AS c", {"column:c", "int:1"}},
      {"MATCH (n:Missing) RETURN n.name AS x", {"column:x"}},
      {"MATCH (n:Missing) RETURN count(*) AS c", {"column:c", "int:0"}},
  });
}

// With the arrow reversed, b is the source, so cy -L-> ann gives target ann and source cy. Between
// two :P nodes there is just ann to bob: the relationship from bob ends at a :Q, and the one from
// cy starts at one.
TEST_F(LiteralReadsTest, RelationshipProjectionsAndCounts) {
  expect_cases({
      {"MATCH (a:P)-[r:K]->(b) RETURN a.name, r.since, type(r) AS t, b.name",
       {"column:a.name", "column:r.since", "column:t", "column:b.name", "text:ann int:2001 text:K text:bob",
        "text:bob null text:K text:cy"}},
      {"MATCH (a)<-[r]-(b:Q) RETURN a.name AS target, b.name AS source, type(r)",
       {"column:target", "column:source", "column:type(r)", "text:ann text:cy text:L"}},
      {"MATCH (a:P)-[r]->(b:P) RETURN count(*) AS c", {"column:c", "int:1"}},
      {"MATCH (a)-[r:Missing]->(b) RETURN count(*) AS c", {"column:c", "int:0"}},
      {"MATCH (a:Missing)-[r]->(b) RETURN a.name AS x, type(r) AS t", {"column:x", "column:t"}},
  });
}

// Starts in ['ann', 'cy'] give two relationships and the end 'cy' adds the one from bob, so OR
// covers all three, whichever side is written first.
TEST_F(LiteralReadsTest, EndpointValueLists) {
  expect_cases({
      // The relationship whose both ends match comes once.
      {"MATCH (a)-[r]->(b) WHERE a.name IN ['ann'] OR b.name IN ['bob'] RETURN a.name, b.name, r.since",
       {"column:a.name", "column:b.name", "column:r.since", "text:ann text:bob int:2001"}},
      {"MATCH (a)-[r]->(b) WHERE a.name IN ['ann', 'cy'] OR b.name IN ['cy'] RETURN a.name, b.name",
       {"column:a.name", "column:b.name", "text:ann text:bob", "text:bob text:cy", "text:cy text:ann"}},
      {"MATCH (a)-[r]->(b) WHERE b.name IN ['cy'] OR a.name IN ['ann', 'cy'] RETURN count(*) AS c",
       {"column:c", "int:3"}},
      {"MATCH (a:P)-[r:K]->(b) WHERE a.name IN ['ann', 'bob', 'zed'] AND b.name IN ['bob', 'cy'] "
       "RETURN a.name, b.age, type(r), b.name",
       {"column:a.name", "column:b.age", "column:type(r)", "column:b.name", "text:ann null text:K text:bob",
        "text:bob null text:K text:cy"}},
      {"MATCH (a)-[r]->(b) WHERE a.name IN ['ann'] AND b.name IN [] RETURN count(*) AS c", {"column:c", "int:0"}},
      // Integers never match a text list; an unknown key matches nothing.
      {"MATCH (a)-[r]->(b) WHERE a.age IN ['30'] OR b.name IN ['nobody'] RETURN a.name", {"column:a.name"}},
      {"MATCH (a)-[r]->(b) WHERE a.nokey IN ['x'] OR b.name IN ['bob'] RETURN count(*) AS c", {"column:c", "int:0"}},
  });
}

TEST_F(LiteralReadsTest, EachStatementIsPlannedAtItsTurn) {
  zarn_db* db = nullptr;
  // This database starts empty, so Person, X, Y and Z do not exist until a CREATE in the same text
  // makes them; a read planned before that would meet a missing label. Later texts build on
  // earlier ones: the last read finds the :X and :Y of the second.
  ASSERT_EQ(zarn_open(":memory:", &db, nullptr), ZARN_OK);
  EXPECT_EQ(sorted_cells(db, "CREATE (:Person {name: 'a'}); MATCH (n:Person) RETURN n.name AS name"),
            (std::vector<std::string>{"column:name", "text:a"}));
  EXPECT_EQ(sorted_cells(db, "CREATE (:X)-[:R]->(:Y {v: 'b'}); MATCH (x:X)-[r:R]->(y:Y) RETURN y.v"),
            (std::vector<std::string>{"column:y.v", "text:b"}));
  EXPECT_EQ(sorted_cells(db, "CREATE (:Z {v: 'c'}); MATCH (x:X)-[r:R]->(y) WHERE y.v IN ['b'] OR x.v IN ['c'] "
                             "RETURN y.v"),
            (std::vector<std::string>{"column:y.v", "text:b"}));
  zarn_close(db);
}

// Tables of a text are all pulled before any is read: each keeps its rows.
TEST_F(LiteralReadsTest, TablesPulledTogetherKeepTheirRows) {
  zarn_stream* stream = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_exec_start(db_,
                            "RETURN 1 AS x UNION RETURN 2 AS x; RETURN 3 AS x UNION ALL RETURN 3 AS x; "
                            "MATCH (a)-[r]->(b) WHERE a.name IN ['ann'] OR b.name IN ['ann'] RETURN b.name; "
                            "MATCH (a)-[r]->(b) WHERE a.name IN ['bob'] AND b.name IN ['cy'] RETURN b.name",
                            &stream, &err),
            ZARN_OK)
      << zarn_test::take(err);
  std::vector<zarn_table*> tables;
  zarn_table* table = nullptr;
  int32_t has_table = 0;
  while (zarn_stream_next_table(stream, &table, &has_table, &err) == ZARN_OK && has_table == 1) tables.push_back(table);
  // The loop also ends on an error, so the count is checked before the tables are matched with
  // expected by index.
  ASSERT_EQ(tables.size(), 4u) << zarn_test::take(err);
  // UNION ALL keeps both 3s. The name ann is at the start of one relationship and the end of
  // another, so the third table holds bob and ann.
  const std::vector<std::vector<std::string>> expected{
      {"int:1", "int:2"}, {"int:3", "int:3"}, {"text:bob", "text:ann"}, {"text:cy"}};
  for (size_t i = 0; i < tables.size(); ++i) {
    std::vector<std::string> cells = zarn_test::table_cells(tables[i]);
    // The third statement returns two rows without an ORDER BY, so its cells are sorted,
    // descending to match bob before ann.
    if (i == 2) std::sort(cells.begin(), cells.end(), std::greater<>());
    EXPECT_EQ(cells, expected[i]) << i;
    // The test closes every table it pulled, once its cells are read, and the stream after all of
    // them.
    zarn_table_close(tables[i]);
  }
  zarn_exec_close(stream);
}

}  // namespace literal_reads_test
