// Row-driven relationship writes between matched nodes (UNWIND + MATCH +
// CREATE or MERGE of one relationship, SET on a matched or merged
// relationship) with the small-write switch on and off: the same outcome, the same stored graph and the same graph-shape
// counters either way.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "explain_texts.h"

namespace bulk_edge_writes_test {

using zarn_test::BulkSwitchOutcome;
using zarn_test::run_case;
using zarn_test::SwitchCase;

// Node ids 1 to 6: two P nodes share id 2, a P:Q, a Q holding 1 as the first
// P does, an unlabelled node.
constexpr const char* kNodes =
    "CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (:P:Q {id: 3}), (:Q {id: 1}), ({id: 4})";

// Each entry gives a name, the Cypher that builds the starting graph, the statement under test and
// the JSON for $rows, which is nullptr where the text never mentions $rows. The property id and
// the id() function are different things: over kNodes, property id 2 finds the nodes with ids 2
// and 3, and property id 3 finds node 4. In the first entry the rows match 1, 2, 0, 0, 1 and 2
// node pairs, so six relationships are created; the fourth row gives none because the text '1' is
// not the number 1.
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
    {"create over two MATCH clauses with a WITH handing the node and the row on", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) WITH a, r MATCH (b:P {id: r.b}) CREATE (a)-[:T {since: r.s}]->(b)",
     R"([{"a": 1, "b": 3, "s": 2020}, {"a": 2, "b": 1, "s": null}, {"a": 9, "b": 1, "s": 1},
         {"a": 1.0, "b": "1", "s": "x"}, {"a": 3, "b": 3, "s": [1, 2]}, {"a": 2, "b": 2, "s": 2.5}])"},
    {"create pointing left after a WITH naming the row first", kNodes,
     "UNWIND $rows AS r MATCH (a {id: r.a}) WITH r, a MATCH (b:P {id: r.b}) CREATE (b)<-[:T {n: 1}]-(a)",
     R"([{"a": 1, "b": 2}, {"a": 4, "b": 3}, {"a": 2, "b": 9}])"},
    {"create after renaming WITH and a WITH handing the node and the names on", kNodes,
     "UNWIND $rows AS r WITH r.a AS x, r.b AS y MATCH (a:P {id: x}) WITH y, a, x MATCH (b:P {id: y}) "
     "CREATE (a)-[:T {x: x}]->(b)",
     R"([{"a": 1, "b": 2}, {"a": 3, "b": 1}])"},
    {"a WITH adding a value takes the ordinary route", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) WITH a, r, 1 AS z MATCH (b:P {id: r.b}) CREATE (a)-[:T {z: z}]->(b)",
     R"([{"a": 1, "b": 2}])"},
    {"a WITH dropping the row leaves it out of scope", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) WITH a MATCH (b:P {id: r.b}) CREATE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 2}])"},
    {"merge over two MATCH clauses with a WITH between", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) WITH a, r MATCH (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 2}, {"a": 1, "b": 2}, {"a": 2, "b": 1}])"},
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
    {"merge followed by SET: a repeated pair keeps the later value", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T]->(b) SET e.w = r.w",
     R"([{"a": 1, "b": 3, "w": 1}, {"a": 1, "b": 3, "w": 2}])"},
    // MERGE followed by SET
    {"merge then SET: existing pairs take the items, new ones too, NULL removes",
     "CREATE (a:P {id: 1})-[:T {w: 'old', n: 0}]->(b:P {id: 2}), (a)-[:T {n: 5}]->(b), (:P:Q {id: 3}), "
     "(a)-[:U {w: 'u'}]->(b)",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T]->(b) SET e.w = r.w SET e.n = r.n",
     R"([{"a": 1, "b": 2, "w": 1}, {"a": 1, "b": 3, "w": 2}, {"a": 1, "b": 3, "w": 3, "n": "x"},
         {"a": 3, "b": 1, "w": null, "n": 1}, {"a": 1, "b": 2, "w": null, "n": 2.5}, {"a": 9, "b": 1, "w": 4}])"},
    {"merge on a value then SET: 1 and 1.0 one relationship, '1' another, constants too",
     "CREATE (:P {id: 1})-[:T {k: 1, w: 'old'}]->(:P {id: 3}), (:P:Q {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k}]->(b) "
     "SET e.w = r.w, e.c = 'c' + r.k, e.z = null",
     R"([{"a": 1, "b": 3, "k": 1, "w": true}, {"a": 1, "b": 3, "k": 1.0, "w": [1, 2]},
         {"a": 1, "b": 3, "k": "1", "w": 2}, {"a": 1, "b": 2, "k": 1, "w": null}, {"a": 1, "b": 2, "k": 1, "w": 7}])"},
    {"merge by ids pointing left then SET if absent: the first non-NULL row fills",
     "CREATE (:P {id: 1})-[:T {k: 'old'}]->(:P {id: 2}), (:P {id: 3})",
     "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.s AND id(b) = r.t MERGE (a)<-[e:T]-(b) "
     "SET e.k = coalesce(e.k, r.v)",
     R"([{"s": 2, "t": 1, "v": "x"}, {"s": 3, "t": 1, "v": null}, {"s": 3, "t": 1, "v": "x"},
         {"s": 3, "t": 1, "v": "y"}, {"s": 1, "t": 3, "v": null}, {"s": 1, "t": 3, "v": null}])"},
    {"merge on a NULL value then SET fails and writes nothing", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k}]->(b) SET e.w = 1",
     R"([{"a": 1, "b": 3, "k": 1}, {"a": 1, "b": 3, "k": null}])"},
    {"merge then SET of a merge key takes the ordinary route", "CREATE (:P {id: 1}), (:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k}]->(b) SET e.k = r.v",
     R"([{"a": 1, "b": 2, "k": 1, "v": 2}, {"a": 1, "b": 2, "k": 2, "v": 3}, {"a": 1, "b": 2, "k": 1, "v": 4}])"},
    {"merge then SET with a type nobody has and a label nobody has", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:Missing {id: r.b}) MERGE (a)-[e:New]->(b) SET e.w = r.w",
     R"([{"a": 1, "b": 1, "w": 1}])"},
    // SET on a matched relationship
    {"set by keys: the later row wins, both relationships of a pair, other types untouched, NULL removes",
     "CREATE (a:P {id: 1})-[:T {w: 0}]->(b:P {id: 2}), (a)-[:T]->(b), (a)-[:U {w: 5}]->(b), "
     "(b)-[:T {w: 'x', c: 'y'}]->(c:P:Q {id: 3}), (c)-[:T]->(c), (c)-[:T]->(a)",
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.w = r.w, e.c = 'k' + r.a",
     R"([{"a": 1, "b": 2, "w": 1}, {"a": 1, "b": 2, "w": 2.5}, {"a": 2, "b": 3, "w": null},
         {"a": 9, "b": 2, "w": 1}, {"a": 3, "b": 3, "w": [1, 2]}, {"a": 1, "b": 3, "w": 8},
         {"a": 3, "b": 1, "w": "z"}, {"a": 3, "b": 1.0, "w": "z2"}, {"a": 1, "b": "2", "w": "no"}])"},
    {"set by ids pointing left: a constant NULL removes, repeated rows",
     "CREATE (a:P {id: 1})-[:T {w: 1, z: 'a'}]->(b:P {id: 2}), (b)-[:T {z: 'b'}]->(a), (a)-[:T {z: 'c'}]->(a)",
     "UNWIND $rows AS r MATCH (a)<-[e:T]-(b) WHERE id(a) = r.s AND id(b) = r.t SET e.z = null, e.w = r.w",
     R"([{"s": 2, "t": 1, "w": 3}, {"s": 1, "t": 2, "w": "q"}, {"s": 2, "t": 1, "w": 4}, {"s": 1, "t": 1},
         {"s": 1, "t": 99, "w": 5}, {"s": "2", "t": 1, "w": 6}])"},
    {"set if absent: the first non-NULL row fills, a set property stays",
     "CREATE (a:P {id: 1})-[:T]->(b:P {id: 2}), (a)-[:T {k: 'old'}]->(c:P {id: 3}), (b)-[:T]->(c)",
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.k = coalesce(e.k, r.v), e.n = r.n",
     R"([{"a": 1, "b": 2, "v": "x", "n": 1}, {"a": 1, "b": 2, "v": null}, {"a": 2, "b": 3, "v": null},
         {"a": 2, "b": 3, "v": "y"}, {"a": 2, "b": 3, "v": "z"}, {"a": 1, "b": 3, "v": "new", "n": 2}])"},
    {"set through WITH aliases on the relationships of both nodes a key finds, toward a node of two labels",
     "CREATE (:P {id: 1}), (a:P {id: 2}), (b:P {id: 2}), (c:P:Q {id: 3}), (a)-[:T {w: 'a'}]->(c), (b)-[:T]->(c)",
     "UNWIND $rows AS r WITH r.a AS x, r.b AS y, r.w AS w MATCH (a:P {id: x})-[e:T]->(b:Q {id: y}) SET e.w = w",
     R"([{"a": 2, "b": 3, "w": [1.5, 2]}, {"a": 2, "b": 3, "w": "x"}, {"a": 1, "b": 3, "w": 1}])"},
    {"set of a map value fails and writes nothing", "CREATE (:P {id: 1})-[:T {w: 1}]->(:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.w = r.w",
     R"([{"a": 1, "b": 2, "w": 2}, {"a": 1, "b": 2, "w": {"x": 1}}])"},
    {"merge then SET of a map value fails and writes nothing", "CREATE (:P {id: 1}), (:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T]->(b) SET e.w = coalesce(e.w, r.w)",
     R"([{"a": 1, "b": 2, "w": {"x": 1}}])"},
    // Import: node MERGEs, then relationship MERGEs between the merged nodes
    {"import: repeated keys one node, a repeated pair one relationship, 1 and 1.0 one key, '1' another", "",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 1}, {"a": 1, "b": 2}, {"a": 2, "b": 1}, {"a": 1, "b": 1}, {"a": 1.0, "b": "1"},
         {"a": [1, 2], "b": 2}])"},
    {"the same import twice in one text finds the relationships it made", "",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b); "
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 1}, {"a": 2, "b": 1}, {"a": 1, "b": 2}])"},
    {"import onto existing nodes and relationships, keys finding two nodes, pointing left",
     "CREATE (:A {id: 1})-[:T]->(:B {id: 1}), (:A {id: 2}), (:A {id: 2}), (:B {id: 3})<-[:T]-(:P {id: 3})",
     "UNWIND $rows AS r WITH r.a AS x, r.b AS y MERGE (a:A {id: x}) MERGE (b:B {id: y}) MERGE (b)<-[:T]-(a) "
     "MERGE (a)<-[:U]-(b)",
     R"([{"a": 1, "b": 1}, {"a": 2, "b": 3}, {"a": 3, "b": 1}, {"a": 2, "b": 3}, {"a": 1, "b": 4}])"},
    {"import on one label for both nodes, a node merged from two items", "CREATE (:P {id: 1})",
     "UNWIND $rows AS r MERGE (a:P {id: r.a}) MERGE (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 2}, {"a": 2, "b": 1}, {"a": 2, "b": 2}, {"a": 3, "b": 1}])"},
    {"import of two node MERGEs only", "CREATE (:A {id: 1})",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b})",
     R"([{"a": 1, "b": 1}, {"a": 2, "b": 1}, {"a": 2, "b": 2}])"},
    {"import with a NULL key fails and writes nothing", "CREATE (:A {id: 1})",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 1}, {"a": 2, "b": null}, {"a": null, "b": 3}])"},
    {"import from an empty list and from a literal list", "",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b); "
     "UNWIND [{a: 1, b: 2}, {a: 1, b: 2}] AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b)",
     "[]"},
    {"import with a SET after node items: later rows win, set-if-absent keeps the first non-null, NULL removes",
     "CREATE (:A {id: 1, w: 'old'})",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) SET a.w = r.w, a.c = coalesce(a.c, r.c) MERGE (b:B {id: r.b}) "
     "SET b.n = r.a + 1 MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 1, "w": "x", "c": null}, {"a": 2, "b": 1, "w": "y", "c": "p"},
         {"a": 1, "b": 2, "w": null, "c": "q"}, {"a": 2, "b": 2, "w": "z", "c": "r"}])"},
    {"import merging one fresh type twice: the second item finds what the first made", "",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b) MERGE (c:C {id: r.a}) "
     "MERGE (a)-[:T]->(b) MERGE (b)-[:T]->(c)",
     R"([{"a": 1, "b": 1}, {"a": 1, "b": 2}, {"a": 1, "b": 1}])"},
    {"import SETs outside the shape: of the merge key, of a later node, a second SET clause, a map value",
     "CREATE (:A {id: 1})",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) SET a.id = r.b MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b); "
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) SET a.w = 1, b.w = 2 MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b); "
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) SET a.w = 1 SET a.v = r.b MERGE (b:B {id: r.b}) MERGE (a)-[:U]->(b)",
     R"([{"a": 1, "b": 2}, {"a": 3, "b": 2}])"},
    {"an import SET of a map value fails and writes nothing", "CREATE (:A {id: 1})",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) SET a.w = r.w MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b)",
     R"([{"a": 1, "b": 2, "w": 1}, {"a": 2, "b": 2, "w": {"x": 1}}])"},
    {"imports outside the shape take the ordinary route: RETURN, an undirected or keyed relationship, a loop",
     "CREATE (:A {id: 1})",
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[e:T]->(b) RETURN count(e); "
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:U]-(b); "
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:V {k: r.b}]->(b); "
     "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:W]->(a)",
     R"([{"a": 1, "b": 2}, {"a": 3, "b": 2}])"},
    {"set where no relationship matches: a type nobody has, no pair, an unknown label", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:Missing]->(b:P {id: r.b}) SET e.w = r.w; "
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.w = r.w; "
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:Missing {id: r.b}) SET e.w = r.w",
     R"([{"a": 1, "b": 3, "w": 1}])"},
    {"set followed by RETURN, an undirected or property-filtered relationship take the ordinary route",
     "CREATE (a:P {id: 1})-[:T {k: 1}]->(b:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.w = r.w RETURN e.w; "
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]-(b:P {id: r.b}) SET e.u = r.w; "
     "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T {k: 1}]->(b:P {id: r.b}) SET e.v = r.w",
     R"([{"a": 1, "b": 2, "w": 1}, {"a": 2, "b": 1, "w": 2}])"},
    // MERGE then SET: the type fresh or in use when the step runs
    {"merge on values then SET, the type fresh: 1 and 1.0 one relationship, '1' another, the later row wins",
     "CREATE (:P {id: 1}), (:P {id: 2}), (:P:Q {id: 3})-[:U]->(:P {id: 4})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k, j: 'c'}]->(b) "
     "SET e.w = r.w, e.n = coalesce(e.n, r.n)",
     R"([{"a": 1, "b": 2, "k": 1, "w": 1}, {"a": 1, "b": 2, "k": 1.0, "w": 2, "n": "x"},
         {"a": 1, "b": 2, "k": "1", "w": 3, "n": null}, {"a": 2, "b": 3, "k": [1, 2], "w": null, "n": "y"},
         {"a": 1, "b": 2, "k": 1, "w": 4, "n": "z"}, {"a": 3, "b": 3, "k": 0}, {"a": 9, "b": 1, "k": 1}])"},
    {"merge then SET, the type fresh: a repeated pair one relationship, set if absent keeps the first non-NULL row",
     kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b {id: r.b}) MERGE (a)<-[e:T]-(b) "
     "SET e.k = coalesce(e.k, r.v), e.w = r.w",
     R"([{"a": 1, "b": 4, "v": null, "w": 1}, {"a": 1, "b": 4, "v": "x", "w": 2}, {"a": 2, "b": 1, "v": "y"},
         {"a": 1, "b": 4, "v": "z", "w": null}, {"a": 3, "b": 3, "v": 1, "w": [1]}])"},
    {"merge on a NULL value then SET, the type fresh, fails and writes nothing", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k}]->(b) SET e.w = r.k",
     R"([{"a": 1, "b": 3, "k": 1}, {"a": 2, "b": 3, "k": null}, {"a": 1, "b": 3, "k": 2}])"},
    {"merge on values then SET, the type in use elsewhere: stored 1.0 matches 1, '1' does not",
     "CREATE (a:P {id: 1})-[:T {k: 1.0, w: 'old'}]->(b:P {id: 2}), (b)-[:T {k: 1}]->(c:P {id: 3}), (a)-[:T]->(c)",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k}]->(b) SET e.w = r.w",
     R"([{"a": 1, "b": 2, "k": 1, "w": 1}, {"a": 1, "b": 2, "k": "1", "w": 2}, {"a": 1, "b": 3, "k": 1, "w": 3},
         {"a": 2, "b": 1, "k": 1, "w": 4}, {"a": 1, "b": 2, "k": 1, "w": 5}])"},
    {"the same merge then SET twice in one text, the type fresh before the first", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k}]->(b) SET e.w = r.w; "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k}]->(b) SET e.w = r.w",
     R"([{"a": 1, "b": 3, "k": 1, "w": 1}, {"a": 3, "b": 1, "k": 2, "w": 2}, {"a": 1, "b": 3, "k": 1.0, "w": 3}])"},
    {"the same keyless merge then SET twice in one text, the type fresh before the first", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T]->(b) SET e.w = r.w; "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T]->(b) SET e.n = r.w",
     R"([{"a": 1, "b": 3, "w": 1}, {"a": 3, "b": 1, "w": 2}, {"a": 1, "b": 3, "w": 3}])"},
    {"CREATE of the type, then merge then SET in one text finds what it created", kNodes,
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T {k: r.k}]->(b); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.k}]->(b) SET e.w = r.w; "
     "MATCH (a:P {id: 2}), (b:P {id: 1}) CREATE (a)-[:U]->(b); "
     "UNWIND $rows AS r MATCH (a:P {id: r.b}), (b:P {id: r.a}) MERGE (a)-[e:U]->(b) SET e.w = r.w",
     R"([{"a": 1, "b": 3, "k": 1, "w": 1}, {"a": 2, "b": 1, "k": "x", "w": 2}])"},
    // Node MERGE, then a relationship MERGE or CREATE between the matched and the merged node
    {"node merge then merge: no match merges nothing (NULL key too), two matches one node, 1.0 finds 1, '1' does "
     "not, an existing pair untouched, the opposite direction created, a loop",
     "CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (p:P:Q {id: 3}), (q:Q {id: 1}), ({id: 4}), "
     "(p)-[:T]->(q), (q)-[:T]->(:P {id: 5})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) MERGE (a)-[:T]->(m)",
     R"([{"a": 3, "k": 1}, {"a": 9, "k": "y"}, {"a": 2, "k": "x"}, {"a": 5, "k": 1.0}, {"a": 9, "k": null},
         {"a": 1, "k": 3}, {"a": 2, "k": "x"}, {"a": 1, "k": "1"}, {"a": 3, "k": 3}, {"a": 1, "k": [1, 2]},
         {"a": 2, "k": [1.0, 2]}])"},
    {"node merge then merge pointing left, the merged node the source, after a renaming WITH",
     "CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (p:P:Q {id: 3}), (q:Q {id: 1}), (q)-[:T]->(p)",
     "UNWIND $rows AS r WITH r.a AS x, r.k AS y MATCH (a:P {id: x}) MERGE (m:Q {id: y}) MERGE (a)<-[:T]-(m)",
     R"([{"a": 3, "k": 1}, {"a": 1, "k": 3}, {"a": 2, "k": 7}, {"a": 2, "k": 7}, {"a": 1, "k": 7},
         {"a": 3, "k": 3}])"},
    {"node merge by ids then merge: the MATCH walks the nodes, so keys merge in node order, two labels",
     "CREATE (:P {id: 1}), (:P {id: 2}), (:Q:R {k: 'w'})",
     "UNWIND $rows AS r MATCH (a) WHERE id(a) = r.s MERGE (m:Q:R {k: r.k}) MERGE (m)-[:T]->(a)",
     R"([{"s": 2, "k": "x"}, {"s": 1, "k": "y"}, {"s": 99, "k": "z"}, {"s": 2, "k": "y"}, {"s": "1", "k": "v"},
         {"s": 1.0, "k": "w"}, {"s": 3, "k": "w"}, {"s": 2, "k": "x"}])"},
    {"node merge then create: one relationship per row, matched node and merged node, keys finding two nodes",
     "CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (:Q {id: 1}), (:Q {id: 1}), (:P {id: 2})-[:T]->(:Q {id: 5})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) CREATE (a)-[:T]->(m)",
     R"([{"a": 2, "k": 1}, {"a": 1, "k": "n"}, {"a": 9, "k": "z"}, {"a": 2, "k": 1}, {"a": 1, "k": "n"},
         {"a": 2, "k": 5}, {"a": 1, "k": 2.5}])"},
    {"node merge by ids then create pointing left from a literal list", "CREATE (:P {id: 1}), (:P {id: 2})",
     "UNWIND [{s: 2, k: 'x'}, {s: 1, k: 'x'}, {s: 2, k: 'y'}, {s: 7, k: 'z'}] AS r MATCH (a) WHERE id(a) = r.s "
     "MERGE (m:Q {k: r.k}) CREATE (a)<-[:U]-(m)",
     nullptr},
    {"node merge then merge or create with a NULL key on a matched row fails and writes nothing",
     "CREATE (:P {id: 1}), (:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) MERGE (a)-[:T]->(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) CREATE (m)-[:T]->(a)",
     R"([{"a": 1, "k": 1}, {"a": 9, "k": null}, {"a": 2, "k": null}])"},
    {"node merge then create with a map key fails and writes nothing", "CREATE (:P {id: 1})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) CREATE (a)-[:T]->(m)",
     R"([{"a": 1, "k": 1}, {"a": 1, "k": {"x": 1}}])"},
    {"node merge then merge or create: a match label nobody has, an empty list, twice in one text",
     "CREATE (:P {id: 1}), (:P {id: 2})",
     "UNWIND $rows AS r MATCH (a:Missing {id: r.a}) MERGE (m:Q {id: r.k}) MERGE (a)-[:T]->(m); "
     "UNWIND [] AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) CREATE (a)-[:T]->(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) MERGE (a)-[:T]->(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) MERGE (a)-[:T]->(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) CREATE (a)-[:T]->(m)",
     R"([{"a": 1, "k": 1}, {"a": 2, "k": 1}, {"a": 1, "k": 2}])"},
    {"node merge then a relationship outside the shape takes the ordinary route",
     "CREATE (:P {id: 1}), (:P {id: 2}), (:Q {id: 1})",
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) ON CREATE SET m.new = true MERGE (a)-[:T]->(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) MERGE (a)-[e:T]->(m) ON CREATE SET e.n = 1; "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k}) MERGE (a)-[:U {w: r.k}]->(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.k, w: r.a}) CREATE (a)-[:V]->(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:R {id: 7}) CREATE (a)-[:V]->(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:S {id: r.k}) MERGE (a)-[:W]->(a); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:S {id: r.k}) MERGE (a)-[:W]-(m); "
     "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:S {id: r.k}) MERGE (a)-[e:X]->(m) RETURN count(e)",
     R"([{"a": 1, "k": 1}, {"a": 2, "k": 2}, {"a": 1, "k": 2}])"},
};

