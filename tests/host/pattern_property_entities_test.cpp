// A CREATE or MERGE property map stores a bare node or relationship (the
// whole value, or an item of a list that is) as its id. Anywhere else in the
// value, a function argument or an operand, the variable is the entity, so
// a conversion of it fails as it does in a projection and stores nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace pattern_property_entities_test {

using Cells = std::vector<std::string>;
using zarn_test::SwitchedDb;

constexpr const char* kGraph = "CREATE (:P {k: 1})-[:E {w: 5}]->(:P {k: 2})";
constexpr const char* kStoredQ = "MATCH (q:Q) RETURN q.x ORDER BY q.x";

struct ConversionCase {
  const char* write;       // fails as `projection` does
  const char* projection;  // the same conversion in a RETURN
};

TEST(PatternPropertyEntities, ConversionsOfEntitiesFailAsInAProjection) {
  const ConversionCase cases[] = {
      {"MATCH (n:P {k: 2}) CREATE (:Q {x: toString(n)})", "MATCH (n:P {k: 2}) RETURN toString(n)"},
      {"MATCH (n:P {k: 2}) CREATE (:Q {x: toInteger(n)})", "MATCH (n:P {k: 2}) RETURN toInteger(n)"},
      {"MATCH (n:P {k: 2}) CREATE (:Q {x: toFloat(n)})", "MATCH (n:P {k: 2}) RETURN toFloat(n)"},
      {"MATCH (n:P {k: 2}) MERGE (:Q {x: toString(n)})", "MATCH (n:P {k: 2}) RETURN toString(n)"},
      {"MATCH ()-[r:E]->() CREATE (:Q {x: toString(r)})", "MATCH ()-[r:E]->() RETURN toString(r)"},
      {"MATCH (a)-[r:E]->(b) CREATE (a)-[:F {x: toFloat(r)}]->(b)", "MATCH ()-[r:E]->() RETURN toFloat(r)"},
      {"MATCH (a)-[r:E]->(b) MERGE (a)-[:F {x: toString(a)}]->(b)", "MATCH (a:P {k: 1}) RETURN toString(a)"},
      {"MATCH (n:P {k: 2}) CREATE (:Q {x: toString(head([n]))})", "MATCH (n:P {k: 2}) RETURN toString(head([n]))"},
  };
  for (const char* small_writes : {"on", "off"}) {
    for (const ConversionCase& c : cases) {
      SwitchedDb db(zarn_test::kSmallWriteSwitch, small_writes, kGraph);
      const Cells expected = db.cells(c.projection);
      ASSERT_EQ(expected.size(), 1u) << c.projection;
      ASSERT_TRUE(expected[0].starts_with("error: TypeError")) << expected[0];
      const std::string outcome = db.run(c.write);
      EXPECT_NE(outcome.find(expected[0].substr(7)), std::string::npos) << c.write << ": " << outcome;
      EXPECT_EQ(db.cells("MATCH (n) RETURN count(n)"), Cells{"int:2"}) << c.write;
      EXPECT_EQ(db.cells("MATCH ()-[r]->() RETURN count(r)"), Cells{"int:1"}) << c.write;
    }
  }
}

struct StoredCase {
  const char* write;
  const char* expected;  // a query giving what kStoredQ reads afterwards
};

// The id rule for the value itself stays; a conversion of an unbound entity
// is null, as it is in a projection.
TEST(PatternPropertyEntities, BareEntitiesStoreTheirIdsAndConversionsOfNullAreNull) {
  const StoredCase cases[] = {
      {"MATCH (n:P {k: 2}) CREATE (:Q {x: n})", "MATCH (n:P {k: 2}) RETURN id(n)"},
      {"MATCH (n:P {k: 2}) MERGE (:Q {x: n})", "MATCH (n:P {k: 2}) RETURN id(n)"},
      {"MATCH (a)-[r:E]->(b) CREATE (:Q {x: [a, r, b]})", "MATCH (a)-[r:E]->(b) RETURN [id(a), id(r), id(b)]"},
      {"MATCH (a)-[r:E]->(b) CREATE (a)-[:F]->(:Q {x: r})", "MATCH ()-[r:E]->() RETURN id(r)"},
      {"MATCH (n:P {k: 2}) OPTIONAL MATCH (n)-->(m) CREATE (:Q {x: toString(m), y: 1})", "RETURN null"},
      {"MATCH (n:P {k: 2}) CREATE (:Q {x: toString(n.k)})", "RETURN '2'"},
  };
  for (const char* small_writes : {"on", "off"}) {
    for (const StoredCase& c : cases) {
      SwitchedDb db(zarn_test::kSmallWriteSwitch, small_writes, kGraph);
      const Cells expected = db.cells(c.expected);
      EXPECT_EQ(db.run(c.write), "ok") << c.write;
      EXPECT_EQ(db.cells(kStoredQ), expected) << c.write << " (small writes " << small_writes << ")";
    }
  }
}

}  // namespace pattern_property_entities_test
