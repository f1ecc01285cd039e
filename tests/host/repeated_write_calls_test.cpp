// One write text called again and again with new parameter values keeps
// its statements and dictionary ids between calls; what it stores must stay
// what the staged script stores, also when another handle commits labels,
// keys, label groups or indexes between the calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace repeated_write_calls_test {

using zarn_test::take;

constexpr const char* kCreatePerson = "CREATE (:Person {id: $id, name: $name})";
constexpr const char* kLinkPersons =
    "MATCH (a:Person {id: $a}), (b:Person {id: $b}) CREATE (a)-[:KNOWS {since: $s}]->(b)";
constexpr const char* kSetScore = "MATCH (p:Person {id: $id}) SET p.score = $v";

// A call: the text and its parameters as JSON values.
struct WriteCall {
  const char* cypher;
  std::vector<std::pair<const char*, const char*>> params;
};

// "ok" or the error of one call, in the transaction when there is one.
std::string run_call(zarn_db* db, zarn_tx* tx, const WriteCall& call) {
  zarn_query_params* params = zarn_query_params_new();
  char* err = nullptr;
  for (const auto& [name, json] : call.params) {
    const std::string value(json);
    EXPECT_EQ(zarn_query_params_set_json(params, name, std::string(name).size(), value.data(), value.size(), &err),
              ZARN_OK)
        << take(err);
  }
  const zarn_exec_options options{0, 0, params};
  const int32_t status = tx != nullptr ? zarn_tx_run_with_options(tx, call.cypher, &options, &err)
                                       : zarn_run_with_options(db, call.cypher, &options, &err);
  zarn_query_params_free(params);
  return status == ZARN_OK ? "ok" : take(err);
}

// The stored graph and its graph-shape rows.
std::vector<std::string> stored_state(zarn_db* db) {
  std::vector<std::string> out =
      zarn_test::query_cells(db, "MATCH (n) RETURN id(n), labels(n), properties(n) ORDER BY id(n)");
  for (const char* read : {"MATCH (a)-[r]->(b) RETURN id(r), type(r), id(a), id(b), properties(r) ORDER BY id(r)",
                           "SHOW CURRENT GRAPH SHAPE"}) {
    const std::vector<std::string> cells = zarn_test::query_cells(db, read);
    out.insert(out.end(), cells.begin(), cells.end());
  }
  return out;
}

// The three texts called with values of every kind a property takes,
// including a kind change, a removal and lookups that find nothing, inside
// one host transaction.
TEST(RepeatedWriteCallsTest, CallsInATransactionStoreWhatTheStagedScriptStores) {
  const std::vector<WriteCall> calls = {
      {kCreatePerson, {{"id", "1"}, {"name", "\"a\""}}},
      {kCreatePerson, {{"id", "2"}, {"name", "\"b\""}}},
      {kCreatePerson, {{"id", "3.5"}, {"name", "null"}}},
      {kCreatePerson, {{"id", "\"4\""}, {"name", "\"d\""}}},
      {kLinkPersons, {{"a", "1"}, {"b", "2"}, {"s", "2000"}}},
      {kLinkPersons, {{"a", "2"}, {"b", "1"}, {"s", "2001.5"}}},
      {kLinkPersons, {{"a", "1"}, {"b", "9"}, {"s", "2002"}}},
      {kLinkPersons, {{"a", "3.5"}, {"b", "\"4\""}, {"s", "null"}}},
      {kLinkPersons, {{"a", "2"}, {"b", "2"}, {"s", "\"x\""}}},
      {kSetScore, {{"id", "1"}, {"v", "0.5"}}},
      {kSetScore, {{"id", "1"}, {"v", "7"}}},
      {kSetScore, {{"id", "1"}, {"v", "\"high\""}}},
      {kSetScore, {{"id", "2"}, {"v", "1.25"}}},
      {kSetScore, {{"id", "2"}, {"v", "null"}}},
      {kSetScore, {{"id", "9"}, {"v", "1.0"}}},
      {kSetScore, {{"id", "\"4\""}, {"v", "[1, 2]"}}},
  };
  std::vector<std::string> stored[2];
  for (const char* route : {"1", "0"}) {
    zarn_test::SwitchScope scope(route);
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
    zarn_tx* tx = nullptr;
    ASSERT_EQ(zarn_tx_begin(db, &tx, &err), ZARN_OK) << take(err);
    for (const WriteCall& call : calls) EXPECT_EQ(run_call(db, tx, call), "ok") << call.cypher << ", route " << route;
    ASSERT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << take(err);
    stored[route[0] == '1' ? 0 : 1] = stored_state(db);
    zarn_close(db);
  }
  EXPECT_EQ(stored[0], stored[1]);
  EXPECT_NE(stored[0], std::vector<std::string>{});
}