// The table states no expected results: the two switch settings are measured against each other,
// and the tests further down pin absolute results for a few statements. Agreement also does not
// prove that a bulk script ran, since a statement that takes the ordinary route under both
// settings agrees with itself. A new accepted shape therefore needs an entry in kSwitchCases for
// its outcome and one in a route table below for its route.
TEST(BulkEdgeWritesTest, SwitchOnAndOffAgree) {
  // The loop has no check for an earlier failure between entries, so one disagreeing case does not
  // by itself keep the later ones from being compared. The entry's name is what tells one case
  // from another, so it should say which rows or which form make the case special.
  for (const SwitchCase& c : kSwitchCases) zarn_test::expect_routes_agree(c);
}

// A row whose source key finds two nodes creates one relationship per
// node, in source id order; rows keep their order.
TEST(BulkEdgeWritesTest, CreatedRelationshipsFollowRowsThenSourceIds) {
  // Only the run with the switch on is needed here, because the expected list is written out
  // below. The first row uses property id 2, held by nodes 2 and 3, and so fans out to two
  // relationships. The second row has the lowest source node, 1, which makes a plan that sorted
  // all pairs by source id visible: it would put 1 to 4 first instead of last.
  const BulkSwitchOutcome on =
      run_case("on", kNodes, "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T]->(b)",
               R"([{"a": 2, "b": 1}, {"a": 1, "b": 3}])");
  // The list is flat, with five strings for each relationship: its id, type, source node id,
  // target node id and properties as JSON. Read in fives it says that relationship 1 goes from
  // node 2 to node 1, relationship 2 from node 3 to node 1, and relationship 3 from node 1 to node
  // 4, the node whose property id is 3. kNodes creates no relationships, so the ids start at 1 and
  // record the order of creation.
  EXPECT_EQ(on.edges, (std::vector<std::string>{"int:1", "text:T", "int:2", "int:1", "json:{}", "int:2", "text:T",
                                                "int:3", "int:1", "json:{}", "int:3", "text:T", "int:1", "int:4",
                                                "json:{}"}));
}

