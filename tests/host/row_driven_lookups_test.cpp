// MATCH nodes by a property equal to a value of the rows that drive a
// writing block (UNWIND rows, or values a WITH hands over), with the
// small-write switch off: each row finds its nodes through the property
// indexes rather than crossing every node of a label with every other.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "explain_texts.h"
#include "memory_db_test.h"
#include "owned_text.h"
#include "zarn.h"

namespace row_driven_lookups_test {

using Cells = std::vector<std::string>;

class RowDrivenLookups : public zarn_test::StagedWritesDbTest {
 protected:
  // The T relationships as "from>to", in order.
  Cells links() {
    return cells("MATCH (a)-[:T]->(b) RETURN toString(a.id) + '>' + toString(b.id) AS l ORDER BY l");
  }
};

// 2,000 rows over 2,000 people: crossing the label with itself per row
// would build billions of rows; looked up per row it is 2,000.
TEST_F(RowDrivenLookups, UnwindRowsLinkPeopleFoundByTheirIds) {
  ASSERT_EQ(run("UNWIND range(0, 1999) AS i CREATE (:Person {id: i})"), "ok");
  ASSERT_EQ(run("UNWIND [i IN range(0, 1999) | {from: i, to: (i * 7 + 3) % 2000}] AS r "
                "MATCH (a:Person {id: r.from}), (b:Person {id: r.to}) CREATE (a)-[:T]->(b)"),
            "ok");
  EXPECT_EQ(cells("MATCH (a:Person)-[:T]->(b:Person) WHERE b.id = (a.id * 7 + 3) % 2000 RETURN count(*) AS n"),
            (Cells{"int:2000"}));
  EXPECT_EQ(cells("MATCH ()-[t:T]->() RETURN count(t) AS n"), (Cells{"int:2000"}));
}

// The row value may be written in the node's map or in the WHERE, before
// or after a WITH that carries the row.
TEST_F(RowDrivenLookups, ExplainShowsIndexSearchesPerRow) {
  ASSERT_EQ(run("UNWIND range(0, 9) AS i CREATE (:Person {id: i})"), "ok");
  for (const char* statement : {
           "UNWIND [{from: 1, to: 2}] AS r MATCH (a:Person {id: r.from}), (b:Person {id: r.to}) CREATE (a)-[:T]->(b)",
           "UNWIND [{from: 1, to: 2}] AS r MATCH (a:Person), (b:Person) WHERE a.id = r.from AND r.to = b.id "
           "CREATE (a)-[:T]->(b)",
           "UNWIND [{from: 1, to: 2}] AS r MATCH (a:Person) WHERE a.id = r.from WITH a, r "
           "MATCH (b:Person) WHERE b.id = r.to CREATE (a)-[:T]->(b)",
       }) {
    const std::string plan = zarn_test::compact_explain(db_, statement);
    EXPECT_NE(plan.find("SEARCH np_lu_a_0_num_lookup USING"), std::string::npos) << statement << "\n" << plan;
    EXPECT_NE(plan.find("SEARCH np_lu_b_0_num_lookup USING"), std::string::npos) << statement << "\n" << plan;
    for (const char* scan : {"SCAN node ", "SCAN node\n", "SCAN n_", "SCAN np_"}) {
      EXPECT_EQ(plan.find(scan), std::string::npos) << scan << "\n" << statement << "\n" << plan;
    }
  }
}

// Each statement links through row values of several types; the result
// must not depend on the route: the lookup, the WITH form and the
// small-write route agree.
TEST_F(RowDrivenLookups, TypedComparisonsAgreeAcrossRoutes) {
  struct Case {
    const char* rows;
    Cells expected;
  };
  const Case cases[] = {
      {"[{from: 1, to: 2.0}]", {"text:1>2"}},                   // 1 and 1.0 are equal
      {"[{from: 1, to: '2'}]", {}},                        // 1 and '1' are not
      {"[{from: 1, to: null}, {from: null, to: 2}]", {}},  // NULL matches nothing
      {"[{from: 'x', to: 'y'}, {from: 'x', to: 3}]", {"text:x>3", "text:x>y"}},
      {"[{from: true, to: 3}, {from: [1], to: 3}]", {"text:true>3"}},
      {"[{from: 'abcdefghijklmnopq', to: 'abcdefghijklmnopz'}]", {"text:abcdefghijklmnopq>abcdefghijklmnopz"}},
  };
  const char* setup =
      "CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 3}), (:P {id: 'x'}), (:P {id: 'y'}), (:P {id: '1'}), "
      "(:P {id: true}), (:P {id: 'abcdefghijklmnopq'}), (:P {id: 'abcdefghijklmnopz'}), (:Q {id: 2})";
  const char* forms[] = {
      "UNWIND {rows} AS r MATCH (a:P {id: r.from}), (b:P {id: r.to}) CREATE (a)-[:T]->(b)",
      ("UNWIND {rows} AS r MATCH (a:P) WHERE a.id = r.from WITH a, r MATCH (b:P) WHERE b.id = r.to "
       "CREATE (a)-[:T]->(b)"),
      "UNWIND {rows} AS r MATCH (a:P {id: r.from}) WITH a, r MATCH (b:P {id: r.to}) CREATE (a)-[:T]->(b)",
  };
  for (const Case& c : cases) {
    for (const char* form : forms) {
      for (const char* fast : {"0", "1"}) {
        setenv("ZARN_SMALL_WRITE_FAST_PATH", fast, 1);
        reopen();
        ASSERT_EQ(run(setup), "ok");
        std::string statement = form;
        statement.replace(statement.find("{rows}"), 6, c.rows);
        ASSERT_EQ(run(statement.c_str()), "ok") << statement;
        EXPECT_EQ(links(), c.expected) << statement << " (fast path " << fast << ")";
      }
    }
  }
}

}  // namespace row_driven_lookups_test
