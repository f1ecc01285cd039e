// WHERE conditions on every route: a value used as a condition keeps the row
// only when it is true, its negation only when it is false (null and values
// of other types drop the row either way; list predicates over a null list
// are null), and large AND/OR filters whose normal form would be exponential
// still run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace where_conditions_test {

using Cells = std::vector<std::string>;
using zarn_test::query_cells;
using zarn_test::run_text;
using zarn_test::SwitchedDb;
using zarn_test::SwitchScope;

constexpr const char* kFlags =
    "CREATE (:Q {name: 'a', tags: ['x'], active: true, fl: [true], t: true})-[:T]->(:Q {name: 'b', tags: ['x'], "
    "active: false, fl: [false], t: false}), (:Q {name: 'c', tags: ['y'], active: true, fl: [], t: 'yes'})-[:T]->"
    "(:Q {name: 'd', t: 'no'})";

// A fresh handle holding `setup`, with one switch set for its lifetime.
struct ConditionCase {
  const char* condition;  // over the node n:Q
  Cells names;            // the names kept, ascending
};

const ConditionCase kConditions[] = {
    {"n.t", {"text:a"}},
    {"head(n.fl)", {"text:a"}},
    {"n.fl[0]", {"text:a"}},
    {"coalesce(n.t, false)", {"text:a"}},
    {"('x' IN n.tags) AND n.active", {"text:a"}},
    {"NOT coalesce(n.t, true)", {"text:b"}},
    {"NOT n.t", {"text:b"}},
    {"NOT NOT n.t", {"text:a"}},
    {"n.active OR head(n.fl)", {"text:a", "text:c"}},
    {"n.name", {}},
    // A list predicate or comprehension over a null list is null.
    {"all(y IN n.none WHERE y > 0)", {}},
    {"any(y IN n.none WHERE y > 0) = false", {}},
    {"NOT any(y IN n.none WHERE y)", {}},
    {"any(y IN n.none WHERE y) IS NULL", {"text:a", "text:b", "text:c", "text:d"}},
    {"(size([y IN n.none WHERE true]) % 3) IS NOT NULL", {}},
    {"any(y IN n.fl WHERE y)", {"text:a"}},
    // ... and reads the row's variables.
    {"size([y IN n.tags | n.name]) = 1", {"text:a", "text:b", "text:c"}},
    {"none(y IN n.tags WHERE y = n.name)", {"text:a", "text:b", "text:c"}},
    {"any(y IN [n.t] WHERE y = true)", {"text:a"}},
    // CASE is a value like any other.
    {"CASE WHEN n.name = 'b' THEN true ELSE n.t END", {"text:a", "text:b"}},
    {"CASE n.name WHEN 'c' THEN 1 END IN [1]", {"text:c"}},
};

// The statements that test the condition, each with the names it keeps.
std::vector<std::string> read_statements(const std::string& condition) {
  return {
      "MATCH (n:Q) WHERE " + condition + " RETURN n.name ORDER BY n.name",
      "MATCH (n:Q), (o:Q {name: 'd'}) WHERE " + condition + " RETURN n.name ORDER BY n.name",
      "MATCH (n:Q) WITH n WHERE " + condition + " RETURN n.name ORDER BY n.name",
      "UNWIND [1] AS one MATCH (n:Q) WHERE " + condition + " RETURN n.name ORDER BY n.name",
      "MATCH (n:Q) WITH n, 1 AS one MATCH (n) WHERE " + condition + " RETURN n.name ORDER BY n.name",
  };
}

