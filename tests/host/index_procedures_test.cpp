// The vector and full-text query procedures as a host calls them: stand-
// alone, as the rows of MATCH, WHERE, RETURN and writes after them, and
// their refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "owned_text.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace index_procedures_test {

using zarn_test::query_cells;
using zarn_test::run_text;
using Cells = std::vector<std::string>;

// Runs the procedures against a small graph in a scratch file, since they refuse a database that
// is not file-backed. SetUp() opens the handle, writes the nodes and relationships, then creates
// one node vector index, one relationship vector index and one full-text index over them. Each
// test then reads through cells() or run_text() on that handle, and its expected values follow
// from the coordinates and titles written there.
class IndexProceduresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    open();
    // Squared distances from [0.0, 0.0] are 0 for origin, 1 for near and 3*3 + 4*4 = 25 for far.
    // Only origin and near have an ABOUT relationship, so a MATCH over it drops far.
    ASSERT_EQ(run_text(db_,
                       "CREATE (o:Doc {title: 'origin sand', embedding: [0.0, 0.0]}), "
                       "(f:Doc {title: 'far spice', embedding: [3.0, 4.0]}), "
                       "(n:Doc {title: 'near sand', embedding: [1.0, 0.0]}), "
                       "(t:Topic {name: 'dunes'}), (o)-[:ABOUT {w: [1.0]}]->(t), (n)-[:ABOUT {w: [2.0]}]->(t)"),
              "ok");
    // The indexes come after the data, so the hits below also show that creating an index takes in
    // rows already stored.
    for (const char* ddl : {
             "CREATE VECTOR INDEX docs FOR (n:Doc) ON (n.embedding) "
             "OPTIONS {indexConfig: {`vector.dimensions`: 2, `vector.similarity_function`: 'euclidean'}}",
             "CREATE VECTOR INDEX links FOR ()-[r:ABOUT]-() ON (r.w) "
             "OPTIONS {indexConfig: {`vector.dimensions`: 1, `vector.similarity_function`: 'euclidean'}}",
             "CREATE FULLTEXT INDEX titles FOR (n:Doc) ON EACH [n.title]"}) {
      ASSERT_EQ(run_text(db_, ddl), "ok") << ddl;
    }
  }
  // Closes the handle while dir_ still exists: members are destroyed only after TearDown().
  void TearDown() override { zarn_close(db_); }

  void open() {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(path_.c_str(), &db_, &err), ZARN_OK) << zarn_test::take(err);
  }

  // The result is flat, row after row: a query returning two columns gives two cells per hit, each
  // prefixed with its type.
  Cells cells(const std::string& cypher) { return query_cells(db_, cypher.c_str()); }

  // Must stay declared before path_, whose initializer calls dir_.file().
  zarn_test::ScratchDir dir_;
  std::string path_ = dir_.file("graph.db");
  zarn_db* db_ = nullptr;
};

TEST_F(IndexProceduresTest, VectorHitsComeNearestFirstWithTheirScores) {
  // A score is the negated squared distance, so higher is nearer: far gives -(9 + 16) = -25.
  // Asking for 5 neighbours with three stored gives three rows.
  EXPECT_EQ(cells("CALL db.index.vector.queryNodes('docs', 5, [0.0, 0.0]) YIELD node, score "
                  "RETURN node.title AS title, score"),
            (Cells{"text:origin sand", "float:0.000000", "text:near sand", "float:-1.000000", "text:far spice",
                   "float:-25.000000"}));
  // numberOfNearestNeighbours 0 asks for one.
  EXPECT_EQ(cells("CALL db.index.vector.queryNodes('docs', 0, [3.0, 4.0]) YIELD node, score RETURN score"),
            (Cells{"float:0.000000"}));
  // No ORDER BY here: SKIP and LIMIT cut the hits in the order the call gives them. Of 0, -1 and
  // -25 the second remains.
  EXPECT_EQ(cells("CALL db.index.vector.queryNodes('docs', 3, [0.0, 0.0]) YIELD node AS d, score AS s "
                  "RETURN s SKIP 1 LIMIT 1"),
            (Cells{"float:-1.000000"}));
  // Without YIELD the call returns both its columns, node first and then score, so one hit makes
  // two cells.
  const Cells whole = cells("CALL db.index.vector.queryNodes('docs', 1, [0.0, 0.0])");
  ASSERT_EQ(whole.size(), 2U);
  EXPECT_NE(whole[0].find("origin sand"), std::string::npos) << whole[0];
  EXPECT_EQ(whole[1], "float:0.000000");
}

