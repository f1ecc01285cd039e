// Property replacement and the per-statement seams around it: a SET keeps the
// graph-shape counters as a graph built with the final values has them, on
// both small-write routes; inside a host transaction a failed statement or a
// rolled-back savepoint leaves the handle's dictionary ids as SQLite holds
// them, so later statements name the right keys and labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace property_replacement_seams_test {

using zarn_test::BulkSwitchOutcome;
using zarn_test::SwitchCase;

struct ReplacementCase {
  SwitchCase write;
  const char* final_graph;  // the graph the write leaves, created directly
};

constexpr const char* kReplacementSetup = "CREATE (:P:Q {id: 1, v: 1, f: 0.5}), (:P {id: 2, v: 'a'}), (:R {id: 3})";

TEST(PropertyReplacementSeams, SetKeepsTheShapeCountersOfTheFinalGraph) {
  const std::vector<ReplacementCase> cases = {
      {{"same storage class", kReplacementSetup, "MATCH (p:P {id: 1}) SET p.v = 2", nullptr},
       "CREATE (:P:Q {id: 1, v: 2, f: 0.5}), (:P {id: 2, v: 'a'}), (:R {id: 3})"},
      {{"integer to text", kReplacementSetup, "MATCH (p:P {id: 1}) SET p.v = 'b'", nullptr},
       "CREATE (:P:Q {id: 1, v: 'b', f: 0.5}), (:P {id: 2, v: 'a'}), (:R {id: 3})"},
      {{"float to boolean", kReplacementSetup, "MATCH (p:P {id: 1}) SET p.f = true", nullptr},
       "CREATE (:P:Q {id: 1, v: 1, f: true}), (:P {id: 2, v: 'a'}), (:R {id: 3})"},
      {{"set to null", kReplacementSetup, "MATCH (p:P {id: 1}) SET p.v = null", nullptr},
       "CREATE (:P:Q {id: 1, f: 0.5}), (:P {id: 2, v: 'a'}), (:R {id: 3})"},
      {{"new key", kReplacementSetup, "MATCH (p:R {id: 3}) SET p.w = 1.5", nullptr},
       "CREATE (:P:Q {id: 1, v: 1, f: 0.5}), (:P {id: 2, v: 'a'}), (:R {id: 3, w: 1.5})"},
      {{"one key twice", kReplacementSetup, "MATCH (p:P {id: 2}) SET p.v = 'x', p.v = 3", nullptr},
       "CREATE (:P:Q {id: 1, v: 1, f: 0.5}), (:P {id: 2, v: 3}), (:R {id: 3})"},
      {{"same value", kReplacementSetup, "MATCH (p:P {id: 2}) SET p.v = 'a'", nullptr}, kReplacementSetup},
      {{"row driven", kReplacementSetup, "UNWIND $rows AS r MATCH (p:P {id: r.id}) SET p.v = r.v",
        R"([{"id": 1, "v": 7}, {"id": 2, "v": 8}])"},
       "CREATE (:P:Q {id: 1, v: 7, f: 0.5}), (:P {id: 2, v: 8}), (:R {id: 3})"},
  };
  for (const ReplacementCase& c : cases) {
    zarn_test::expect_routes_agree(c.write);
    SCOPED_TRACE(c.write.name);
    const BulkSwitchOutcome written =
        zarn_test::run_case("1", c.write.setup, c.write.statement, c.write.rows_json);
    const BulkSwitchOutcome direct = zarn_test::run_case("1", c.final_graph, "RETURN 1", nullptr);
    EXPECT_EQ(written.status, "ok");
    EXPECT_EQ(written.shape, direct.shape);
  }
}

// Every node's labels and properties, in a fixed order.
std::vector<std::string> seam_graph(zarn_db* db) {
  return zarn_test::query_cells(db, "MATCH (n) RETURN labels(n) AS l, properties(n) AS p ORDER BY n.order");
}

void run_in(zarn_tx* tx, const char* cypher) {
  char* err = nullptr;
  EXPECT_EQ(zarn_tx_run(tx, cypher, &err), ZARN_OK) << cypher << ": " << zarn_test::take(err);
}

void fail_in(zarn_tx* tx, const char* cypher) {
  char* err = nullptr;
  EXPECT_NE(zarn_tx_run(tx, cypher, &err), ZARN_OK) << cypher;
  EXPECT_FALSE(zarn_test::take(err).empty()) << cypher;
}

// SQLite hands rolled-back dictionary ids out again: a handle that kept the
// ids of undone statements would store later keys and labels under the
// names of the undone ones.
TEST(PropertyReplacementSeams, UndoneStatementsLeaveNoDictionaryIdsBehind) {
  for (const char* route : {"1", "0"}) {
    SCOPED_TRACE(route);
    zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, "CREATE (:Seen {order: 0, k0: 1})");
    zarn_tx* tx = nullptr;
    ASSERT_EQ(zarn_tx_begin(db.db(), &tx, nullptr), ZARN_OK);
    run_in(tx, "MATCH (n:Seen) SET n.k0 = 2");
    // Fails after its own keys and label were stored, then one that adds none.
    fail_in(tx, "UNWIND [1, [1]] AS x CREATE (:Lost {order: 9, lost_key: x}) RETURN toInteger(x) AS y");
    fail_in(tx, "UNWIND [1, [1]] AS x MATCH (n:Seen) SET n.k0 = x RETURN toInteger(x) AS y");
    run_in(tx, "CREATE (:Kept {order: 1, kept_key: 2})");
    zarn_sp* sp = nullptr;
    ASSERT_EQ(zarn_tx_savepoint_named(tx, "a", &sp, nullptr), ZARN_OK);
    run_in(tx, "CREATE (:Gone {order: 8, gone_key: 1})");
    char* err = nullptr;
    ASSERT_EQ(zarn_tx_rollback_to(tx, "a", &err), ZARN_OK) << zarn_test::take(err);
    zarn_sp_close(sp);
    run_in(tx, "CREATE (:Back {order: 2, back_key: 4})");
    run_in(tx, "CREATE (:Lost {order: 3, lost_key: 3})");
    run_in(tx, "MATCH (n:Back) SET n.gone_key = 5");
    ASSERT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << zarn_test::take(err);
    zarn_tx_close(tx);
    EXPECT_EQ(seam_graph(db.db()), (std::vector<std::string>{
                                       R"(json:["Seen"])", R"(json:{"k0":2,"order":0})",
                                       R"(json:["Kept"])", R"(json:{"kept_key":2,"order":1})",
                                       R"(json:["Back"])", R"(json:{"back_key":4,"gone_key":5,"order":2})",
                                       R"(json:["Lost"])", R"(json:{"lost_key":3,"order":3})",
                                   }));
  }
}

}  // namespace property_replacement_seams_test
