// Statements that cannot mean what they say fail before anything runs, with
// an error that names the variable, column or construct: a relationship
// written without exactly one type, two columns with one name, a value or
// another kind of element taken for a node, relationship or path, a
// variable bound twice, a deleted entity read or written, and an aggregate
// where no aggregation takes place (ORDER BY after an aggregation reading
// what the groups no longer have among them). Reads are checked on the read
// fast path and on the staged script, writes with the small-write fast path
// on and off; a failed write leaves the graph as it was. Their valid
// neighbours keep their answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace semantic_errors_test {

using zarn_test::query_cells;
using zarn_test::run_text;

constexpr const char* kGraph =
    "CREATE (:P {k: 'x', name: 'a'})-[:R {w: 5}]->(:P {k: 'x', name: 'b'}), (:P {k: 'y', name: 'c'})";

// The cells of `cypher` on a fresh handle holding kGraph, with the switch
// `variable` set to `value`.
std::vector<std::string> cells_with(const char* variable, const char* value, const char* cypher) {
  zarn_test::SwitchScope scope(value, variable);
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
  EXPECT_EQ(run_text(db, kGraph), "ok");
  std::vector<std::string> out = query_cells(db, cypher);
  zarn_close(db);
  return out;
}

struct Refused {
  const char* cypher;
  std::string message;
};

std::string deleted(const std::string& name) {
  return "DeletedEntityAccess: variable '" + name + "' refers to an entity deleted earlier";
}

std::string no_single_type(const std::string& clause) {
  return "NoSingleRelationshipType: a relationship in " + clause + " needs exactly one type";
}

std::string not_a_column(const std::string& place, const std::string& name) {
  return "UndefinedVariable: the " + place + " can only use its columns, and '" + name + "' is not one";
}

void expect_refused_on_read_routes(const Refused& c) {
  for (const char* route : {"1", "0"}) {
    const std::vector<std::string> got = cells_with(zarn_test::kReadSwitch, route, c.cypher);
    ASSERT_EQ(got.size(), 1u) << c.cypher << " (read fast path " << route << ")";
    EXPECT_TRUE(got[0].starts_with("error: ") && got[0].find(c.message) != std::string::npos)
        << c.cypher << " (read fast path " << route << ") gave " << got[0];
  }
}

TEST(SemanticErrors, ReadsThatCannotMeanWhatTheySayAreRefused) {
  const Refused cases[] = {
      // Two columns with one name, written or through *.
      {"WITH 1 AS a, 2 AS a RETURN a", "ColumnNameConflict: more than one column is named 'a'"},
      {"WITH 1 AS a, 2 AS a RETURN *", "ColumnNameConflict: more than one column is named 'a'"},
      {"MATCH (n:P) RETURN n.k AS k, n.name AS k", "ColumnNameConflict: more than one column is named 'k'"},
      {"MATCH (n:P) RETURN n.k, n.k", "ColumnNameConflict: more than one column is named 'n.k'"},
      {"MATCH (n:P) RETURN n, n", "ColumnNameConflict: more than one column is named 'n'"},
      {"MATCH (n:P) WITH n, n.k AS k RETURN *, k", "ColumnNameConflict: more than one column is named 'k'"},
      {"UNWIND [1] AS x RETURN x + 1, x + 1", "ColumnNameConflict: more than one column is named 'x+1'"},
      // A value, or another kind of element, where a pattern needs a node,
      // a relationship or a path.
      {"WITH 1 AS r MATCH ()-[r]-() RETURN r", "VariableTypeConflict: variable 'r' is an integer, not a relationship"},
      {"WITH [1] AS n MATCH (n) RETURN n", "VariableTypeConflict: variable 'n' is a list, not a node"},
      {"MATCH (n:P) MATCH ()-[n]->() RETURN n", "VariableTypeConflict: variable 'n' is a node, not a relationship"},
      {"MATCH ()-[r]->() MATCH (r) RETURN r", "VariableTypeConflict: variable 'r' is a relationship, not a node"},
      {"WITH 'x' AS p MATCH p = ()-->() RETURN p", "VariableAlreadyBound: variable 'p' is already bound"},
      {"MATCH p = ()-->() MATCH p = ()-->() RETURN p", "VariableAlreadyBound: variable 'p' is already bound"},
      // A variable bound again.
      {"UNWIND [1, 2] AS x UNWIND [3] AS x RETURN x", "VariableAlreadyBound: variable 'x' is already bound"},
      {"MATCH ()-[r]->() UNWIND [1] AS r RETURN r", "VariableAlreadyBound: variable 'r' is already bound"},
      // Aggregates where no aggregation takes place.
      {"RETURN [x IN [1, 2] | count(x)] AS l",
       "InvalidAggregation: aggregate function count() is not allowed in a list comprehension"},
      {"MATCH (n:P) RETURN any(x IN [1] WHERE count(*) > 0) AS b",
       "InvalidAggregation: aggregate function count() is not allowed in a list predicate"},
      {"MATCH (n:P) RETURN [(n)-->(m) | collect(m)] AS l",
       "InvalidAggregation: aggregate function collect() is not allowed in a pattern comprehension"},
      {"MATCH (n:P) RETURN n.k AS k ORDER BY count(*)",
       "InvalidAggregation: aggregate function count() is not allowed in the ORDER BY of a RETURN without aggregates"},
      {"MATCH (n:P) WITH n.k AS k ORDER BY max(n.name) RETURN k",
       "InvalidAggregation: aggregate function max() is not allowed in the ORDER BY of a WITH without aggregates"},
      {"MATCH (n:P) WHERE count(n) > 1 RETURN n",
       "InvalidAggregation: aggregate function count() is not allowed outside WITH and RETURN items"},
      {"MATCH (n:P) RETURN sum(count(*)) AS s",
       "InvalidAggregation: aggregate function count() is not allowed inside another aggregate"},
      // After an aggregation ORDER BY sorts groups: it reads their columns.
      {"MATCH (n:P) RETURN n.k AS k, count(*) AS c ORDER BY n.name",
       not_a_column("ORDER BY of an aggregating RETURN", "n")},
      {"MATCH (n:P) RETURN count(*) ORDER BY n.name", not_a_column("ORDER BY of an aggregating RETURN", "n")},
      {"MATCH (n:P) WITH n.k AS k, count(*) AS c ORDER BY n.name RETURN k, c",
       not_a_column("ORDER BY of an aggregating WITH", "n")},
      {"MATCH (n:P) WITH n.k AS k, count(*) AS c WHERE n.name = 'a' RETURN k, c",
       not_a_column("WHERE of an aggregating WITH", "n")},
      {"MATCH (n:P)-->(m) RETURN count(m) AS c ORDER BY n.k + count(m)",
       not_a_column("ORDER BY of an aggregating RETURN", "n")},
  };
  for (const Refused& c : cases) expect_refused_on_read_routes(c);
}