TEST_F(IndexProceduresTest, HitsDriveTheClausesAfterTheCall) {
  // Ascending score reverses nearest-first: near at -1 comes before origin at 0.
  EXPECT_EQ(
      cells("CALL db.index.vector.queryNodes('docs', 5, [0.0, 0.0]) YIELD node, score "
            "MATCH (node)-[:ABOUT]->(t:Topic) RETURN node.title, t.name, score ORDER BY score"),
      (Cells{"text:near sand", "text:dunes", "float:-1.000000", "text:origin sand", "text:dunes", "float:0.000000"}));
  // Drops far, whose score is -25.
  EXPECT_EQ(cells("CALL db.index.vector.queryNodes('docs', 5, [0.0, 0.0]) YIELD node, score "
                  "WHERE score > -5 RETURN node.title"),
            (Cells{"text:origin sand", "text:near sand"}));
  // From [3.0, 4.0] far is at 0, near at 4 + 16 = 20 and origin at 25, so two neighbours leave
  // origin out. The topic's name repeats on each hit.
  EXPECT_EQ(cells("MATCH (t:Topic) CALL db.index.vector.queryNodes('docs', 2, [3.0, 4.0]) YIELD node, score "
                  "RETURN t.name, node.title"),
            (Cells{"text:dunes", "text:far spice", "text:dunes", "text:near sand"}));
  EXPECT_EQ(run_text(db_,
                     "CALL db.index.fulltext.queryNodes('titles', 'sand') YIELD node, score "
                     "CREATE (:Hit {title: node.title})"),
            "ok");
  // Sorted by title, so the check does not depend on how the full-text search ranks the two hits.
  EXPECT_EQ(cells("MATCH (h:Hit) RETURN h.title ORDER BY h.title"), (Cells{"text:near sand", "text:origin sand"}));
}

TEST_F(IndexProceduresTest, RelationshipIndexesYieldRelationships) {
  // The relationship from near has w [2.0], an exact match; the one from origin is 1 away.
  EXPECT_EQ(cells("CALL db.index.vector.queryRelationships('links', 5, [2.0]) YIELD relationship AS r, score "
                  "RETURN type(r), r.w, score"),
            (Cells{"text:ABOUT", "json:[2.0]", "float:0.000000", "text:ABOUT", "json:[1.0]", "float:-1.000000"}));
  // The yielded r is already bound when MATCH runs, so the pattern finds only that relationship's
  // ends. The one with w [1.0] starts at origin.
  EXPECT_EQ(cells("CALL db.index.vector.queryRelationships('links', 1, [1.0]) YIELD relationship AS r "
                  "MATCH (d:Doc)-[r]->(:Topic) RETURN d.title"),
            (Cells{"text:origin sand"}));
}

TEST_F(IndexProceduresTest, StandAloneCallsYieldEntityCells) {
  // The call alone and the call with ORDER BY take different routes; both
  // give the node or relationship cell, without the engine's kind marker.
  const struct {
    const char* alone;
    // The same result as alone, with an ORDER BY added. With at most one hit per query, sorting
    // cannot change the rows, so the cells can be compared whole.
    const char* ordered;
  } pairs[] = {
      {"CALL db.index.vector.queryNodes('docs', 1, [0.0, 0.0]) YIELD node, score RETURN node, score",
       "CALL db.index.vector.queryNodes('docs', 1, [0.0, 0.0]) YIELD node, score RETURN node, score ORDER BY score"},
      {"CALL db.index.vector.queryNodes('docs', 1, [0.0, 0.0]) YIELD node, score",
       "CALL db.index.vector.queryNodes('docs', 1, [0.0, 0.0]) YIELD node, score RETURN node, score ORDER BY score"},
      {"CALL db.index.vector.queryRelationships('links', 1, [2.0]) YIELD relationship AS r RETURN r",
       "CALL db.index.vector.queryRelationships('links', 1, [2.0]) YIELD relationship AS r RETURN r ORDER BY r.w"},
      {"CALL db.index.fulltext.queryNodes('titles', 'spice') YIELD node RETURN node",
       "CALL db.index.fulltext.queryNodes('titles', 'spice') YIELD node RETURN node ORDER BY node.title"},
  };
  for (const auto& pair : pairs) {
    const Cells alone = cells(pair.alone);
    // Stops before alone[0] is read from an empty result; two empty results would also compare
    // equal.
    ASSERT_FALSE(alone.empty()) << pair.alone;
    EXPECT_EQ(alone, cells(pair.ordered)) << pair.alone;
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(alone[0].rfind("json:{", 0), 0U) << alone[0];
    EXPECT_EQ(alone[0].find("__zarn"), std::string::npos) << alone[0];
  }
}

