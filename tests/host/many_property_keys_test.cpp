// Patterns and filters that name more property keys than SQLite joins tables
// in one SELECT (64): MATCH, OPTIONAL MATCH, WHERE chains, MERGE and the
// writes after a MATCH find the entity that has them all and no other.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace many_property_keys_test {

using Cells = std::vector<std::string>;

// "{k0: 0, k1: 1, ...}" with `count` keys, the last value `last`.
std::string key_map(int count, int last) {
  std::string out = "{";
  for (int i = 0; i < count; ++i) {
    out += (i > 0 ? ", k" : "k") + std::to_string(i) + ": " + std::to_string(i + 1 == count ? last : i);
  }
  return out + "}";
}

// "n.k0 = 0 AND n.k1 = 1 AND ..." over `count` keys.
std::string key_chain(const char* name, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += (i > 0 ? " AND " : "") + std::string(name) + ".k" + std::to_string(i) + " = " + std::to_string(i);
  }
  return out;
}

struct KeyCase {
  std::string statement;
  Cells expected;
};

// The graph holds one :P and one :R with every key, and a decoy of each
// that differs in the last key only.
std::vector<KeyCase> key_cases(int count) {
  const std::string all = key_map(count, count - 1);
  const std::string pattern = "(n:P " + all + ")";
  return {
      {"MATCH " + pattern + " RETURN count(n)", {"int:1"}},
      {"OPTIONAL MATCH " + pattern + " RETURN count(n)", {"int:1"}},
      {"MATCH (n:P) WHERE " + key_chain("n", count) + " RETURN count(n)", {"int:1"}},
      {"MATCH ()-[r:R " + all + "]->() RETURN count(r)", {"int:1"}},
      {"MATCH ()-[r:R*1..1 " + all + "]->() RETURN count(*)", {"int:1"}},
      {"MATCH ()-[r:R]->() WHERE " + key_chain("r", count) + " RETURN count(r)", {"int:1"}},
      {"MATCH " + pattern + " SET n.hit = true RETURN count(n)", {"int:1"}},
      {"UNWIND [1, 2] AS i MATCH " + pattern + " SET n.hit = i RETURN count(n)", {"int:2"}},
      {"MERGE " + pattern + " RETURN count(n)", {"int:1"}},
      {"MATCH (a:A {w: 1}), (b:B {w: 1}) MERGE (a)-[r:R " + all + "]->(b) RETURN count(r)", {"int:1"}},
  };
}

TEST(ManyPropertyKeys, PatternsAndFiltersBeyondSixtyFourKeys) {
  for (const int count : {70, 200}) {
    const std::string all = key_map(count, count - 1);
    const std::string decoy = key_map(count, -1);
    const std::string setup = "CREATE (:P " + all + "), (:P " + decoy + "), (:A {w: 1})-[:R " + all + "]->(:B {w: 1}), (:A)-[:R " +
                              decoy + "]->(:B)";
    for (const KeyCase& c : key_cases(count)) {
      SCOPED_TRACE(c.statement);
      for (const char* route : {"1", "0"}) {
        SCOPED_TRACE(route);
        zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, setup);
        const bool writes = c.statement.find("SET") != std::string::npos || c.statement.find("MERGE") == 0 ||
                            c.statement.find(" MERGE ") != std::string::npos;
        EXPECT_EQ(writes ? db.cells(c.statement) : zarn_test::cells_on_both_read_routes(db.db(), c.statement.c_str()),
                  c.expected);
        // Nothing was created, and only the entity with every key was written.
        EXPECT_EQ(db.cells("MATCH (n) RETURN count(n)"), (Cells{"int:6"}));
        EXPECT_EQ(db.cells("MATCH ()-[r]->() RETURN count(r)"), (Cells{"int:2"}));
        EXPECT_EQ(db.cells("MATCH (n:P) WHERE n.hit IS NOT NULL RETURN count(n)"),
                  (Cells{c.statement.find("hit") != std::string::npos ? "int:1" : "int:0"}));
      }
    }
  }
}

}  // namespace many_property_keys_test
