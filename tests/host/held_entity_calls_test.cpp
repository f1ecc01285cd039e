// properties(), labels(), type(), keys(), id(), startNode(), endNode() and
// label tests of a node or relationship held in a value (unwound from a
// collected list, or picked out of a list literal) answer as they do for the
// plain variable: in RETURN, in a WHERE beside a pattern predicate, in a later
// MATCH's WHERE, in ORDER BY and as aggregate arguments, on both read routes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace zarn_test {
namespace {

struct HeldEntityCallCase {
  const char* held;   // the entity read through a value
  const char* plain;  // the same statement over the plain variable
  std::vector<std::string> expected;  // sorted JSON rows of both
};

constexpr const char* kHeldEntityGraph =
    "CREATE (:A {k: 1})-[:T {k: 5}]->(:B {k: 2})-[:U {k: 7}]->(:A {k: 3})";

// `check` on a fresh handle holding the graph, once per read route.
void on_each_held_entity_route(const std::function<void(zarn_db* db, const char* fast)>& check) {
  for (const char* fast : {"1", "0"}) {
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
    ASSERT_EQ(run_text(db, kHeldEntityGraph), "ok");
    const SwitchScope route_switch(fast, kReadFastPathSwitch);
    check(db, fast);
    zarn_close(db);
  }
}

void expect_held_entity_rows(const std::vector<HeldEntityCallCase>& cases) {
  for (const HeldEntityCallCase& c : cases) {
    on_each_held_entity_route([&c](zarn_db* db, const char* fast) {
      EXPECT_EQ(sorted_rows(db, c.held), c.expected) << c.held << " (fast path " << fast << ")";
      EXPECT_EQ(sorted_rows(db, c.plain), c.expected) << c.plain << " (fast path " << fast << ")";
    });
  }
}

TEST(HeldEntityCalls, PropertiesOfAHeldEntityAreThoseOfTheEntity) {
  expect_held_entity_rows({
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m RETURN properties(m) AS p ORDER BY p.k",
       "MATCH (n) RETURN properties(n) AS p ORDER BY p.k",
       {R"([{"k":1}])", R"([{"k":2}])", R"([{"k":3}])"}},
      {"MATCH (n) RETURN properties([n][0]) AS p", "MATCH (n) RETURN properties(n) AS p",
       {R"([{"k":1}])", R"([{"k":2}])", R"([{"k":3}])"}},
      {"MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS m RETURN type(m), properties(m), keys(m)",
       "MATCH ()-[r]->() RETURN type(r), properties(r), keys(r)",
       {R"(["T",{"k":5},["k"]])", R"(["U",{"k":7},["k"]])"}},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m WITH m WHERE properties(m).k > 1 "
       "RETURN m.k ORDER BY properties(m).k DESC",
       "MATCH (n) WITH n WHERE properties(n).k > 1 RETURN n.k ORDER BY properties(n).k DESC", {"[2]", "[3]"}},
      {"MATCH (n) WHERE properties([n][0]).k = 2 RETURN n.k", "MATCH (n) WHERE properties(n).k = 2 RETURN n.k",
       {"[2]"}},
      {"MATCH (a)-->() WITH collect(a) AS qlist UNWIND qlist AS m UNWIND [properties(m).k, null] AS x RETURN x",
       "MATCH (a)-->() UNWIND [properties(a).k, null] AS x RETURN x", {"[1]", "[2]", "[null]", "[null]"}},
      {"UNWIND [{a: 1}, null] AS m RETURN properties(m) AS p", "RETURN properties({a: 1}) AS p UNION ALL "
       "RETURN properties(null) AS p",
       {R"([null])", R"([{"a":1}])"}},
  });
}