// SET e.k = coalesce(e.k, r.v) keeps the first non-NULL value the rows
// give, as the rows applied in order would.
TEST(BulkEdgeWritesTest, SetIfAbsentTakesTheFirstNonNullRow) {
  // The same SET is reached in two ways, through a matched relationship and through a merged one.
  // The setup already stores the relationship from node 1 to node 2, so the MERGE finds it and
  // creates nothing, and both statements must end in the same stored graph. That is why a single
  // expected value serves both.
  for (const char* statement :
       {"UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.k = coalesce(e.k, r.v)",
        "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T]->(b) SET e.k = coalesce(e.k, r.v)"}) {
    // Both lists begin with 'x', and their second row would spoil a plan that read e.k once,
    // before any row, and let the last row win. Such a plan would compute coalesce(null, null) for
    // the first list and lose the value, and coalesce(null, 'y') for the second and store 'y'.
    // Applied in order, the second row sees 'x' already stored and gives coalesce('x', null) or
    // coalesce('x', 'y'), which is 'x' both times.
    for (const char* rows : {R"([{"a": 1, "b": 2, "v": "x"}, {"a": 1, "b": 2, "v": null}])",
                             R"([{"a": 1, "b": 2, "v": "x"}, {"a": 1, "b": 2, "v": "y"}])"}) {
      // Each of the four combinations passes the setup again and expects relationship id 1 between
      // nodes 1 and 2, so every run has to start from a graph of its own. If state carried over, k
      // would already be 'x' from the run before, and the later combinations would prove nothing.
      const BulkSwitchOutcome on = run_case("on", "CREATE (:P {id: 1})-[:T]->(:P {id: 2})", statement, rows);
      // Comparing the whole list checks more than the value of k. A MERGE that missed the stored
      // relationship and created a second one would add five more strings and fail, even if 'x'
      // were right on both. The statement and the rows are streamed because the four combinations
      // share this one assertion.
      EXPECT_EQ(on.edges, (std::vector<std::string>{"int:1", "text:T", "int:1", "int:2", R"(json:{"k":"x"})"}))
          << statement << " " << rows;
    }
  }
}