TEST_F(IndexProceduresTest, FulltextCallsSearchTheTitles) {
  EXPECT_EQ(cells("CALL db.index.fulltext.queryNodes('titles', 'spice') YIELD node RETURN node.title"),
            (Cells{"text:far spice"}));
  // Two titles contain "sand"; the limit option cuts the hits to one before count(*) sees them.
  EXPECT_EQ(cells("CALL db.index.fulltext.queryNodes('titles', 'sand', {limit: 1}) YIELD node, score "
                  "RETURN count(*) AS hits"),
            (Cells{"int:1"}));
  // Only the number of hits and the type of the score are checked, not its value.
  const Cells scored = cells("CALL db.index.fulltext.queryNodes('titles', 'sand') YIELD node, score RETURN score");
  ASSERT_EQ(scored.size(), 2U);
  EXPECT_EQ(scored[0].rfind("float:", 0), 0U);
}

TEST_F(IndexProceduresTest, CallsTheIndexCannotAnswerAreRefused) {
  struct Case {
    const char* cypher;
    const char* message;
  };
  // In order: the wrong entity kind, an unknown index, a negative count, a variable inside the
  // query list, and the wrong kind for a full-text index. Messages are compared whole, so a change
  // of wording must be made here too.
  const Case cases[] = {
      {"CALL db.index.vector.queryRelationships('docs', 2, [0.0, 0.0]) YIELD relationship RETURN relationship",
       "Index error: vector index 'docs' indexes nodes, but this query expects a relationship index"},
      {"CALL db.index.vector.queryNodes('nope', 2, [0.0, 0.0]) YIELD node RETURN node",
       "Index error: vector index 'nope' does not exist"},
      {"CALL db.index.vector.queryNodes('docs', -1, [0.0, 0.0]) YIELD node RETURN node",
       "Invalid query: db.index.vector.queryNodes numberOfNearestNeighbours must be a non-negative integer "
       "literal"},
      {"MATCH (t:Topic) WITH t.name AS x CALL db.index.vector.queryNodes('docs', 2, [x, 0.0]) YIELD node "
       "RETURN node",
       "Invalid query: db.index.vector.queryNodes query list must contain literal values"},
      {"CALL db.index.fulltext.queryRelationships('titles', 'sand') YIELD relationship RETURN relationship",
       "Index error: fulltext index 'titles' indexes nodes, but this query expects a relationship "
       "index"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_text(db_, c.cypher), c.message) << c.cypher;
}

using InMemoryProceduresTest = zarn_test::MemoryDbTest;

// Covers a call standing alone and one after UNWIND. The message names the missing file and
// sidecar, not the index.
TEST_F(InMemoryProceduresTest, ProceduresNeedAFileBackedDatabase) {
  EXPECT_EQ(run("CALL db.index.vector.queryNodes('docs', 2, [0.0, 0.0]) YIELD node RETURN node"),
            "Invalid query: db.index.vector.queryNodes requires a file-backed database with a usearch sidecar");
  EXPECT_EQ(run("UNWIND [1] AS x CALL db.index.fulltext.queryNodes('docs', 'a') YIELD node RETURN x, node"),
            "Invalid query: db.index.fulltext.queryNodes requires a file-backed database with a Xapian sidecar");
}

}  // namespace index_procedures_test