TEST(HeldEntityCalls, AggregateArgumentsReadTheHeldEntity) {
  expect_held_entity_rows({
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m RETURN collect(properties(m).k) AS c, "
       "sum(properties(m).k) AS s",
       "MATCH (n) RETURN collect(properties(n).k) AS c, sum(properties(n).k) AS s", {"[[1,2,3],6]"}},
      {"MATCH ()-[r]->() RETURN sum(endNode([r][0]).k) AS s, collect(startNode([r, 1][0]).k) AS c",
       "MATCH ()-[r]->() RETURN sum(endNode(r).k) AS s, collect(startNode(r).k) AS c", {"[5,[1,2]]"}},
      {"MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS m RETURN sum(endNode(m).k) AS s, "
       "collect(startNode(m).k) AS c",
       "MATCH ()-[r]->() RETURN sum(endNode(r).k) AS s, collect(startNode(r).k) AS c", {"[5,[1,2]]"}},
      {"MATCH (a)-[r]->() RETURN a.k AS ak, max(properties([r][0]).k) AS s, collect(labels([a][0])) AS c, "
       "count(type([r][0])) AS t",
       "MATCH (a)-[r]->() RETURN a.k AS ak, max(properties(r).k) AS s, collect(labels(a)) AS c, count(type(r)) AS t",
       {R"([1,5,[["A"]],1])", R"([2,7,[["B"]],1])"}},
  });
}

TEST(HeldEntityCalls, WhereBesideAPatternPredicateReadsTheHeldEntity) {
  expect_held_entity_rows({
      {"MATCH (a2) WHERE labels([a2][0]) = ['A'] AND (a2)-->() RETURN a2.k",
       "MATCH (a2) WHERE labels(a2) = ['A'] AND (a2)-->() RETURN a2.k", {"[1]"}},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m WITH m WHERE labels(m) = ['A'] AND (m)-->() RETURN m.k",
       "MATCH (n) WITH n WHERE labels(n) = ['A'] AND (n)-->() RETURN n.k", {"[1]"}},
      {"MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS m WITH m "
       "WHERE startNode(m).k = 1 AND keys(m) = ['k'] AND ()-[m]->() RETURN m.k",
       "MATCH ()-[r]->() WITH r WHERE startNode(r).k = 1 AND keys(r) = ['k'] AND ()-[r]->() RETURN r.k", {"[5]"}},
      {"MATCH ()-[r]->() WHERE type([r][0]) = 'T' AND startNode([r][0]).k = 1 AND keys([r][0]) = ['k'] "
       "AND ()-[r]->() RETURN r.k",
       "MATCH ()-[r]->() WHERE type(r) = 'T' AND startNode(r).k = 1 AND keys(r) = ['k'] AND ()-[r]->() RETURN r.k",
       {"[5]"}},
      {"MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS m WITH m WHERE endNode(m).k = 3 AND ()-[m]->() "
       "RETURN m.k",
       "MATCH ()-[r]->() WITH r WHERE endNode(r).k = 3 AND ()-[r]->() RETURN r.k", {"[7]"}},
      {"MATCH (n) WHERE id([n][0]) = id(n) AND properties([n][0]).k < 3 AND (n)-->() RETURN n.k",
       "MATCH (n) WHERE properties(n).k < 3 AND (n)-->() RETURN n.k", {"[1]", "[2]"}},
  });
}

// The WHERE of a MATCH reads a value from the rows before it: type(),
// properties() and label tests of an entity it holds answer as for the
// plain variable carried into that MATCH.
TEST(HeldEntityCalls, MatchWhereReadsAnEntityHeldFromEarlierRows) {
  expect_held_entity_rows({
      {"MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS m MATCH (x) "
       "WHERE type(m) = 'T' AND properties(m).k = 5 RETURN x.k",
       "MATCH ()-[r]->() WITH r MATCH (x) WHERE type(r) = 'T' AND properties(r).k = 5 RETURN x.k",
       {"[1]", "[2]", "[3]"}},
      {"MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS m MATCH (x)-->() WHERE type(m) = 'U' RETURN x.k",
       "MATCH ()-[r]->() WITH r MATCH (x)-->() WHERE type(r) = 'U' RETURN x.k", {"[1]", "[2]"}},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m MATCH (x)-->(y) WHERE properties(m).k = y.k "
       "RETURN x.k",
       "MATCH (n) WITH n MATCH (x)-->(y) WHERE properties(n).k = y.k RETURN x.k", {"[1]", "[2]"}},
      {"MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS m OPTIONAL MATCH (x) "
       "WHERE type(m) = 'T' AND x.k = properties(m).k - 4 RETURN x.k",
       "MATCH ()-[r]->() WITH r OPTIONAL MATCH (x) WHERE type(r) = 'T' AND x.k = properties(r).k - 4 RETURN x.k",
       {"[1]", "[null]"}},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m MATCH (x:B) WHERE m:A RETURN m.k",
       "MATCH (n) WITH n MATCH (x:B) WHERE n:A RETURN n.k", {"[1]", "[3]"}},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m MATCH (x:B) WHERE NOT m:A:B RETURN m.k",
       "MATCH (n) WITH n MATCH (x:B) WHERE NOT n:A:B RETURN n.k", {"[1]", "[2]", "[3]"}},
      {"MATCH (n) MATCH (x:B) WHERE [n][0]:A RETURN n.k", "MATCH (n) MATCH (x:B) WHERE n:A RETURN n.k",
       {"[1]", "[3]"}},
      {"MATCH (n)-->(x) WHERE [n][0]:B OR x:B RETURN n.k", "MATCH (n)-->(x) WHERE n:B OR x:B RETURN n.k",
       {"[1]", "[2]"}},
  });
}