TEST(SemanticErrors, ValidNeighboursKeepTheirAnswers) {
  const struct {
    const char* cypher;
    std::vector<std::string> cells;
  } cases[] = {
      {"MATCH (n:P) RETURN n.k AS k, count(*) AS c ORDER BY k", {"text:x", "int:2", "text:y", "int:1"}},
      {"MATCH (n:P) RETURN n.k AS k, count(*) AS c ORDER BY n.k DESC", {"text:y", "int:1", "text:x", "int:2"}},
      {"MATCH (n:P) RETURN n.k, count(*) AS c ORDER BY c DESC, n.k", {"text:x", "int:2", "text:y", "int:1"}},
      {"MATCH (n:P) RETURN n.k AS k, count(*) AS c ORDER BY count(*)", {"text:y", "int:1", "text:x", "int:2"}},
      {"MATCH (n:P) WITH n.k AS k, count(*) AS c ORDER BY c RETURN k", {"text:y", "text:x"}},
      {"MATCH (n:P) RETURN n.name AS name, count(*) AS c ORDER BY name DESC",
       {"text:c", "int:1", "text:b", "int:1", "text:a", "int:1"}},
      {"MATCH (n:P) RETURN n.name AS name ORDER BY n.k DESC, name", {"text:c", "text:a", "text:b"}},
      {"MATCH (n:P) WITH n.k AS k, count(*) AS c WHERE c > 1 RETURN k", {"text:x"}},
      {"MATCH (n:P) WITH n, count(*) AS c WHERE n.name > 'a' RETURN n.name ORDER BY n.name", {"text:b", "text:c"}},
      {"MATCH (n:P) WITH n.name AS name WHERE n.k = 'y' RETURN name", {"text:c"}},
      // A comprehension's variable hides an outer one of the same name.
      {"WITH 1 AS x RETURN [x IN [{y: 2}] | x.y] AS l", {"json:[2]"}},
      {"WITH 1 AS x RETURN any(x IN [{y: 2}] WHERE x.y = 2) AS b", {"bool:true"}},
      // A name WITH dropped, or a pattern predicate's own, can be bound again.
      {"UNWIND [1, 2] AS x WITH x AS y WHERE y = 2 UNWIND [3] AS x RETURN x, y", {"int:3", "int:2"}},
      {"MATCH (n:P) WHERE (n)-->(m) UNWIND [7] AS m RETURN n.name, m", {"text:a", "int:7"}},
      {"UNWIND [1] AS x RETURN x, x + 1", {"int:1", "int:2"}},
  };
  for (const auto& c : cases) {
    for (const char* route : {"1", "0"}) {
      EXPECT_EQ(cells_with(zarn_test::kReadSwitch, route, c.cypher), c.cells)
          << c.cypher << " (read fast path " << route << ")";
    }
  }
}

