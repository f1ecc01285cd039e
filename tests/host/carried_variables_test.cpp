// Nodes and relationships carried from one block to the next (through WITH,
// inside lists) keep their identity and their current properties on every
// route: the read fast path and the staged script, small writes on the
// shortcut and on the staged script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "route_twins.h"

namespace zarn_test {
namespace {

struct CarriedCase {
  const char* name;
  const char* setup;
  const char* statement;
  const char* check;                   // the rows to compare; none: the statement's own rows
  std::vector<std::string> expected;  // sorted JSON rows
};

// Each case on a fresh handle for every setting of the read and write
// switches.
void expect_on_every_route(const std::vector<CarriedCase>& cases) {
  for (const CarriedCase& c : cases) {
    for (const char* write : {"1", "0"}) {
      for (const char* read : {"1", "0"}) {
        SCOPED_TRACE(std::string(c.name) + " write=" + write + " read=" + read);
        const SwitchScope write_switch(write);
        const SwitchScope read_switch(read, kReadFastPathSwitch);
        zarn_db* db = nullptr;
        char* err = nullptr;
        ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
        ASSERT_EQ(run_text(db, c.setup), "ok");
        std::vector<std::string> rows;
        if (c.check == nullptr) {
          rows = sorted_rows(db, c.statement);
        } else {
          EXPECT_EQ(run_text(db, c.statement), "ok");
          rows = sorted_rows(db, c.check);
        }
        EXPECT_EQ(rows, c.expected);
        zarn_close(db);
      }
    }
  }
}

constexpr const char* kPeople =
    "CREATE (:Person {name: 'x', age: 30}), (:Person {name: 'y', age: 30}), (:Person {name: 'z', age: 40})";

// A WHERE or an inline property of the next MATCH compares with a property
// of the carried node.
TEST(CarriedVariables, NextMatchComparesWithCarriedProperty) {
  expect_on_every_route({
      {"equal", kPeople, "MATCH (p:Person {name: 'x'}) WITH p MATCH (q:Person) WHERE q.age = p.age RETURN q.name",
       nullptr, {R"(["x"])", R"(["y"])"}},
      {"greater", kPeople, "MATCH (p:Person {name: 'x'}) WITH p MATCH (q:Person) WHERE q.age > p.age RETURN q.name",
       nullptr, {R"(["z"])"}},
      {"inline", kPeople, "MATCH (p:Person {name: 'x'}) WITH p MATCH (q:Person {age: p.age}) RETURN q.name", nullptr,
       {R"(["x"])", R"(["y"])"}},
      {"renamed twice", kPeople,
       "MATCH (p:Person {name: 'x'}) WITH p WITH p AS pp MATCH (q:Person) WHERE q.age + 10 = pp.age + 20 "
       "RETURN q.name",
       nullptr, {R"(["z"])"}},
      {"two carried", kPeople,
       "MATCH (a:Person {name: 'x'}), (b:Person {name: 'y'}) WITH a, b MATCH (q:Person) "
       "WHERE q.age > a.age AND q.age > b.age RETURN q.name",
       nullptr, {R"(["z"])"}},
      {"optional null", kPeople, "OPTIONAL MATCH (p:Nobody) WITH p MATCH (q:Person) WHERE q.age = p.age RETURN q.name",
       nullptr, {}},
      {"optional after", kPeople,
       "MATCH (p:Person {name: 'z'}) WITH p OPTIONAL MATCH (q:Person) WHERE q.age = p.age - 10 RETURN q.name", nullptr,
       {R"(["x"])", R"(["y"])"}},
      {"relationship", "CREATE (:P {k: 7})-[:R {w: 7}]->(:P {k: 2})",
       "MATCH ()-[r:R]->() WITH r MATCH (q:P {k: r.w}) RETURN q.k", nullptr, {"[7]"}},
      {"creates between", "CREATE (:A {x: 1}), (:A {x: 2}), (:B {y: 2})",
       "MATCH (b:B) WITH b MATCH (a:A) WHERE a.x = b.y CREATE (a)-[:R]->(b)",
       "MATCH (a:A)-[:R]->(:B) RETURN a.x", {"[2]"}},
  });
}

// A pattern in the WHERE of the next MATCH starts at the carried node.
TEST(CarriedVariables, PatternTestStartsAtCarriedNode) {
  const char* setup = "CREATE (:P {name: 'a'})-[:R]->(:P {name: 'b'}), (:P {name: 'c'})-[:R]->(:P {name: 'd'})";
  expect_on_every_route({
      {"pattern", setup, "MATCH (n:P {name: 'a'}) WITH n MATCH (m:P) WHERE (n)-->(m) RETURN m.name", nullptr,
       {R"(["b"])"}},
      {"not", setup, "MATCH (n:P {name: 'a'}) WITH n MATCH (m:P) WHERE NOT (n)-->(m) RETURN m.name", nullptr,
       {R"(["a"])", R"(["c"])", R"(["d"])"}},
      {"exists", setup, "MATCH (n:P {name: 'a'}) WITH n MATCH (m:P) WHERE EXISTS { (n)-->(m) } RETURN m.name",
       nullptr, {R"(["b"])"}},
      {"exists match", setup,
       "MATCH (n:P {name: 'a'}) WITH n MATCH (m:P) WHERE EXISTS { MATCH (n)-->(m) } RETURN m.name", nullptr,
       {R"(["b"])"}},
      {"before set", setup, "MATCH (n:P {name: 'a'}) WITH n MATCH (m:P) WHERE (n)-->(m) SET m.hit = true",
       "MATCH (m:P) WHERE m.hit RETURN m.name", {R"(["b"])"}},
  });
}

// Writes after a WITH read the carried entity's properties.
TEST(CarriedVariables, WritesReadCarriedProperties) {
  const char* setup = "CREATE (:P {k: 1})-[:R {w: 7}]->(:P {k: 2})";
  const char* stored = "MATCH (q:Q) RETURN properties(q)";
  expect_on_every_route({
      {"create", setup, "MATCH (n:P) WITH n CREATE (:Q {k: n.k})", stored, {R"([{"k":1}])", R"([{"k":2}])"}},
      {"renamed", setup, "MATCH (n:P) WITH n AS m CREATE (:Q {k: m.k})", stored, {R"([{"k":1}])", R"([{"k":2}])"}},
      {"with a value", setup, "MATCH (n:P) WITH n, 1 AS one CREATE (:Q {k: n.k + one})", stored,
       {R"([{"k":2}])", R"([{"k":3}])"}},
      {"unwind", setup, "MATCH (n:P {k: 1}) WITH n UNWIND [10, 20] AS x CREATE (:Q {k: n.k + x})", stored,
       {R"([{"k":11}])", R"([{"k":21}])"}},
      {"relationship", setup, "MATCH ()-[r:R]->() WITH r CREATE (:Q {k: r.w})", stored, {R"([{"k":7}])"}},
      {"merge on create", setup, "MATCH (n:P) WITH n MERGE (q:Q {k: n.k}) ON CREATE SET q.c = n.k * 10", stored,
       {R"([{"c":10,"k":1}])", R"([{"c":20,"k":2}])"}},
      {"set", setup, "MATCH (n:P) WITH n SET n.x = n.k + 1", "MATCH (n:P) RETURN n.k, n.x", {"[1,2]", "[2,3]"}},
      {"merge then set", setup, "MERGE (n:P {k: 9}) WITH n SET n.x = n.k + 1", "MATCH (n:P {k: 9}) RETURN n.x",
       {"[10]"}},
      {"create then set", setup, "CREATE (n:P {k: 9}) WITH n SET n.x = n.k + 1", "MATCH (n:P {k: 9}) RETURN n.x",
       {"[10]"}},
      {"ordered and limited", setup, "MATCH (n:P) WITH n ORDER BY n.k DESC LIMIT 1 SET n.x = n.k",
       "MATCH (n:P) RETURN n.k, n.x", {"[1,null]", "[2,2]"}},
      {"optional", setup, "OPTIONAL MATCH (n:P) WITH n SET n.x = n.k", "MATCH (n:P) RETURN n.k, n.x",
       {"[1,1]", "[2,2]"}},
      {"relationship set", setup, "MATCH ()-[r:R]->() WITH r SET r.v = r.w * 2", "MATCH ()-[r:R]->() RETURN r.v",
       {"[14]"}},
  });
}

// Later clauses of a block read the properties its writes gave, through a
// carried variable or an element of a list alike.
TEST(CarriedVariables, ReadsAfterWritesSeeThem) {
  const char* setup = "CREATE (:P {k: 1, name: 'old'}), (:P {k: 2, name: 'old'})";
  const char* made = "MATCH (q:Q) RETURN q.v";
  expect_on_every_route({
      {"list element", setup, "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m SET m.x = 5 RETURN m.x", nullptr,
       {"[5]", "[5]"}},
      {"list element twice", setup,
       "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m SET m.x = m.k * 10, m.y = m.x + 1 CREATE (:Q {v: m.y})", made,
       {"[11]", "[21]"}},
      {"list after the write", setup, "MATCH (n:P) SET n.name = 'new' WITH collect(n) AS ns RETURN [m IN ns | m.name]",
       nullptr, {R"([["new","new"]])"}},
      {"list before the write", setup,
       "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m SET m.k = m.k * 10 RETURN [x IN ns | x.k], m.k", nullptr,
       {"[[10,20],10]", "[[10,20],20]"}},
      {"carried node", setup, "MATCH (n:P {k: 1}) WITH n SET n.k = 5 CREATE (:Q {v: n.k})", made, {"[5]"}},
      {"carried and kept", setup, "MATCH (n:P {k: 1}) WITH n, n.k AS old SET n.k = 5 CREATE (:Q {v: [old, n.k]})",
       made, {"[[1,5]]"}},
  });
}

// The graph of the two tests below, a node :A {k: 1} with a relationship to
// a node :B, and the values of a, r, b and the path a-r-b once SET a.x = 2
// ran.
constexpr const char* kWrittenSetup = "CREATE (:A {k: 1})-[:R]->(:B)";
struct WrittenValues {
  std::string a, r, b, path;
};
WrittenValues written_values() {
  WrittenValues v{R"({"elementId":"1","identity":1,"labels":["A"],"properties":{"k":1,"x":2}})",
                  R"({"elementId":"1","end":2,"identity":1,"properties":{},"start":1,"type":"R"})",
                  R"({"elementId":"2","identity":2,"labels":["B"],"properties":{}})", ""};
  v.path = "[" + v.a + "," + v.r + "," + v.b + "]";
  return v;
}

// A value built before a block's writes that holds nodes or relationships
// (a path, a list, a map) returns them as the writes left them, as a
// variable naming them does; one the block deleted keeps what was read.
TEST(CarriedVariables, ValuesHoldingEntitiesShowWrites) {
  const char* setup = kWrittenSetup;
  const auto [a, r, b, path] = written_values();
  expect_on_every_route({
      {"path", setup, "MATCH p = (a:A)-->() WITH p, a SET a.x = 2 RETURN p", nullptr, {"[" + path + "]"}},
      {"path nodes", setup, "MATCH p = (a:A)-->() WITH p, a REMOVE a.k RETURN nodes(p)", nullptr,
       {R"([[{"elementId":"1","identity":1,"labels":["A"],"properties":{}},)" + b + "]]"}},
      {"path relationships", setup, "MATCH p = (:A)-[r]->() WITH p, r SET r.w = 3 RETURN relationships(p)", nullptr,
       {R"([[{"elementId":"1","end":2,"identity":1,"properties":{"w":3},"start":1,"type":"R"}]])"}},
      {"path label", setup, "MATCH p = (a:A)-->() WITH p, a SET a:C RETURN nodes(p)[0]", nullptr,
       {R"([{"elementId":"1","identity":1,"labels":["A","C"],"properties":{"k":1}}])"}},
      {"list", setup, "MATCH (a:A) WITH a, [a] AS l SET a.x = 2 RETURN l", nullptr, {"[[" + a + "]]"}},
      {"map", setup, "MATCH (a:A) WITH a, {n: a, m: {identity: 1}} AS m SET a.x = 2 RETURN m", nullptr,
       {R"([{"m":{"identity":1},"n":)" + a + "}]"}},
      {"collected", setup, "MATCH (a:A) WITH a, collect(a) AS c SET a.x = 2 RETURN c", nullptr, {"[[" + a + "]]"}},
      {"collected paths", setup, "MATCH p = (a:A)-->() WITH a, collect(p) AS ps SET a.x = 2 RETURN ps", nullptr,
       {"[[" + path + "]]"}},
      {"passed on", setup, "MATCH (a:A) WITH a, [a] AS l SET a.x = 2 WITH l RETURN l", nullptr, {"[[" + a + "]]"}},
      {"deleted end", setup, "MATCH p = (a:A)-->(b) WITH p, a, b SET a.x = 2 DETACH DELETE b RETURN p", nullptr,
       {"[" + path + "]"}},
      {"collect of a list", setup, "MATCH (a:A) WITH a, [a] AS l SET a.x = 2 RETURN collect(l)", nullptr,
       {"[[[" + a + "]]]"}},
      {"collect of a path", setup, "MATCH p = (a:A)-->() WITH p, a SET a.x = 2 RETURN collect(p)", nullptr,
       {"[[" + path + "]]"}},
      {"collect of a map, grouped", setup, "MATCH (a:A) WITH a, {n: a} AS m SET a.x = 2 RETURN a.k, collect(m)",
       nullptr, {"[1,[{\"n\":" + a + "}]]"}},
  });
}

// A path a WITH passes on after the block's writes holds the graph's nodes
// and relationships as the writes left them, whether a later block reads the
// path itself, its parts or a list or map holding it; an entity the block
// deleted keeps what was read, as in a list.
TEST(CarriedVariables, PathsPassedOnAfterWritesShowThem) {
  const char* setup = kWrittenSetup;
  const auto [a, r, b, path] = written_values();
  expect_on_every_route({
      {"path", setup, "MATCH p = (a:A)-->() WITH p, a SET a.x = 2 WITH p MATCH (:B) RETURN nodes(p)[0].x, p",
       nullptr, {"[2," + path + "]"}},
      {"renamed, relationship set", setup,
       "MATCH p = (:A)-[r]->() WITH p, r SET r.w = 3 WITH p AS q MATCH (:B) RETURN q", nullptr,
       {R"([[{"elementId":"1","identity":1,"labels":["A"],"properties":{"k":1}},)"
        R"({"elementId":"1","end":2,"identity":1,"properties":{"w":3},"start":1,"type":"R"},)" +
        b + "]]"}},
      {"parts, property removed and label set", setup,
       "MATCH p = (a:A)-->() WITH p, a REMOVE a.k SET a:C "
       "WITH nodes(p) AS ns, relationships(p) AS rs, length(p) AS n MATCH (:B) RETURN ns, rs, n",
       nullptr, {R"([[{"elementId":"1","identity":1,"labels":["A","C"],"properties":{}},)" + b + "],[" + r + "],1]"}},
      {"distinct and ordered", setup,
       "MATCH p = (a:A)-->() WITH p, a SET a.x = 2 WITH DISTINCT p ORDER BY length(p) MATCH (:B) RETURN p", nullptr,
       {"[" + path + "]"}},
      {"variable length", setup, "MATCH p = (a:A)-[*1..2]->() WITH p, a SET a.x = 2 WITH p MATCH (:B) RETURN p",
       nullptr, {"[" + path + "]"}},
      {"merge action", setup,
       "MATCH p = (a:A)-->() WITH p, a MERGE (a)-[:S]->(:C) ON CREATE SET a.x = 2 WITH p MATCH (:B) RETURN p",
       nullptr, {"[" + path + "]"}},
      {"in a list and a map", setup,
       "MATCH p = (a:A)-->() WITH [p] AS l, {p: p} AS m, a SET a.x = 2 WITH l, m MATCH (:B) RETURN l, m", nullptr,
       {"[[" + path + "],{\"p\":" + path + "}]"}},
      {"deleted end", setup,
       "MATCH p = (a:A)-->(b) WITH p, [b] AS l, a, b SET a.x = 2 DETACH DELETE b WITH p, l MATCH (:A) RETURN p, l",
       nullptr, {"[" + path + ",[" + b + "]]"}},
  });
}

// Lists and maps a query wrote keep their members when the block writes,
// however much they look like a node, a relationship or a path: only the
// entities a value holds are read again.
TEST(CarriedVariables, WrittenValuesShapedLikeEntitiesStayAsWritten) {
  const char* setup = "CREATE (:A {k: 1})-[:R]->(:B)";
  const std::string node = R"({"elementId":"1","identity":1,"labels":["A"],"properties":{"k":1}})";
  const std::string rel = R"({"elementId":"1","end":2,"identity":1,"properties":{},"start":1,"type":"R"})";
  const std::string node_map = "{elementId: '1', identity: 1, labels: ['A'], properties: {k: 1}}";
  const std::string rel_map = "{elementId: '1', end: 2, identity: 1, properties: {}, start: 1, type: 'R'}";
  const std::string path_list = "[" + node_map + ", " + rel_map + ", " + node_map + "]";
  const std::vector<std::string> queries = {
      "MATCH (a:A) WITH a, " + node_map + " AS m SET a.x = 2 RETURN m",
      "MATCH (a:A) WITH a, [" + node_map + "] AS m SET a.x = 2 RETURN m",
      "MATCH (a:A) WITH a, {m: " + node_map + "} AS m SET a.x = 2 RETURN m",
      "MATCH (a:A) WITH a, [" + path_list + "] AS m SET a.x = 2 RETURN m",
      "MATCH (a:A) WITH a, [" + node_map + "] AS m SET a.x = 2 RETURN collect(m)",
  };
  const std::vector<std::string> expected = {
      "[" + node + "]",
      "[[" + node + "]]",
      "[{\"m\":" + node + "}]",
      "[[[" + node + "," + rel + "," + node + "]]]",
      "[[[" + node + "]]]",
  };
  std::vector<CarriedCase> cases;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    cases.push_back({queries[i].c_str(), setup, queries[i].c_str(), nullptr, {expected[i]}});
  }
  expect_on_every_route(cases);
}

// A long list held before the writes comes back whole, each element as the
// writes left it.
TEST(CarriedVariables, LongHeldListShowsWrites) {
  std::string list;
  for (int i = 1; i <= 2000; ++i) {
    const std::string id = std::to_string(i);
    list += (i == 1 ? "" : ",") + std::string(R"({"elementId":")") + id + R"(","identity":)" + id +
            R"(,"labels":["N"],"properties":{"k":)" + id + (i == 2 ? R"(,"x":1)" : "") + "}}";
  }
  expect_on_every_route({
      {"collected", "UNWIND range(1, 2000) AS i CREATE (:N {k: i})",
       "MATCH (a:N) WITH a ORDER BY a.k WITH collect(a) AS c MATCH (b:N {k: 2}) SET b.x = 1 RETURN c",
       nullptr, {"[[" + list + "]]"}},
  });
}

// Nodes and relationships gathered by collect() stay entities: an element
// read back from the list has its properties, grouped or not.
TEST(CarriedVariables, CollectedEntitiesKeepProperties) {
  const char* setup = "CREATE (:P {k: 1, x: 10})-[:R {w: 3}]->(:P {k: 1, x: 20}), (:P {k: 2, x: 30})";
  expect_on_every_route({
      {"grouped", setup, "MATCH (n:P) WITH n.k AS k, collect(n) AS ns RETURN k, ns[0].x + size(ns)", nullptr,
       {"[1,12]", "[2,31]"}},
      {"whole", setup, "MATCH (n:P) WITH collect(n) AS ns RETURN [m IN ns WHERE m.x > 10 | m.x]", nullptr,
       {"[[20,30]]"}},
      {"distinct", setup, "MATCH (n:P) WITH collect(DISTINCT n) AS ns RETURN head(ns).x + last(ns).x", nullptr,
       {"[40]"}},
      {"conditional", setup, "MATCH (n:P) WITH collect(CASE WHEN n.k = 2 THEN n END) AS ns RETURN ns[0].x", nullptr,
       {"[30]"}},
      {"relationship", setup, "MATCH ()-[r:R]->() WITH collect(r) AS rs RETURN rs[0].w, type(rs[0])", nullptr,
       {R"([3,"R"])"}},
      {"unwound", setup, "MATCH (n:P) WITH n.k AS k, collect(n) AS ns UNWIND ns AS m RETURN k, m.x", nullptr,
       {"[1,10]", "[1,20]", "[2,30]"}},
  });
}

// startNode(r) and endNode(r) in a WHERE are the nodes at the ends: their
// properties are read, and they equal the node variables bound there.
TEST(CarriedVariables, WhereReadsRelationshipEnds) {
  const char* setup = "CREATE (:P {k: 1})-[:R]->(:P {k: 2, x: 2}), (:P {k: 5})-[:R]->(:P {k: 6, x: 3})";
  const char* hits = "MATCH ()-[r:R]->(b) WHERE r.hit = 1 RETURN b.k";
  expect_on_every_route({
      {"end property", setup, "MATCH ()-[r:R]->() WHERE endNode(r).x = 2 RETURN r.hit", nullptr, {"[null]"}},
      {"start equals", setup, "MATCH (a)-[r:R]-(b) WHERE startNode(r) = a RETURN a.k, b.k", nullptr,
       {"[1,2]", "[5,6]"}},
      {"end differs", setup, "MATCH (a)-[r:R]-(b) WHERE endNode(r) <> b RETURN a.k, b.k", nullptr,
       {"[2,1]", "[6,5]"}},
      {"set by end property", setup, "MATCH ()-[r:R]->() WHERE endNode(r).x = 2 SET r.hit = 1", hits, {"[2]"}},
      {"set by start", setup, "MATCH (a)-[r:R]-() WHERE startNode(r) = a AND a.k > 2 SET r.hit = 1", hits, {"[6]"}},
      {"type in a pattern test", "CREATE (a:A {k: 1})-[:R]->(:B), (a)-[:T]->(:C)",
       "MATCH (n) WHERE EXISTS { (n)-[r]->() WHERE type(r) = 'T' } RETURN n.k", nullptr, {"[1]"}},
  });
}

// An inline property of one node pattern that reads another node of the
// same MATCH, beside it or in a later pattern.
TEST(CarriedVariables, InlinePropertyReadsAnotherPattern) {
  const char* setup = "CREATE (:P {k: 1, k2: 2, name: 'a'}), (:P {k: 2, name: 'b'}), (:P {k: 3, k2: 1, name: 'c'})";
  expect_on_every_route({
      {"two patterns", setup, "MATCH (a:P), (c:P {k: a.k2}) RETURN a.name, c.name", nullptr,
       {R"(["a","b"])", R"(["c","a"])"}},
      {"three patterns", setup, "MATCH (a:P), (c:P {k: a.k2}), (d:P) RETURN a.name, c.name, count(d)", nullptr,
       {R"(["a","b",3])", R"(["c","a",3])"}},
      {"before set", setup, "MATCH (a:P), (c:P {k: a.k2}) SET c.from = a.name", "MATCH (c:P) RETURN c.name, c.from",
       {R"(["a","c"])", R"(["b","a"])", R"(["c",null])"}},
  });
}

// A variable-length relationship of an OPTIONAL MATCH with inline
// properties tests them on every hop.
TEST(CarriedVariables, OptionalVariableLengthWithProperties) {
  const char* setup =
      "CREATE (:A {name: 'a'})-[:T {w: 1}]->(:B {name: 'b'})-[:T {w: 1}]->(:C {name: 'c'})-[:T {w: 2}]->"
      "(:D {name: 'd'}), (:A {name: 'lone'})";
  expect_on_every_route({
      {"reach", setup, "MATCH (a:A) OPTIONAL MATCH (a)-[:T* {w: 1}]->(x) RETURN a.name, x.name", nullptr,
       {R"(["a","b"])", R"(["a","c"])", R"(["lone",null])"}},
      {"then a hop", setup,
       "MATCH (a:A) OPTIONAL MATCH (a)-[:T* {w: 1}]->(x)-[:T {w: 2}]->(y) RETURN a.name, x.name, y.name", nullptr,
       {R"(["a","c","d"])", R"(["lone",null,null])"}},
      {"before set", setup, "MATCH (a:A) OPTIONAL MATCH (a)-[:T*2.. {w: 1}]->(x) SET x.far = true",
       "MATCH (x) WHERE x.far RETURN x.name", {R"(["c"])"}},
  });
}

// A node (relationship) unwound from a list that a later OPTIONAL MATCH
// names is still that entity in the WHERE of an OPTIONAL MATCH before it:
// its keys, properties, equality, pattern tests and list elements.
TEST(CarriedVariables, UnwoundEntityInEarlierOptionalWhere) {
  const char* setup = "CREATE (:B:C {name: 'n0'})-[:T {f: 0.0}]->(:B:C {name: 'n4'})";
  const std::string nodes = "MATCH (a0) WITH collect(a0) AS l UNWIND l AS a0 OPTIONAL MATCH (a1:C)";
  const std::string later = " OPTIONAL MATCH (a0)-->(x) RETURN a0.name, a1.name, x.name";
  const std::vector<std::string> first_only = {R"(["n0","n0","n4"])", R"(["n0","n4","n4"])", R"(["n4",null,null])"};
  const std::string keys =
      nodes + "<-[r2]-() WHERE keys(a0) IS NOT NULL OPTIONAL MATCH ()-[:T {f: 0.5}]-(a0) RETURN a1.name";
  const std::string property = nodes + " WHERE a0.name = 'n0'" + later;
  const std::string equal = nodes + " WHERE a0 = a1" + later;
  const std::string pattern = nodes + " WHERE a0.name = 'n0' AND (a0)-->()" + later;
  const std::string element = nodes + " WHERE [y IN [a0] | y.name][0] = 'n0'" + later;
  const std::string write = nodes + " WHERE a0.name = 'n0' OPTIONAL MATCH (a0)-->(x) SET a1.by = a0.name";
  const std::string relationship =
      "MATCH ()-[r]->() WITH collect(r) AS l UNWIND l AS r OPTIONAL MATCH (a1:C) WHERE keys(r) = ['f'] "
      "OPTIONAL MATCH ()-[r]->(x) RETURN a1.name, x.name";
  expect_on_every_route({
      {"keys", setup, keys.c_str(), nullptr, {R"(["n4"])", R"(["n4"])"}},
      {"property", setup, property.c_str(), nullptr, first_only},
      {"equality", setup, equal.c_str(), nullptr, {R"(["n0","n0","n4"])", R"(["n4","n4",null])"}},
      {"pattern test", setup, pattern.c_str(), nullptr, first_only},
      {"list element", setup, element.c_str(), nullptr, first_only},
      {"before set", setup, write.c_str(), "MATCH (n) RETURN n.name, n.by", {R"(["n0","n0"])", R"(["n4","n0"])"}},
      {"relationship", setup, relationship.c_str(), nullptr, {R"(["n0","n4"])", R"(["n4","n4"])"}},
  });
}

// A node (relationship) a WITH hands on as a value, into a block its own
// UNWIND drives, is the entity a later OPTIONAL MATCH of that block starts
// from.
TEST(CarriedVariables, CarriedValueNamedByOptionalMatchAfterUnwind) {
  const char* setup = "CREATE (:C {i: 1})-[:R {w: 2}]->({name: 'n8', l: [1.0]})";
  expect_on_every_route({
      {"regrouped", setup,
       "MATCH (a0)-[r1]-(:C) UNWIND [a0, a0] AS x2 WITH r1, x2, collect(a0) AS qlist UNWIND qlist AS a0 "
       "OPTIONAL MATCH (a3:A)<-[:T {f: 2.5}]-(x2) RETURN count(x2.l) AS c3",
       nullptr,
       {"[2]"}},
      {"node", setup,
       "MATCH (a0)-[r1]-(:C) UNWIND [a0, a0] AS x2 WITH x2 UNWIND [1, 2] AS k OPTIONAL MATCH (a3)-->(x2) "
       "RETURN k, x2.l, a3.i",
       nullptr,
       {"[1,[1.0],1]", "[1,[1.0],1]", "[2,[1.0],1]", "[2,[1.0],1]"}},
      {"relationship", setup,
       "MATCH ()-[r1]->() WITH collect(r1) AS rs UNWIND rs AS r WITH r UNWIND [1] AS k "
       "OPTIONAL MATCH (a3)-[r]->(z) RETURN r.w, a3.i, z.name",
       nullptr,
       {R"([2,1,"n8"])"}},
  });
}

}  // namespace
}  // namespace zarn_test
