// The write shortcuts (label-wide and value-keyed DETACH DELETE, property
// clear, literal single writes, MERGE chains) against the ordinary route:
// every statement, run on equal fixtures with ZARN_SMALL_WRITE_FAST_PATH on
// and off, leaves the same nodes, labels, properties, relationships and
// graph-shape rows, and fails the same way when it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "index_test_support.h"
#include "memory_db_test.h"

namespace bulk_delete_literal_writes_test {

using zarn_test::named_cells;
using zarn_test::run_text;
using zarn_test::take;

constexpr const char* kSwitch = "ZARN_SMALL_WRITE_FAST_PATH";

// Nodes with mixed labels and key classes (1, 1.0 and '1'; a long text; a
// boolean), relationships with a loop, an unlabelled node.
constexpr const char* kGraph =
    "CREATE (a:P {id: 1, name: 'a'})-[:K {w: 1}]->(b:P {id: 2, name: 'b'}), (b)-[:K]->(b), "
    "(c:P:Q {id: 3, name: 'a long name past twelve'}), (c)-[:L {w: 2.5}]->(a), "
    "(q:Q {id: 1.0, flag: true}), (:R {id: '1'}), ({id: 2}), (q)-[:L]->(:R {id: 9})";

// Names under a registered text-equality index.
constexpr const char* kIndexedNames =
    "CREATE (:P {name: 'a'}), (:P {name: 'a long name past twelve'}), (:P {name: 'c'}); "
    "CREATE INDEX FOR (n:P) ON (n.name)";

// The whole stored graph and its counters as cells.
std::vector<std::string> graph_state(zarn_db* db) {
  std::vector<std::string> state;
  for (const char* query :
       {"MATCH (n) RETURN id(n) AS id, labels(n) AS labels, properties(n) AS props ORDER BY id",
        "MATCH (a)-[r]->(b) RETURN id(r) AS id, id(a), id(b), type(r), properties(r) AS props ORDER BY id",
        "SHOW CURRENT GRAPH SHAPE"}) {
    for (std::string& cell : named_cells(db, query)) state.push_back(std::move(cell));
  }
  return state;
}

struct ShortcutSwitchOutcome {
  std::string result;  // "ok" or the error
  std::vector<std::string> state;
};

// The fixture and the statement on a fresh database with the switch set to
// `value` (unset for none), the switch restored afterwards.
ShortcutSwitchOutcome run_with_switch(const char* value, const char* fixture, const char* statement) {
  if (value != nullptr) setenv(kSwitch, value, 1);
  else unsetenv(kSwitch);
  zarn_db* db = nullptr;
  char* err = nullptr;
  ShortcutSwitchOutcome outcome;
  if (zarn_open(":memory:", &db, &err) != ZARN_OK) {
    outcome.result = "open: " + take(err);
  } else {
    if (fixture != nullptr) {
      EXPECT_EQ(run_text(db, fixture), "ok") << fixture;
    }
    outcome.result = run_text(db, statement);
    outcome.state = graph_state(db);
    zarn_close(db);
  }
  unsetenv(kSwitch);
  return outcome;
}

// The statement's outcome with the switch on, after checking it equals the
// outcome with the switch off.
ShortcutSwitchOutcome expect_switch_invariant(const char* fixture, const char* statement) {
  const ShortcutSwitchOutcome ordinary = run_with_switch(" Off ", fixture, statement);
  ShortcutSwitchOutcome shortcut = run_with_switch(nullptr, fixture, statement);
  EXPECT_EQ(shortcut.result, ordinary.result) << statement;
  EXPECT_EQ(shortcut.state, ordinary.state) << statement;
  return shortcut;
}

struct SwitchCase {
  const char* fixture;
  const char* statement;
};

TEST(BulkDeleteLiteralWrites, EveryShapeGivesTheOrdinaryRoutesGraph) {
  const SwitchCase cases[] = {
      // label-wide DETACH DELETE: whole and partial labels, repeated labels, unknown label
      {kGraph, "MATCH (n:P) DETACH DELETE n"},
      {kGraph, "MATCH (n:Q:P) DETACH DELETE n"},
      {kGraph, "MATCH (n:Q:Q) DETACH DELETE n"},
      {kGraph, "MATCH (n:R) DETACH DELETE n"},
      {kGraph, "MATCH (n:Missing) DETACH DELETE n"},
      {nullptr, "CREATE (:T:U); MATCH (n:T) DETACH DELETE n"},
      // value-keyed DETACH DELETE: 1 finds 1.0 but not '1', text past the index prefix, booleans, NULL
      {kGraph, "MATCH (n:P) WHERE n.id IN [1, 3.0] DETACH DELETE n"},
      {kGraph, "MATCH (n) WHERE n.id IN [1] DETACH DELETE n"},
      {kGraph, "MATCH (n) WHERE n.id IN ['1', null] DETACH DELETE n"},
      {kGraph, "MATCH (n:P) WHERE n.name IN ['a long name past twelve', 'b'] DETACH DELETE n"},
      {kGraph, "MATCH (n) WHERE n.flag IN [true] DETACH DELETE n"},
      {kGraph, "MATCH (n:P) WHERE n.id IN [] DETACH DELETE n"},
      {kIndexedNames, "MATCH (n:P) WHERE n.name IN ['a', 'a long name past twelve'] DETACH DELETE n"},
      {kGraph, "MATCH (n:Missing) WHERE n.id IN [1] DETACH DELETE n"},
      {kGraph, "MATCH (n) WHERE n.missing IN [1] DETACH DELETE n"},
      // property clear of nodes and relationships
      {kGraph, "MATCH (n) SET n.id = NULL"},
      {kGraph, "MATCH (n) REMOVE n.name"},
      {kGraph, "MATCH ()-[r]->() SET r.w = 1 + null"},
      {kGraph, "MATCH (a)<-[r]-(b) REMOVE r.w"},
      {kGraph, "MATCH (n) SET n.unknown = NULL"},
      // relationship between matched nodes
      {kGraph, "MATCH (a:P {id: 1}), (b:P {id: 2}) CREATE (a)-[:T {w: 1, z: null, s: 'x'}]->(b)"},
      {kGraph, "MATCH (a:P {id: 1}), (b:P {id: 2}) CREATE (a)<-[:T]-(b)"},
      {kGraph, "MATCH (a:P {id: 1}), (b:P {id: 2}) MERGE (a)-[:K]->(b)"},
      {kGraph, "MATCH (a:P {id: 2}) MATCH (b:Q {id: 1}) MERGE (a)-[:K]->(b)"},
      {kGraph, "MATCH (a:P {id: 2}), (b:Missing {id: 1}) CREATE (a)-[:K]->(b)"},
      {"CREATE (:P {id: 1}), (:P {id: 1}), (:P {id: 2})", "MATCH (a:P {id: 1}), (b:P {id: 2}) MERGE (a)-[:K]->(b)"},
      // node MERGE with SET, MATCH then MERGE, CREATE with SET, MATCH then SET, MATCH then CREATE
      {kGraph, "MERGE (n:P {id: 1}) SET n.v = 2"},
      {kGraph, "MERGE (n:P {id: 9}) SET n.v = 2, n.name = 'x' SET n.v = 3"},
      {kGraph, "MERGE (n:Q {id: 1}) SET n.flag = null"},
      {kGraph, "MATCH (a:P {id: 1}) MERGE (m:S {k: 'x'}) SET m.v = 2"},
      {kGraph, "MATCH (a:Q {id: 1}) MERGE (m:P {id: 1.0})"},
      {kGraph, "MATCH (a:P {id: 9}) MERGE (m:S {k: 'x'})"},
      {kGraph, "CREATE (n:P:P {id: 5, w: null}) SET n.v = 1 + 2"},
      {kGraph, "MATCH (n:P {id: 2}) SET n.v = 2.5, n.name = null"},
      {kGraph, "MATCH (n:Q {id: 1}) SET n.flag = false, n.tags = ['a', 'b']"},
      {kGraph, "MATCH (n:Missing {id: 1}) SET n.v = 1"},
      {kIndexedNames, "MATCH (n:P {name: 'a long name past twelve'}) SET n.v = 1"},
      {kGraph, "MATCH (a:Q {id: 1}) CREATE (:S {k: 'new', n: -4})"},
      {"CREATE (:P {id: 9}), (:P {id: 9.0})", "MATCH (a:P {id: 9}) CREATE (:Q)"},
      {kGraph, "MATCH (a:P {id: 9}) CREATE (:Q)"},
      // MERGE chains
      {kGraph, "MERGE (a:P {id: 1}) MERGE (b:P {id: 7}) SET b.v = 1 MERGE (a)-[:K]->(b) MERGE (b)<-[:K]-(a)"},
      {kGraph, "MERGE (a:P {id: 1}) MERGE (b:W {id: 1}) MERGE (b)-[:M]->(a)"},
      {"CREATE (:L {k: 1}), (:L {k: 1.0})", "MERGE (a:L {k: 1}) MERGE (b:M {k: 2}) MERGE (a)-[:T]->(b)"},
      {kGraph, "MERGE (a:P {id: 1}) MERGE (a)-[:K]->(a)"},
      {nullptr, "MERGE (n:L {k: 1}) MERGE (m:L {k: 1.0}) MERGE (o:L {k: '1'})"},
      // failing statements fail both ways and write nothing
      {kGraph, "MERGE (n:P {id: null})"},
      {kGraph, "MERGE (n:P {id: null}) SET n.v = 1"},
      {kGraph, "MATCH (n:P {id: 1}) SET n.v = 1 / 0"},
      {kGraph, "CREATE (n:P {id: 1}) SET n.v = 9223372036854775807 + 1"},
  };
  for (const SwitchCase& c : cases) expect_switch_invariant(c.fixture, c.statement);
}

TEST(BulkDeleteLiteralWrites, WritesTheNodesAndRelationshipsAsked) {
  // One created node per match; the loop-free MERGE links each source once.
  ShortcutSwitchOutcome created = expect_switch_invariant("CREATE (:P {id: 9}), (:P {id: 9.0})", "MATCH (a:P {id: 9}) CREATE (:Q)");
  EXPECT_EQ(std::count(created.state.begin(), created.state.end(), "json:[\"Q\"]"), 2);
  // 1 and 1.0 are one merge key, '1' another.
  ShortcutSwitchOutcome merged = expect_switch_invariant(nullptr, "MERGE (n:L {k: 1}) MERGE (m:L {k: 1.0}) MERGE (o:L {k: '1'})");
  EXPECT_EQ(std::count(merged.state.begin(), merged.state.end(), "json:[\"L\"]"), 2);

  setenv(kSwitch, "on", 1);
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
  ASSERT_EQ(run_text(db, "CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
  for (int i = 0; i < 2; ++i) ASSERT_EQ(run_text(db, "MATCH (a:P {id: 1}), (b:P {id: 2}) MERGE (a)-[:K]->(b)"), "ok");
  EXPECT_EQ(named_cells(db, "MATCH (:P {id: 1})-[r:K]->(:P {id: 2}) RETURN count(r) AS c"),
            (std::vector<std::string>{"column:c", "int:1"}));
  // The stale-facts case: the group {T, U} made by the first statement is
  // seen by the second.
  ASSERT_EQ(run_text(db, "CREATE (:T:U); MATCH (n:T) DETACH DELETE n"), "ok");
  EXPECT_EQ(named_cells(db, "MATCH (n:U) RETURN count(n) AS c"), (std::vector<std::string>{"column:c", "int:0"}));
  // Clearing a key removes it from every node and from the counters.
  ASSERT_EQ(run_text(db, "MATCH (n) SET n.id = NULL"), "ok");
  EXPECT_EQ(named_cells(db, "MATCH (n) WHERE n.id IS NOT NULL RETURN count(n) AS c"),
            (std::vector<std::string>{"column:c", "int:0"}));
  EXPECT_EQ(named_cells(db, "SHOW CURRENT GRAPH SHAPE YIELD property_name WHERE property_name = 'id' "
                            "RETURN property_name"),
            (std::vector<std::string>{"column:property_name"}));
  zarn_close(db);
  unsetenv(kSwitch);
}

// 1024 doomed of 1365 nodes is past three quarters (the graph is rewritten),
// of 1366 it is not (deleted in place); both keep the survivors' ids,
// relationships and counters as the ordinary route does.
TEST(BulkDeleteLiteralWrites, LargeLabelDeletesAroundTheRewriteThreshold) {
  for (const char* fixture :
       {"UNWIND range(1, 1024) AS i CREATE (:D {i: i}); UNWIND range(1, 341) AS i CREATE (:K {i: i}); "
        "MATCH (a:K {i: 1}), (b:D {i: 1}) CREATE (a)-[:R {w: 1}]->(b); "
        "MATCH (a:K {i: 2}), (b:K {i: 3}) CREATE (a)-[:R {w: 2}]->(b)",
        "UNWIND range(1, 1024) AS i CREATE (:D {i: i}); UNWIND range(1, 342) AS i CREATE (:K {i: i}); "
        "MATCH (a:K {i: 2}), (b:K {i: 3}) CREATE (a)-[:R {w: 2}]->(b)"}) {
    const ShortcutSwitchOutcome outcome = expect_switch_invariant(fixture, "MATCH (n:D) DETACH DELETE n");
    EXPECT_EQ(outcome.result, "ok");
    EXPECT_EQ(std::count(outcome.state.begin(), outcome.state.end(), "json:[\"K\"]") +
                  std::count(outcome.state.begin(), outcome.state.end(), "json:[\"D\"]"),
              std::string(fixture).find("341") != std::string::npos ? 341 : 342);
  }
}

// Inside a host transaction the rewrite is undone by the rollback and kept
// by the commit.
TEST(BulkDeleteLiteralWrites, RewriteInsideAHostTransaction) {
  unsetenv(kSwitch);
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
  ASSERT_EQ(run_text(db, "UNWIND range(1, 1100) AS i CREATE (:D {i: i}); CREATE (:K)-[:R]->(:K)"), "ok");
  const std::vector<std::string> before = graph_state(db);
  for (const bool commit : {false, true}) {
    zarn_tx* tx = nullptr;
    ASSERT_EQ(zarn_tx_begin(db, &tx, &err), ZARN_OK) << take(err);
    ASSERT_EQ(zarn_tx_run(tx, "MATCH (n:D) DETACH DELETE n", &err), ZARN_OK) << take(err);
    ASSERT_EQ(zarn_tx_run(tx, "CREATE (:K)", &err), ZARN_OK) << take(err);
    ASSERT_EQ(commit ? zarn_tx_commit(tx, &err) : zarn_tx_rollback(tx, &err), ZARN_OK) << take(err);
    if (!commit) {
      EXPECT_EQ(graph_state(db), before);
    }
  }
  EXPECT_EQ(named_cells(db, "MATCH (n) RETURN labels(n) AS l, count(*) AS c"),
            (std::vector<std::string>{"column:l", "column:c", "json:[\"K\"]", "int:3"}));
  zarn_close(db);
}

// With indexes the shortcuts queue what they delete or write, and the
// triggers dropped for the bulk deletes are back for the writes after them:
// the same queue and search results with the switch off and on.
class IndexedShortcutsTest : public zarn_test::IndexDbTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { setenv(kSwitch, GetParam(), 1); }
  void TearDown() override {
    IndexDbTest::TearDown();
    unsetenv(kSwitch);
  }
};

TEST_P(IndexedShortcutsTest, DeletedAndWrittenNodesReachTheIndexes) {
  run_ok(zarn_test::embedder_index_ddl("one"));
  run_ok("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]");
  run_ok("CREATE (:Doc {title: 'sand'})-[:LINKS {w: 1}]->(:Page {n: 1}), (:Doc {title: 'dune'}), (:Page {n: 2})");
  run_ok("MATCH (d:Doc) WHERE d.title IN ['sand'] DETACH DELETE d");
  EXPECT_EQ(named_cells(db(), "CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node RETURN node.title AS t"),
            (std::vector<std::string>{"column:t"}));
  run_ok("MATCH (d:Doc) DETACH DELETE d");
  run_ok("MATCH (p:Page {n: 2}) SET p.title = 'x'");
  run_ok("CREATE (d:Doc {title: 'sand dune'}) SET d.n = 3");
  EXPECT_EQ(named_cells(db(), "CALL db.index.fulltext.queryNodes('docs', 'dune') YIELD node RETURN node.title AS t"),
            (std::vector<std::string>{"column:t", "text:sand dune"}));
  EXPECT_EQ(vector_dirty("one"), "NODE:1,NODE:2,NODE:3,NODE:4,NODE:5");
}

INSTANTIATE_TEST_SUITE_P(SwitchOffAndOn, IndexedShortcutsTest, ::testing::Values("off", "on"));

}  // namespace bulk_delete_literal_writes_test