TEST(WhereConditions, ValueConditionsKeepOnlyTrueRowsOnEveryReadRoute) {
  for (const char* route : {"1", "0"}) {
    SCOPED_TRACE(route);
    SwitchedDb db(zarn_test::kReadFastPathSwitch, route, kFlags);
    for (const ConditionCase& c : kConditions) {
      for (const std::string& statement : read_statements(c.condition)) {
        SCOPED_TRACE(statement);
        EXPECT_EQ(db.cells(statement), c.names);
      }
    }
    EXPECT_EQ(db.cells("UNWIND [{f: true}, {f: false}] AS row MATCH (n:Q) WHERE row.f AND n.active "
                       "RETURN n.name, row.f ORDER BY n.name"),
              (Cells{"text:a", "bool:true", "text:c", "bool:true"}));
    EXPECT_EQ(db.cells("MATCH (n:Q) WHERE EXISTS { MATCH (n)-->(m) WHERE NOT m.t } RETURN n.name"),
              Cells{"text:a"});
    EXPECT_EQ(db.cells("MATCH (n:Q) RETURN n.name, size([(n)-->(m) WHERE m.t | m]), "
                       "size([(n)-->(m) WHERE NOT m.t | m]) ORDER BY n.name"),
              (Cells{"text:a", "int:0", "int:1", "text:b", "int:0", "int:0", "text:c", "int:0", "int:0", "text:d",
                     "int:0", "int:0"}));
  }
}

TEST(WhereConditions, ValueConditionsKeepOnlyTrueRowsInWriteBlocks) {
  for (const char* route : {"1", "0"}) {
    SCOPED_TRACE(route);
    for (const ConditionCase& c : kConditions) {
      SCOPED_TRACE(c.condition);
      SwitchedDb db(zarn_test::kSmallWriteSwitch, route, kFlags);
      EXPECT_EQ(db.run(std::string("MATCH (n:Q) WHERE ") + c.condition + " SET n.hit = true"), "ok");
      EXPECT_EQ(db.cells("MATCH (n:Q) WHERE n.hit = true RETURN n.name ORDER BY n.name"), c.names);
    }
  }
}

// `terms` ANDed pairs (v.a<i> = 1 OR v.b<i> = 2): 2^terms branches in
// disjunctive normal form.
std::string wide_filter(const std::string& v, int terms) {
  std::string out;
  for (int i = 0; i < terms; ++i) {
    if (i > 0) out += " AND ";
    out += "(" + v + ".a" + std::to_string(i) + " = 1 OR " + v + ".b" + std::to_string(i) + " = 2)";
  }
  return out;
}

// Nodes 'hit' and 'miss' and a relationship of each kind between them:
// 'hit' passes every pair of the filter, 'miss' fails the last one.
std::string wide_graph(int terms) {
  std::string props;
  for (int i = 0; i < terms - 1; ++i) props += ", a" + std::to_string(i) + ": 1";
  const std::string last = ", b" + std::to_string(terms - 1) + ": 2";
  return "CREATE (h:N {name: 'hit'" + props + last + "})-[:R {name: 'hit'" + props + last + "}]->(m:N {name: 'miss'" +
         props + "}), (m)-[:R {name: 'miss'" + props + "}]->(h)";
}

TEST(WhereConditions, WideOrFiltersRunOnEveryRoute) {
  for (const int terms : {9, 20, 50}) {
    SCOPED_TRACE(terms);
    const std::string setup = wide_graph(terms);
    const std::vector<std::string> reads = {
        "MATCH (n:N) WHERE " + wide_filter("n", terms) + " RETURN n.name",
        "MATCH (n:N)-[r:R]->() WHERE " + wide_filter("r", terms) + " RETURN r.name",
        "MATCH (n:N)-->(m) WHERE " + wide_filter("n", terms) + " RETURN n.name",
        "MATCH (n:N), (m:N {name: 'miss'}) WHERE " + wide_filter("n", terms) + " RETURN n.name",
    };
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      SwitchedDb read_db(zarn_test::kReadFastPathSwitch, route, setup);
      for (const std::string& read : reads) EXPECT_EQ(read_db.cells(read), Cells{"text:hit"}) << read;
      SwitchedDb write_db(zarn_test::kSmallWriteSwitch, route, setup);
      EXPECT_EQ(write_db.run("MATCH (n:N) WHERE " + wide_filter("n", terms) + " SET n.seen = true"), "ok");
      EXPECT_EQ(write_db.cells("MATCH (n:N) WHERE n.seen RETURN n.name"), Cells{"text:hit"});
    }
  }
}

}  // namespace where_conditions_test
