// The literal small writes find their nodes by label and key and replace a
// value in place when its storage class and tag stay: on both small-write
// routes they store the same graph and counters as a graph built with the
// final values, and a lookup sees the label sets made earlier in the same
// transaction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace small_write_lookups_test {

using zarn_test::BulkSwitchOutcome;
using zarn_test::SwitchCase;

// Pairs a write with the graph it must end in. The expected counters are not spelled out as
// numbers; they come from creating final_graph from nothing, so in-place updates are measured
// against plain creation.
struct LookupWriteCase {
  SwitchCase write;
  const char* final_graph;  // the graph the write leaves, created directly
};

// Id 1 is on two nodes, one :P:Q and one :Q. A lookup by P and id 1 therefore binds one node,
// while Q and id 1 binds two.
constexpr const char* kLookupSetup =
    "CREATE (:P:Q {id: 1, b: true, l: [1, 2], s: 'a', f: 0.5, n: 1}), (:P {id: 2, b: false}), (:Q {id: 1})";

TEST(SmallWriteLookups, ReplacementsKeepTheCountersOfTheFinalGraph) {
  // Each final graph restates the whole setup with only the written values changed. With "missing
  // key on the other label", q binds both Q nodes of id 1: one has f replaced (0.5 to 1.5), the
  // other gains it. In "merges and a relationship", a binds the same two nodes but b is created
  // once, which gives two relationships into one new node.
  const std::vector<LookupWriteCase> cases = {
      {{"boolean to the other boolean", kLookupSetup, "MATCH (p:P {id: 1}) SET p.b = false", nullptr},
       "CREATE (:P:Q {id: 1, b: false, l: [1, 2], s: 'a', f: 0.5, n: 1}), (:P {id: 2, b: false}), (:Q {id: 1})"},
      {{"list to a list of text", kLookupSetup, "MATCH (p:P {id: 1}) SET p.l = ['x']", nullptr},
       "CREATE (:P:Q {id: 1, b: true, l: ['x'], s: 'a', f: 0.5, n: 1}), (:P {id: 2, b: false}), (:Q {id: 1})"},
      {{"list to boolean", kLookupSetup, "MATCH (p:P {id: 1}) SET p.l = true", nullptr},
       "CREATE (:P:Q {id: 1, b: true, l: true, s: 'a', f: 0.5, n: 1}), (:P {id: 2, b: false}), (:Q {id: 1})"},
      {{"text to empty text", kLookupSetup, "MATCH (p:P {id: 1}) SET p.s = ''", nullptr},
       "CREATE (:P:Q {id: 1, b: true, l: [1, 2], s: '', f: 0.5, n: 1}), (:P {id: 2, b: false}), (:Q {id: 1})"},
      {{"integer to float", kLookupSetup, "MATCH (p:P {id: 1}) SET p.n = 1.0", nullptr},
       "CREATE (:P:Q {id: 1, b: true, l: [1, 2], s: 'a', f: 0.5, n: 1.0}), (:P {id: 2, b: false}), (:Q {id: 1})"},
      {{"float to float, then removed", kLookupSetup, "MATCH (p:P {id: 1}) SET p.f = 2.5, p.f = null", nullptr},
       "CREATE (:P:Q {id: 1, b: true, l: [1, 2], s: 'a', n: 1}), (:P {id: 2, b: false}), (:Q {id: 1})"},
      {{"missing key on the other label", kLookupSetup, "MATCH (q:Q {id: 1}) SET q.f = 1.5", nullptr},
       "CREATE (:P:Q {id: 1, b: true, l: [1, 2], s: 'a', f: 1.5, n: 1}), (:P {id: 2, b: false}), "
       "(:Q {id: 1, f: 1.5})"},
      {{"key found as a float", kLookupSetup, "MATCH (p:P {id: 2.0}) SET p.b = true", nullptr},
       "CREATE (:P:Q {id: 1, b: true, l: [1, 2], s: 'a', f: 0.5, n: 1}), (:P {id: 2, b: true}), (:Q {id: 1})"},
      {{"merge found, then set", kLookupSetup, "MERGE (p:P {id: 2}) SET p.b = true", nullptr},
       "CREATE (:P:Q {id: 1, b: true, l: [1, 2], s: 'a', f: 0.5, n: 1}), (:P {id: 2, b: true}), (:Q {id: 1})"},
      {{"merges and a relationship", kLookupSetup, "MERGE (a:Q {id: 1}) MERGE (b:P {id: 3}) MERGE (a)-[:T]->(b)",
        nullptr},
       "CREATE (a:P:Q {id: 1, b: true, l: [1, 2], s: 'a', f: 0.5, n: 1}), (:P {id: 2, b: false}), (c:Q {id: 1}), "
       "(b:P {id: 3}), (a)-[:T]->(b), (c)-[:T]->(b)"},
      {{"no node of the label", kLookupSetup, "MATCH (p:R {id: 1}) SET p.b = 1", nullptr}, kLookupSetup},
  };
  for (const LookupWriteCase& c : cases) {
    // The routes are compared with each other first, so below it is enough to hold route "1"
    // against the directly created graph.
    zarn_test::expect_routes_agree(c.write);
    SCOPED_TRACE(c.write.name);
    const BulkSwitchOutcome written = zarn_test::run_case("1", c.write.setup, c.write.statement, c.write.rows_json);
    // RETURN 1 writes nothing, so this outcome describes the setup graph alone.
    const BulkSwitchOutcome direct = zarn_test::run_case("1", c.final_graph, "RETURN 1", nullptr);
    // Needed besides the shape: where the final graph equals the setup, as with label R, a write
    // that failed could leave the same counters.
    EXPECT_EQ(written.status, "ok");
    EXPECT_EQ(written.shape, direct.shape);
    EXPECT_EQ(written.edges.size(), direct.edges.size());
  }
}

