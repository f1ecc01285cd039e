// What a call may skip must never change what it answers: a read whose plan
// is kept still sees what another handle commits (rows, labels, indexes); a
// lone node CREATE writes exactly what the staged script writes; temporary
// tables a rolled-back statement brought back are still cleared away.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "env_scope.h"
#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace per_call_floor_test {

using zarn_test::take;

// The cells of a read with $id bound, through exec_one as hosts call it.
std::vector<std::string> cells_with_id(zarn_db* db, const char* cypher, std::int64_t id) {
  zarn_query_params* params = zarn_query_params_new();
  zarn_query_params_set_i64(params, "id", 2, id, nullptr);
  const zarn_exec_options options{0, 0, params};
  zarn_table* table = nullptr;
  char* err = nullptr;
  std::vector<std::string> out;
  if (zarn_exec_one_with_options(db, cypher, &options, &table, &err) == ZARN_OK) {
    out = zarn_test::table_cells(table);
    zarn_table_close(table);
  } else {
    out = {"error: " + take(err)};
  }
  zarn_query_params_free(params);
  return out;
}

// Each step commits on the writer, then the reader's kept read answers.
TEST(PerCallFloorTest, AKeptReadSeesWhatAnotherHandleCommits) {
  constexpr const char* kRead = "MATCH (p:Person {id: $id}) RETURN p.name AS name";
  const struct {
    const char* write;
    std::vector<std::string> seen;
  } steps[] = {
      {"CREATE (:Other {id: 1})", {}},
      {"CREATE (:Person {id: 1, name: 'a'})", {"text:a"}},
      {"CREATE INDEX FOR (p:Person) ON (p.id)", {"text:a"}},
      {"MATCH (p:Person {id: 1}) SET p.name = 'b'", {"text:b"}},
      {"MATCH (p:Person {id: 1}) SET p.id = 2", {}},
      {"CREATE (:Person {id: 1, name: 'c'})", {"text:c"}},
      {"MATCH (p:Person) DETACH DELETE p", {}},
  };
  for (const char* fast_path : {"1", "0"}) {
    zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, fast_path);
    zarn_test::ScratchDir dir;
    const std::string path = dir.file("graph.db");
    zarn_db* reader = nullptr;
    zarn_db* writer = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(path.c_str(), &reader, &err), ZARN_OK) << take(err);
    ASSERT_EQ(zarn_open(path.c_str(), &writer, &err), ZARN_OK) << take(err);
    // Seen twice with nothing changed: the plan is kept from here on.
    EXPECT_EQ(cells_with_id(reader, kRead, 1), std::vector<std::string>{});
    EXPECT_EQ(cells_with_id(reader, kRead, 1), std::vector<std::string>{});
    for (const auto& step : steps) {
      ASSERT_EQ(zarn_test::run_text(writer, step.write), "ok") << step.write;
      for (int call = 0; call < 3; ++call)
        EXPECT_EQ(cells_with_id(reader, kRead, 1), step.seen) << "fast path " << fast_path << ", after " << step.write;
    }
    zarn_close(reader);
    zarn_close(writer);
  }
}

// A read whose planning fails leaves no transaction behind: the handle
// writes and reads on.
TEST(PerCallFloorTest, AKeptReadThatFailsToPlanLeavesNoTransactionOpen) {
  zarn_test::ScratchDir dir;
  const std::string path = dir.file("graph.db");
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_test::run_text(db, "CREATE (:Person {id: 1, name: 'a'})"), "ok");
  const std::vector<std::string> missing =
      cells_with_id(db, "MATCH (p:Person {id: $id}) RETURN p.name AS name, $nope AS x", 1);
  ASSERT_EQ(missing.size(), 1U);
  EXPECT_EQ(missing.front().rfind("error: ", 0), 0U);
  EXPECT_EQ(zarn_test::run_text(db, "CREATE (:Person {id: 2, name: 'b'})"), "ok");
  EXPECT_EQ(cells_with_id(db, "MATCH (p:Person {id: $id}) RETURN p.name AS name", 2),
            std::vector<std::string>{"text:b"});
  zarn_tx* tx = nullptr;
  EXPECT_EQ(zarn_tx_begin(db, &tx, &err), ZARN_OK) << take(err);
  EXPECT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << take(err);
  zarn_tx_close(tx);
  zarn_close(db);
}

// A lone node CREATE writes the same nodes, properties and graph-shape rows
// on the small-write route as the staged script, and fails alike.
TEST(PerCallFloorTest, ALoneNodeCreateWritesWhatTheStagedScriptWrites) {
  const zarn_test::SwitchCase cases[] = {
      {"labels and properties", "", "CREATE (:P {a: 1, b: 'x', c: [1, 2], d: null, e: 2.5, f: true})", nullptr},
      {"no label", "", "CREATE ({a: -7})", nullptr},
      {"bare node", "", "CREATE ()", nullptr},
      {"named node", "CREATE (:P {a: 1})", "CREATE (n:P:Q {a: 2})", nullptr},
      {"labels of an existing group in another order", "CREATE (:A:B {k: 1})", "CREATE (:B:A {k: 2})", nullptr},
      {"repeated label", "", "CREATE (:A:A {k: 1})", nullptr},
      {"map property", "CREATE (:P {a: 1})", "CREATE (:P {m: {x: 1}})", nullptr},
      {"list with null", "", "CREATE (:P {l: [1, null]})", nullptr},
  };
  for (const zarn_test::SwitchCase& c : cases) zarn_test::expect_routes_agree(c);
}

// Inside a host transaction a failing statement is rolled back to its
// savepoint, which brings back the temporary tables its start had dropped;
// the next statements still start from none, on both write routes.
TEST(PerCallFloorTest, TemporaryTablesBroughtBackByARollbackAreClearedAgain) {
  for (const char* route : {"on", "off"}) {
    zarn_test::SwitchScope scope(route);
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
    ASSERT_EQ(zarn_test::run_text(db, "UNWIND range(1, 3) AS i CREATE (:T {i: i})"), "ok");
    zarn_tx* tx = nullptr;
    ASSERT_EQ(zarn_tx_begin(db, &tx, &err), ZARN_OK) << take(err);
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(zarn_tx_run(tx, "MATCH (a:T), (b:T) WHERE a.i < b.i CREATE (a)-[:R]->(b)", &err), ZARN_OK)
          << take(err);
      EXPECT_NE(zarn_tx_run(tx, "MATCH (a:T) SET a.v = 1 / (a.i - a.i)", &err), ZARN_OK);
      zarn_string_free(err);
      err = nullptr;
    }
    EXPECT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << take(err);
    zarn_tx_close(tx);
    EXPECT_EQ(zarn_test::query_cells(db, "MATCH (:T)-[r:R]->(:T) RETURN count(r) AS n"),
              std::vector<std::string>{"int:9"})
        << route;
    EXPECT_EQ(zarn_test::query_cells(db, "MATCH (a:T) WHERE a.v IS NOT NULL RETURN count(a) AS n"),
              std::vector<std::string>{"int:0"})
        << route;
    zarn_close(db);
  }
}

}  // namespace per_call_floor_test