TEST(HeldEntityCalls, LabelTestOfAHeldNodeIsThatOfTheNode) {
  expect_held_entity_rows({
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m RETURN m.k, m:A, [m][0]:B",
       "MATCH (n) RETURN n.k, n:A, n:B", {"[1,true,false]", "[2,false,true]", "[3,true,false]"}},
      {"MATCH (n) RETURN n.k, [n][0]:A", "MATCH (n) RETURN n.k, n:A", {"[1,true]", "[2,false]", "[3,true]"}},
      {"UNWIND [null] AS m RETURN m:A", "OPTIONAL MATCH (n:Missing) RETURN n:A", {"[null]"}},
  });
}

// A path variable is refused as the argument of properties() when the
// statement is read. A path picked out of a literal or a list, or carried by
// WITH under another name and picked so, is a value: properties() of it
// fails on a row that holds one, as keys() does, and a statement without
// rows answers none.
TEST(HeldEntityCalls, PropertiesOfAPathVariableIsRefused) {
  on_each_held_entity_route([](zarn_db* db, const char* fast) {
    const std::vector<std::string> refusal{"error: Invalid query: properties() requires a graph variable, got 'p'"};
    for (const char* statement : {"MATCH p = ()-->() RETURN properties(p)", "MATCH p = (:Z)-->() RETURN properties(p)"}) {
      EXPECT_EQ(sorted_rows(db, statement), refusal) << statement << " (fast path " << fast << ")";
    }
  });
}

// A path variable renamed by WITH (once or twice, beside other items, under
// DISTINCT, grouping or paging) is still a path variable: properties(),
// labels(), type() and size() of it are refused as of the plain variable,
// with or without rows to read.
TEST(HeldEntityCalls, APathRenamedByWithIsRefusedAsAPathVariable) {
  struct RenamedPathCase {
    const char* call;     // the call on the renamed path `w`
    const char* refusal;  // its refusal
  };
  const RenamedPathCase calls[] = {
      {"properties(w)", "properties() requires a graph variable, got 'w'"},
      {"labels(w)", "labels(): w is not a node variable"},
      {"type(w)", "type(): w is not an edge variable"},
      {"size(w)", "InvalidArgumentType: size() of the path 'w'; length() gives its length"},
  };
  const char* const shapes[] = {
      "MATCH p = {pattern} WITH p AS w RETURN {call}",
      "MATCH p = {pattern} WITH p AS w RETURN {call} AS x",
      "MATCH p = {pattern} WITH p AS w, a RETURN w, {call}",
      "MATCH p = {pattern} WITH p AS w RETURN DISTINCT {call}",
      "MATCH p = {pattern} WITH DISTINCT p AS w RETURN {call}",
      "MATCH p = {pattern} WITH p AS w LIMIT 1 RETURN {call}",
      "MATCH p = {pattern} WITH p AS w, count(*) AS c RETURN {call}",
      "MATCH p = {pattern} WITH p AS v WITH v AS w RETURN {call}",
      "MATCH p = {pattern} WITH p AS w WITH w RETURN {call}",
      "MATCH p = {pattern} WITH p AS w WITH {call} AS x RETURN x",
  };
  const auto replaced = [](std::string text, const std::string& key, const std::string& value) {
    return text.replace(text.find(key), key.size(), value);
  };
  for (const char* pattern : {"(a)-->(b)", "(a:Z)-->(b)"}) {
    for (const RenamedPathCase& c : calls) {
      for (const char* shape : shapes) {
        const std::string statement = replaced(replaced(shape, "{pattern}", pattern), "{call}", c.call);
        const std::vector<std::string> refused{std::string("error: Invalid query: ") + c.refusal};
        on_each_held_entity_route([&](zarn_db* db, const char* fast) {
          EXPECT_EQ(sorted_rows(db, statement), refused) << statement << " (fast path " << fast << ")";
        });
      }
    }
  }
}

