// Row-driven relationship writes between matched nodes (UNWIND + MATCH +
// CREATE or MERGE of one relationship) with the small-write switch on and
// off: the same outcome, the same stored graph and the same graph-shape
// counters either way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"

namespace bulk_edge_writes_test {

using zarn_test::BulkSwitchOutcome;
using zarn_test::run_case;
using zarn_test::SwitchCase;

// Node ids 1 to 6: two P nodes share id 2, a P:Q, a Q holding 1 as the first
// P does, an unlabelled node.
constexpr const char* kNodes =
    "CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (:P:Q {id: 3}), (:Q {id: 1}), ({id: 4})";

const SwitchCase kSwitchCases[] = {
    // CREATE
    {"create by keys over two MATCH clauses: two sources, no source, 1.0 and '1', a loop", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MATCH (b:P {id: r.b}) CREATE (a)-[:T {since: r.s}]->(b)",
     R"([{"a": 1, "b": 3, "s": 2020}, {"a": 2, "b": 1, "s": null}, {"a": 9, "b": 1, "s": 1},
         {"a": 1.0, "b": "1", "s": "x"}, {"a": 3, "b": 3, "s": [1, 2]}, {"a": 1, "b": 2, "s": 2.5}])"},
    {"create pointing left from one MATCH of two patterns, then SET", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b {id: r.b}) CREATE (a)<-[e:T]-(b) SET e.w = r.w, e.c = 'k' + r.a",
     R"([{"a": 1, "b": 4, "w": true}, {"a": 3, "b": 1, "w": null}, {"a": 2, "b": 2}])"},
    {"create by ids: rows whose ids name no node create nothing", kNodes,
     "UNWIND $rows AS r MATCH (a) WHERE id(a) = r.s MATCH (b) WHERE id(b) = r.t CREATE (a)-[:T]->(b)",
     R"([{"s": 1, "t": 2}, {"s": 2, "t": 99}, {"s": "1", "t": 2}, {"s": null, "t": 1}, {"s": 4, "t": 1.0},
         {"s": 6, "t": 6}, {"s": 1, "t": 2}])"},
    {"create by ids, the target matched first", kNodes,
     "UNWIND $rows AS r MATCH (b) WHERE id(b) = r.t MATCH (a) WHERE id(a) = r.s CREATE (a)-[:T]->(b)",
     R"([{"s": 4, "t": 1}, {"s": 1, "t": 3}, {"s": 1, "t": 2}, {"s": 4, "t": 1}, {"s": 2, "t": 2}])"},
    {"create by ids bound in one WHERE", kNodes,
     "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.s AND r.t = id(b) CREATE (b)-[:U {n: r.n}]->(a)",
     R"([{"s": 1, "t": 5, "n": 1}, {"s": 4, "t": 6, "n": "x"}])"},
    {"create from an id and a key with a constant filter", kNodes,
     "UNWIND $rows AS r MATCH (a), (b:P {id: r.k, kind: 'x'}) WHERE id(a) = r.s CREATE (a)-[:T]->(b)",
     R"([{"s": 5, "k": 1}])"},
    {"create next to existing relationships of the type", "CREATE (a:P {id: 1})-[:T {since: 1}]->(b:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T {since: r.s}]->(b)",
     R"([{"a": 1, "b": 2, "s": 2}, {"a": 2, "b": 1, "s": 3}])"},
    {"create with a label nobody has", kNodes,
     "UNWIND $rows AS r MATCH (a:Missing {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 1}])"},
    {"create from a literal list after a renaming WITH", kNodes,
     "UNWIND [{a: 1, b: 2}, {a: 3, b: 1}] AS r WITH r.a AS x, r.b AS y MATCH (a:P {id: x}), (b:P {id: y}) "
     "CREATE (a)-[:T {x: x, y: y + 1}]->(b)",
     nullptr},
    {"create from an empty list", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T]->(b)", "[]"},
    {"the same create twice in one text", kNodes,
     "UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T {s: 1}]->(b); "
     "UNWIND [{a: 2, b: 3}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T {s: 2}]->(b)",
     nullptr},
    {"create followed by RETURN takes the ordinary route", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[e:T]->(b) RETURN count(e)",
     R"([{"a": 1, "b": 2}])"},
    // MERGE
    {"merge: repeated pairs once, an existing pair untouched, the opposite direction created",
     "CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (:P:Q {id: 3}); "
     "MATCH (a:P {id: 1}), (b:Q {id: 3}) CREATE (a)-[:T]->(b)",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 2}, {"a": 1, "b": 3}, {"a": 3, "b": 1}, {"a": 1, "b": 2}, {"a": 2, "b": 1},
         {"a": 1, "b": 2}, {"a": 9, "b": 1}])"},
    {"merge by ids pointing left", kNodes,
     "UNWIND $rows AS r MATCH (a) WHERE id(a) = r.s MATCH (b) WHERE id(b) = r.t MERGE (a)<-[:T]-(b)",
     R"([{"s": 1, "t": 2}, {"s": 1, "t": 2}, {"s": 2, "t": 1}, {"s": 1, "t": 99}, {"s": 1.0, "t": 2},
         {"s": 6, "t": 6}])"},
    {"merge by ids out of row order, pointing left", kNodes,
     "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.s AND id(b) = r.t MERGE (b)-[:T]->(a)",
     R"([{"s": 6, "t": 6}, {"s": 4, "t": 1}, {"s": 1, "t": 3}, {"s": 4, "t": 1}])"},
    {"merge by keys finding two nodes, pointing left", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)<-[:T]-(b)",
     R"([{"a": 2, "b": 2}, {"a": 1, "b": 2}, {"a": 2, "b": 1}])"},
    {"merge where nothing is new", "CREATE (a:P {id: 1})-[:T]->(b:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 2}, {"a": 1, "b": 2}])"},
    {"merge with a label nobody has", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:Missing {id: r.b}) MERGE (a)-[:T]->(b)", R"([{"a": 1, "b": 1}])"},
    {"the same merge twice in one text", kNodes,
     "UNWIND [{a: 1, b: 3}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T]->(b); "
     "UNWIND [{a: 3, b: 1}, {a: 1, b: 3}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
     nullptr},
    {"merge on values: 1 and 1.0 one value, '1' another, an existing relationship holding one",
     "CREATE (:P {id: 1})-[:T {w: 2, x: 'old'}]->(:P {id: 3}), (:P:Q {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w, c: 'k'}]->(b)",
     R"([{"a": 1, "b": 3, "w": 1}, {"a": 1, "b": 3, "w": 2}, {"a": 1, "b": 3, "w": 1.0}, {"a": 1, "b": 3, "w": "1"},
         {"a": 1, "b": 2, "w": [1, 2]}, {"a": 1, "b": 2, "w": [1, 2]}, {"a": 3, "b": 1, "w": 1}])"},
    {"merge on list and zero values", "CREATE (:P {id: 1}), (:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)",
     R"([{"a": 1, "b": 2, "w": [1, null]}, {"a": 1, "b": 2, "w": [1, null]}, {"a": 1, "b": 2, "w": [1.0, 2]},
         {"a": 1, "b": 2, "w": [1, 2]}, {"a": 1, "b": 2, "w": 0.0}, {"a": 1, "b": 2, "w": -0.0}])"},
    {"merge on one value by ids", "CREATE (:P)-[:T {w: 2}]->(:P)",
     "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.s AND id(b) = r.t MERGE (a)-[:T {w: r.w}]->(b)",
     R"([{"s": 2, "t": 1, "w": 2}, {"s": 1, "t": 2, "w": 2}, {"s": 1, "t": 2, "w": true}, {"s": 1, "t": 2, "w": 3}])"},
    {"merge on a NULL value of a row that matches nothing", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)",
     R"([{"a": 1, "b": 3, "w": 1}, {"a": 9, "b": 3, "w": null}])"},
    {"merge on a NULL relationship property fails and writes nothing", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)",
     R"([{"a": 1, "b": 3, "w": 1}, {"a": 1, "b": 3, "w": null}])"},
    {"merge followed by SET takes the ordinary route", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T]->(b) SET e.w = r.w",
     R"([{"a": 1, "b": 3, "w": 1}, {"a": 1, "b": 3, "w": 2}])"},
};