// With the switch on the accepted shapes run the relationship SET, MERGE
// and import scripts, MERGE then SET from a callback step whose script
// EXPLAIN does not list; off, or outside those shapes, they never run.
TEST(BulkEdgeWritesTest, RelationshipScriptsRunOnlyForTheirShapes) {
  // One pointer carries three expectations, so null and the empty string must not be confused:
  // null means that no bulk script may appear, while the empty string means that the bulk route is
  // taken but leaves no SQL to look at. Code that reads the field has to test for null before it
  // looks at the first character.
  struct RouteCase {
    const char* statement;
    const char* table;  // the script's work table; "": a callback step; none: the ordinary route
  };
  // The statements carry literal lists because the helper that explains them is given no rows.
  // Accepted forms stand near neighbours that differ in one respect. For example, MERGE on k
  // followed by SET of w is a callback step, but MERGE on w followed by SET of w is ordinary,
  // because the SET writes the very property the MERGE compares. Likewise WITH a, r hands the row
  // on and is accepted, while WITH DISTINCT, or a WITH that computes b2 from the row, is not. The
  // setup knows type T but not U, so the callback entries cover a type in use and a fresh one.
  const RouteCase cases[] = {
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.w = r.a",
       "__zarn_bulk_edge_match_set_edge_rows"},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T]->(b) SET e.w = r.a", ""},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:U {k: r.a}]->(b) "
       "SET e.w = r.b",
       ""},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {k: r.a}]->(b)",
       "__zarn_bulk_edge_merge_pairs"},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.w = r.a RETURN e", nullptr},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.w = r.a, a.w = r.a", nullptr},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[e:T {w: r.a}]->(b) "
       "SET e.w = r.b",
       nullptr},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a}) WITH a, r MATCH (b:P {id: r.b}) CREATE (a)-[:T]->(b)",
       "__zarn_bulk_edge_create_src"},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a}) WITH DISTINCT a, r MATCH (b:P {id: r.b}) "
       "CREATE (a)-[:T]->(b)",
       nullptr},
      {"UNWIND [{a: 1, b: 2}] AS r MATCH (a:P {id: r.a}) WITH a, r.b AS b2 MATCH (b:P {id: b2}) "
       "CREATE (a)-[:T]->(b)",
       nullptr},
      {"UNWIND [{a: 1, b: 2}] AS r MERGE (a:P {id: r.a}) MERGE (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
       "__zarn_bulk_import_endpoint_1"},
      {"UNWIND [{a: 1, b: 2}] AS r MERGE (a:P {id: r.a}) SET a.w = r.b MERGE (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
       "__zarn_bulk_import_endpoint_1"},
      {"UNWIND [{a: 1, b: 2}] AS r MERGE (a:P {id: r.a}) MERGE (b:P {id: r.b}) MERGE (a)-[e:T]->(b) RETURN e",
       nullptr},
      {"UNWIND [{a: 1, b: 2}] AS r MERGE (a:P {id: r.a}) SET a.id = r.b MERGE (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
       nullptr},
  };
  // The callback below receives only the statement text, so the expectation is looked up by that
  // text. The map stores plain pointers without copying the names, which works because every table
  // value is a string literal and lives for the whole program.
  std::map<std::string, const char*> table_of;
  std::vector<std::string> statements;
  // The vector keeps the statements in table order for the helper, while the map answers lookups
  // in the callback. Both are filled from the same entry, so neither can hold a statement the
  // other lacks.
  for (const RouteCase& c : cases) {
    statements.emplace_back(c.statement);
    // Assignment overwrites, so two entries with the same text would both be judged by the later
    // one's table. Each statement in the table must therefore be unique, down to its spacing.
    table_of[c.statement] = c.table;
  }
  // The setup stores one T relationship between two P nodes, so the labels and the type T used by
  // most entries already exist when a statement is explained. The callback is told the switch
  // setting along with the explained SQL, and it has to judge both settings, since the expectation
  // for a bulk shape is reversed when the switch is off.
  zarn_test::check_explained_routes(
      "CREATE (:P {id: 1})-[:T]->(:P {id: 2})", statements,
      [&](bool on, const std::string& statement, const std::string& sql) {
        // With at(), a text that is not in the map throws instead of passing unnoticed. The index
        // operator would insert a null pointer for it, and null is a meaningful value here: the
        // statement would quietly be checked as one that takes the ordinary route.
        const char* table = table_of.at(statement);
        // With the switch off this is false for every entry, whatever its table, so the checks
        // below then demand the ordinary route even from the accepted shapes. With the switch on
        // it is true for entries with a table name and for callback steps alike; the next test
        // separates those two.
        const bool bulk = table != nullptr && on;
        // The order of the conditions matters: bulk is already false for a null table, so the
        // first character is read only through a real pointer. A callback entry with the switch
        // off does not enter this branch and goes on to the check that no bulk table is named.
        if (bulk && table[0] == '\0') {
          // The script of a callback step is put together when the step runs, so EXPLAIN has
          // nothing to show for it. Demanding an empty text, not merely one without bulk names,
          // also catches a fall back to the ordinary route, whose SQL would be listed.
          EXPECT_EQ(sql, "") << statement;
          // Leaving here is required, not just shorter. The next check expects a bulk table name
          // whenever bulk is true, and an empty text can never contain one, so a correct callback
          // step would fail it.
          return;
        }
        // Comparing two booleans checks both directions at once: the prefix must be present when a
        // script is expected and absent otherwise. The import entries put a further demand on the
        // SQL, because their own table name, __zarn_bulk_import_endpoint_1, does not contain this
        // prefix. Their script has to name a __zarn_bulk_edge_ table as well, so renaming those
        // tables would break the import entries too.
        EXPECT_EQ(sql.find("__zarn_bulk_edge_") != std::string::npos, bulk) << on << ": " << statement;
        // The prefix alone would accept any of the relationship scripts, so the exact table tells,
        // for instance, a MERGE on pairs from a SET on matched relationships. The guard is needed
        // for two reasons: find must not be given a null table, and with the switch off an
        // accepted shape has a table name that must not appear in its SQL.
        if (bulk) {
          EXPECT_NE(sql.find(table), std::string::npos) << statement;
        }
      });
}