TEST(HeldEntityCalls, PropertiesOfAHeldPathIsATypeErrorOnItsRows) {
  struct HeldPathPropertiesCase {
    const char* statement;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> failed{"error: TypeError: properties() argument must be a map, a node or a relationship"};
  const std::vector<std::string> keys_failed{"error: TypeError: keys() argument must be a map, a node or a relationship"};
  const HeldPathPropertiesCase cases[] = {
      {"MATCH p = ()-->() RETURN properties([p][0])", failed},
      {"MATCH p = ()-->() RETURN properties(head([p, 1]))", failed},
      {"MATCH p = ()-->() RETURN properties(last([p, p])) AS m", failed},
      {"MATCH p = ()-->() RETURN properties([p][0]).k AS k", failed},
      {"MATCH p = ()-->() WITH properties([p][-1]) AS m RETURN m", failed},
      {"MATCH p = (a)-[:T]-(b:B {k: 2})-[r:U]->(c:A) WITH p AS v RETURN properties([v][0]).k AS k", failed},
      {"MATCH p = ()-->() WITH p AS v WITH properties(head([v])).k AS k RETURN k", failed},
      {"MATCH p = ()-->() WITH collect(p) AS ps RETURN properties(ps[0]).k AS k", failed},
      {"MATCH p = ()-->() WITH p AS v RETURN keys([v][0]) AS ks", keys_failed},
      {"MATCH p = (:Z)-->() RETURN properties([p][0]) AS m", {}},
      {"MATCH p = (:Z)-->() RETURN properties(head([p])).k AS k", {}},
      {"MATCH p = (a)-[:T]-(b:B {k: 5})-[r:U]->(c:A) WITH p AS v RETURN properties([v][0]).k AS k", {}},
      {"MATCH p = (:Z)-->() WITH p AS v WITH properties([v][0]).k AS k RETURN k", {}},
      {"MATCH p = (:Z)-->() WITH p AS v RETURN keys([v][0]) AS ks", {}},
      {"MATCH p = (:Z)-->() WITH collect(p) AS ps RETURN properties(ps[0]).k AS k", {"[null]"}},
  };
  for (const HeldPathPropertiesCase& c : cases) {
    on_each_held_entity_route([&c](zarn_db* db, const char* fast) {
      EXPECT_EQ(sorted_rows(db, c.statement), c.rows) << c.statement << " (fast path " << fast << ")";
    });
  }
}

// A node variable is refused as the argument of startNode() or endNode()
// when the statement is read; a value learns it holds a node only when it
// runs, and fails then.
TEST(HeldEntityCalls, EndsOfAHeldValueOtherThanARelationshipAreATypeError) {
  struct HeldNodeEndCase {
    const char* statement;
    const char* error;
  };
  const HeldNodeEndCase cases[] = {
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m RETURN startNode(m)",
       "error: TypeError: InvalidArgumentType: startNode() argument must be a relationship"},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m RETURN endNode(m).k",
       "error: TypeError: InvalidArgumentType: endNode() argument must be a relationship"},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m WITH m WHERE startNode(m) IS NULL RETURN m",
       "error: TypeError: InvalidArgumentType: startNode() argument must be a relationship"},
      {"WITH {a: 1} AS m RETURN startNode(m)",
       "error: TypeError: InvalidArgumentType: startNode() argument must be a relationship"},
      {"UNWIND [{a: 1}] AS m RETURN endNode(m)",
       "error: TypeError: InvalidArgumentType: endNode() argument must be a relationship"},
      {"RETURN startNode({a: 1})", "error: TypeError: InvalidArgumentType: startNode() argument must be a relationship"},
      {"UNWIND [null] AS m RETURN endNode(m) AS e", "[null]"},
  };
  for (const HeldNodeEndCase& c : cases) {
    on_each_held_entity_route([&c](zarn_db* db, const char* fast) {
      EXPECT_EQ(sorted_rows(db, c.statement), std::vector<std::string>{c.error})
          << c.statement << " (fast path " << fast << ")";
    });
  }
}

}  // namespace
}  // namespace zarn_test