TEST(BulkEdgeWritesTest, SwitchOnAndOffAgree) {
  for (const SwitchCase& c : kSwitchCases) zarn_test::expect_routes_agree(c);
}

// A row whose source key finds two nodes creates one relationship per
// node, in source id order; rows keep their order.
TEST(BulkEdgeWritesTest, CreatedRelationshipsFollowRowsThenSourceIds) {
  const BulkSwitchOutcome on =
      run_case("on", kNodes, "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T]->(b)",
               R"([{"a": 2, "b": 1}, {"a": 1, "b": 3}])");
  EXPECT_EQ(on.edges, (std::vector<std::string>{"int:1", "text:T", "int:2", "int:1", "json:{}", "int:2", "text:T",
                                                "int:3", "int:1", "json:{}", "int:3", "text:T", "int:1", "int:4",
                                                "json:{}"}));
}

TEST(BulkEdgeWritesTest, NullMergeValueNamesTheKey) {
  const BulkSwitchOutcome on =
      run_case("on", kNodes, "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)",
               R"([{"a": 1, "b": 3, "w": 1}, {"a": 1, "b": 3}])");
  EXPECT_NE(on.status.find("MERGE cannot match a null property value for 'w'"), std::string::npos) << on.status;
  EXPECT_TRUE(on.edges.empty());
}

}  // namespace bulk_edge_writes_test