// The text on a fresh handle holding kGraph with the small-write switch set:
// its status (the first line of its error) and the whole graph afterwards.
zarn_test::BulkSwitchOutcome write_outcome(const char* route, const char* cypher) {
  return zarn_test::run_case(route, kGraph, cypher, nullptr);
}

TEST(SemanticErrors, WritesThatCannotMeanWhatTheySayAreRefusedAndLeaveNothing) {
  const Refused cases[] = {
      {"CREATE (a)-[r:A|:B]->(b) RETURN type(r)", no_single_type("CREATE")},
      {"CREATE (:Q)-[:A|B]->(:Q)", no_single_type("CREATE")},
      {"CREATE (:Q)-->(:Q)", no_single_type("CREATE")},
      {"MATCH (a:P {name: 'a'}), (c:P {name: 'c'}) MERGE (a)-[:A|:B]->(c)", no_single_type("MERGE")},
      {"CREATE (:Q); CREATE (:Q)-[:A|B]->(:Q)", no_single_type("CREATE")},
      // A deleted entity has no properties or labels left to read or write.
      {"MATCH (n:P) DETACH DELETE n RETURN n.name", deleted("n")},
      {"MATCH (n:P) DETACH DELETE n RETURN labels(n)", deleted("n")},
      {"MATCH (n:P {name: 'c'}) DELETE n RETURN n:P", deleted("n")},
      {"MATCH ()-[r]->() DELETE r RETURN r.w", deleted("r")},
      {"MATCH ()-[r]->() DELETE r RETURN properties(r)", deleted("r")},
      {"MATCH (n:P {name: 'c'}) DELETE n WITH n AS m RETURN m.name", deleted("m")},
      {"MATCH (n:P {name: 'c'}) DELETE n WITH n ORDER BY n.name RETURN count(*)", deleted("n")},
      {"MATCH (n:P {name: 'c'}) DELETE n SET n.x = 1", deleted("n")},
      {"MATCH (n:P {name: 'c'}) DELETE n SET n:Q", deleted("n")},
      {"MATCH (n:P {name: 'c'}) DELETE n REMOVE n.k", deleted("n")},
      {"MATCH (a:P {name: 'c'}) DELETE a CREATE (a)-[:R]->(:B)", deleted("a")},
      {"MATCH (a:P {name: 'c'}) DELETE a MERGE (a)-[:R]->(:B)", deleted("a")},
      {"MATCH (a:P {name: 'c'}) DELETE a CREATE (:B {name: a.name})", deleted("a")},
      {"CREATE (:Q); MATCH (a:P {name: 'c'}) DELETE a CREATE (a)-[:R]->(:B)", deleted("a")},
  };
  const zarn_test::BulkSwitchOutcome untouched = write_outcome("off", "RETURN 1");
  for (const Refused& c : cases) {
    for (const char* route : {"on", "off"}) {
      const zarn_test::BulkSwitchOutcome got = write_outcome(route, c.cypher);
      EXPECT_NE(got.status.find(c.message), std::string::npos)
          << c.cypher << " (small-write fast path " << route << ") gave " << got.status;
      EXPECT_EQ(got.graph, untouched.graph) << c.cypher << " (small-write fast path " << route << ")";
      EXPECT_EQ(got.edges, untouched.edges) << c.cypher << " (small-write fast path " << route << ")";
    }
  }
}

TEST(SemanticErrors, DeletedEntitiesCanStillBeReturnedCountedAndIdentified) {
  const struct {
    const char* cypher;
    std::vector<std::string> cells;
  } cases[] = {
      {"MATCH (n:P) DETACH DELETE n RETURN count(*)", {"int:3"}},
      {"MATCH (n:P {name: 'c'}) DELETE n RETURN count(n), id(n) IS NOT NULL", {"int:1", "bool:true"}},
      {"MATCH ()-[r]->() DELETE r RETURN type(r)", {"text:R"}},
      {"MATCH (n:P {name: 'c'}) DELETE n WITH count(*) AS gone MATCH (n:P) RETURN n.name, gone ORDER BY n.name",
       {"text:a", "int:1", "text:b", "int:1"}},
  };
  for (const auto& c : cases) {
    for (const char* route : {"on", "off"}) {
      EXPECT_EQ(cells_with(zarn_test::kSmallWriteSwitch, route, c.cypher), c.cells)
          << c.cypher << " (small-write fast path " << route << ")";
    }
  }
}

}  // namespace semantic_errors_test