// A label set first made inside the host's transaction holds nodes the
// next small write must find; after a rollback it is gone again.
TEST(SmallWriteLookups, LabelSetsOfTheOpenTransactionAreSeen) {
  // Runs a statement outside any host transaction; it is called only before the first begin and
  // after the rollback.
  const auto run_ok = [](zarn_db* db, const char* cypher) { EXPECT_EQ(zarn_test::run_text(db, cypher), "ok") << cypher; };
  for (const char* route : {"on", "off"}) {
    SCOPED_TRACE(route);
    // Declared ahead of the open, so every call on this database, from open to close, runs on one
    // route.
    zarn_test::SwitchScope scope(route);
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
    // Commits a label set holding only A, so B is first seen inside the transaction below.
    run_ok(db, "CREATE (:A {id: 1})");
    zarn_tx* tx = nullptr;
    ASSERT_EQ(zarn_tx_begin(db, &tx, &err), ZARN_OK) << zarn_test::take(err);
    // Node 2 is written through A (1.5) and then through B (2.5). If the lookup missed the new
    // label set, 1.5 would remain. The last statement reaches a node committed before the
    // transaction began.
    for (const char* cypher : {"CREATE (:A:B {id: 2})", "MATCH (a:A {id: 2}) SET a.v = 1.5",
                               "MATCH (a:B {id: 2}) SET a.v = 2.5", "MATCH (a:A {id: 1}) SET a.v = 0.5"}) {
      EXPECT_EQ(zarn_tx_run(tx, cypher, &err), ZARN_OK) << cypher << ": " << zarn_test::take(err);
    }
    EXPECT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << zarn_test::take(err);
    EXPECT_EQ(zarn_test::query_cells(db, "MATCH (a:A) RETURN a.id AS id, a.v AS v ORDER BY id"),
              (std::vector<std::string>{"int:1", "float:0.500000", "int:2", "float:2.500000"}));
    // A label set undone with its transaction, its id then given to another.
    ASSERT_EQ(zarn_tx_begin(db, &tx, &err), ZARN_OK) << zarn_test::take(err);
    EXPECT_EQ(zarn_tx_run(tx, "CREATE (:A:C {id: 4})", &err), ZARN_OK) << zarn_test::take(err);
    EXPECT_EQ(zarn_tx_rollback(tx, &err), ZARN_OK) << zarn_test::take(err);
    run_ok(db, "CREATE (:C {id: 5})");
    // Must succeed but match nothing, since node 5 carries only C. A remembered set of A and C
    // from the rollback could wrongly lead here and store 9.5.
    run_ok(db, "MATCH (a:A {id: 5}) SET a.v = 9.5");
    run_ok(db, "MATCH (c:C {id: 5}) SET c.w = 1.5");
    // Three cells per row: node 4 is gone with its transaction, and node 5 has a null v and w at
    // 1.5, so only the C lookup found it.
    EXPECT_EQ(zarn_test::query_cells(db, "MATCH (n) RETURN n.id AS id, n.v AS v, n.w AS w ORDER BY id"),
              (std::vector<std::string>{"int:1", "float:0.500000", "null", "int:2", "float:2.500000", "null", "int:5",
                                        "null", "float:1.500000"}));
    zarn_close(db);
  }
}

}  // namespace small_write_lookups_test