// This pins the text of the error with the switch on. The comparison of both settings in the first
// test would not notice if the two routes changed their wording together.
TEST(BulkEdgeWritesTest, NullMergeValueNamesTheKey) {
  // The second row leaves w out altogether instead of giving null. Reading a missing key of a map
  // yields null in Cypher, so r.w is null there and the MERGE has to refuse it. The first row is
  // valid and comes first on purpose: it gives the statement something to write before the bad row
  // is met.
  const BulkSwitchOutcome on =
      run_case("on", kNodes, "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)",
               R"([{"a": 1, "b": 3, "w": 1}, {"a": 1, "b": 3}])");
  // The message has to name 'w', the property in the MERGE pattern, so that a user can tell which
  // value was null. Searching for a part of the status leaves room for other text before or after
  // it.
  EXPECT_NE(on.status.find("MERGE cannot match a null property value for 'w'"), std::string::npos) << on.status;
  // The first row alone would have created a relationship from node 1 to node 4 with w set to 1.
  // An empty list therefore shows that the failure of the second row takes back, or never lets
  // through, the work of the valid one. kNodes itself creates no relationships that could hide
  // this.
  EXPECT_TRUE(on.edges.empty());
}

// With the switch on, UNWIND + MATCH of one node + MERGE of a keyed node +
// MERGE or CREATE of a relationship between the two runs the node MERGE
// script over the matched rows; a match label nobody has only binds the
// rows; every form outside the shape takes the ordinary route.
TEST(BulkEdgeWritesTest, NodeMergeRelationshipScriptRunsOnlyForItsShape) {
  // The three values differ in which of two marks the explained SQL shows while the switch is on.
  // Script shows the table of the node MERGE script, Ordinary shows the bind tables of the
  // ordinary route, and BindOnly shows neither. With the switch off, all three are expected to
  // look like Ordinary.
  enum class Route { Script, BindOnly, Ordinary };
  struct RouteCase {
    const char* tail;  // after "UNWIND [{a: 1, b: 1, k: 2}] AS r "
    Route route;
  };
  // Each Ordinary entry adds or changes one thing against an accepted form: an ON CREATE or ON
  // MATCH clause, a property on the relationship, a second or a constant merge key, a merged node
  // without a label, a loop, an undirected relationship, a second relationship, a RETURN or a
  // second matched node. When the shape is widened, the matching entry has to move to Script, and
  // its statement should also be compared under both settings in kSwitchCases.
  const RouteCase cases[] = {
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) MERGE (a)-[:T]->(m)", Route::Script},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) MERGE (m)-[:T]->(a)", Route::Script},
      {"WITH r.a AS x, r.k AS y MATCH (a) WHERE id(a) = x MERGE (m:Q {k: y}) CREATE (a)<-[e:T]-(m)", Route::Script},
      {"MATCH (a:Missing {id: r.a}) MERGE (m:Q {k: r.k}) CREATE (a)-[:T]->(m)", Route::BindOnly},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) ON CREATE SET m.n = 1 MERGE (a)-[:T]->(m)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) ON MATCH SET m.n = 1 CREATE (a)-[:T]->(m)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) MERGE (a)-[e:T]->(m) ON MATCH SET e.n = 1", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) MERGE (a)-[:T {w: 1}]->(m)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k, w: r.a}) MERGE (a)-[:T]->(m)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: 1}) MERGE (a)-[:T]->(m)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m {k: r.k}) MERGE (a)-[:T]->(m)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) MERGE (a)-[:T]->(a)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) MERGE (a)-[:T]-(m)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) CREATE (a)-[:T]->(m), (m)-[:U]->(a)", Route::Ordinary},
      {"MATCH (a:P {id: r.a}) MERGE (m:Q {k: r.k}) CREATE (a)-[:T]->(m) RETURN m", Route::Ordinary},
      {"MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (m:Q {k: r.k}) CREATE (a)-[:T]->(m)", Route::Ordinary},
  };
  // The route is kept beside the full statement text for the same reason as the table names in the
  // earlier route test: the text is all the callback gets to identify an entry.
  std::map<std::string, Route> route_of;
  std::vector<std::string> statements;
  for (const RouteCase& c : cases) {
    // The shared opening gives every statement one literal row with a, b and k, so a tail may use
    // any of the three, as the one with two matched nodes does with r.b.
    statements.push_back(std::string("UNWIND [{a: 1, b: 1, k: 2}] AS r ") + c.tail);
    // The key is taken from the string just stored in the vector, not put together a second time,
    // so the lookup by the text handed to the helper cannot miss because of a difference in the
    // prefix.
    route_of[statements.back()] = c.route;
  }
  // The setup provides the labels P and Q and the type T, which leaves Missing as the one label in
  // a MATCH that nobody has. Without the P node, the entries meant for Script would be matching an
  // unknown label too and could no longer be told from the BindOnly one.
  zarn_test::check_explained_routes(
      "CREATE (:P {id: 1})-[:T]->(:Q {k: 1})", statements,
      [&](bool on, const std::string& statement, const std::string& sql) {
        const Route route = route_of.at(statement);
        // This mark must appear for Script entries with the switch on and nowhere else. A BindOnly
        // entry with the switch on must not show it: with an unknown match label no row can match,
        // so there is nothing to merge and the script is left out.
        EXPECT_EQ(sql.find("__zarn_bulk_node_merge_rel_binds") != std::string::npos, on && route == Route::Script)
            << on << ": " << statement;
        // This is the opposite mark, and it does not overlap with the first: in
        // __zarn_bulk_node_merge_rel_binds a single underscore stands before binds, so searching
        // for __binds_ does not find that name. With the switch on, Script gives true and then
        // false for the two checks, BindOnly false and false, Ordinary false and true; with it
        // off, every entry gives false and true. BindOnly needs both checks, since the first alone
        // cannot tell it from Ordinary.
        EXPECT_EQ(sql.find("__binds_") != std::string::npos, !on || route == Route::Ordinary)
            << on << ": " << statement << "\n" << sql;
      });
}

}  // namespace bulk_edge_writes_test