// Each step runs on one of two handles of a file, the repeated texts always
// on the first: what the second committed (a label group holding Person, a
// new key, an index) must be seen by the first's next call.
TEST(RepeatedWriteCallsTest, CallsSeeWhatAnotherHandleCommittedBetweenThem) {
  struct Step {
    bool repeated;  // on the first handle
    WriteCall call;
  };
  const std::vector<Step> steps = {
      {true, {kCreatePerson, {{"id", "1"}, {"name", "\"a\""}}}},
      {true, {kSetScore, {{"id", "1"}, {"v", "0.5"}}}},
      {false, {"CREATE (:Person:Extra {id: 2, name: 'b'})", {}}},
      {true, {kSetScore, {{"id", "2"}, {"v", "1.5"}}}},
      {true, {kLinkPersons, {{"a", "1"}, {"b", "2"}, {"s", "2000"}}}},
      {false, {"CREATE (:Extra:Person:Third {id: 3, rank: 1})", {}}},
      {true, {"CREATE (:Third:Extra:Person {id: $id, name: $name})", {{"id", "4"}, {"name", "\"d\""}}}},
      {true, {kSetScore, {{"id", "3"}, {"v", "2.5"}}}},
      {false, {"CREATE INDEX FOR (p:Person) ON (p.name)", {}}},
      {true, {"MATCH (p:Person {name: $name}) SET p.rank = $v", {{"name", "\"d\""}, {"v", "2"}}}},
      {true, {kLinkPersons, {{"a", "4"}, {"b", "3"}, {"s", "2001"}}}},
      {false, {"MATCH (p:Person {id: 1}) SET p.id = 5", {}}},
      {true, {kSetScore, {{"id", "1"}, {"v", "9.5"}}}},
      {true, {kSetScore, {{"id", "5"}, {"v", "3.5"}}}},
  };
  std::vector<std::string> stored[2];
  for (const char* route : {"1", "0"}) {
    zarn_test::SwitchScope scope(route);
    zarn_test::ScratchDir dir;
    const std::string path = dir.file("graph.db");
    zarn_db* first = nullptr;
    zarn_db* second = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(path.c_str(), &first, &err), ZARN_OK) << take(err);
    ASSERT_EQ(zarn_open(path.c_str(), &second, &err), ZARN_OK) << take(err);
    for (const Step& step : steps) {
      EXPECT_EQ(run_call(step.repeated ? first : second, nullptr, step.call), "ok") << step.call.cypher;
    }
    stored[route[0] == '1' ? 0 : 1] = stored_state(first);
    EXPECT_EQ(zarn_test::query_cells(first, "MATCH (p:Person) RETURN p.id, p.score, p.rank ORDER BY p.id"),
              (std::vector<std::string>{"int:2", "float:1.500000", "null", "int:3", "float:2.500000", "int:1", "int:4", "null",
                                        "int:2", "int:5", "float:3.500000", "null"}))
        << "route " << route;
    EXPECT_EQ(zarn_test::query_cells(first, "MATCH (a)-[k:KNOWS]->(b) RETURN a.id, b.id, k.since ORDER BY k.since"),
              (std::vector<std::string>{"int:5", "int:2", "int:2000", "int:4", "int:3", "int:2001"}))
        << "route " << route;
    zarn_close(first);
    zarn_close(second);
  }
  EXPECT_EQ(stored[0], stored[1]);
}

}  // namespace repeated_write_calls_test
