// Projection through the C interface: the names of columns written without
// AS, their written order, and WITH items that name one element twice.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace {

// The column names of the text's one table joined by "|", or the error.
std::string column_names(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return "error: " + zarn_test::take(err);
  std::string out;
  for (size_t i = 0; i < zarn_table_column_count(table); ++i) {
    const char* name = nullptr;
    size_t len = 0;
    if (i > 0) out += "|";
    if (zarn_table_column_name(table, i, &name, &len) == ZARN_OK) out.append(name, len);
  }
  zarn_table_close(table);
  return out;
}

class ReadProjectionTest : public zarn_test::MemoryDbTest {};

TEST_F(ReadProjectionTest, UnaliasedColumnsAreNamedByTheirText) {
  ASSERT_EQ(run("CREATE (:P {name: 'a', age: 3})"), "ok");
  struct Case {
    const char* cypher;
    const char* names;
  };
  const Case cases[] = {
      {"RETURN 1 + 2, 1.0, 'it\\'s', [1, 2.0, 'a']", "1+2|1|'it''s'|[1, 2, 'a']"},
      {"MATCH (n:P) RETURN toLower(n.name), count(*), sum(n.age)", "tolower(n.name)|count(*)|sum(n.age)"},
      {"MATCH (n:P) RETURN count(n), n.name", "count(n)|n.name"},
      {"MATCH (n:P) RETURN count(n) + 1, n.age * 2 AS twice", "count(n)+1|twice"},
      {"RETURN all(x IN [false, null] WHERE x), any(x IN [1] WHERE x > 0)",
       "all(x IN [false, null] WHERE x)|any(x IN [1] WHERE x > 0)"},
      {"RETURN none(x IN [1] WHERE x > 0), single(x IN [true, null] WHERE x)",
       "none(x IN [1] WHERE x > 0)|single(x IN [true, null] WHERE x)"},
      // A comprehension is named by its text, a quantifier in it under its
      // written name.
      {"UNWIND [[1]] AS l RETURN size([y IN l WHERE all(z IN [y] WHERE z > 0)])",
       "size([y IN l WHERE all(z IN [y] WHERE z > 0)])"},
  };
  for (const Case& c : cases) EXPECT_EQ(column_names(db_, c.cypher), c.names) << c.cypher;
}

TEST_F(ReadProjectionTest, ColumnsKeepTheirWrittenOrder) {
  ASSERT_EQ(run("CREATE (:P {name: 'a'}), (:P {name: 'a'})"), "ok");
  EXPECT_EQ(cells("MATCH (n:P) RETURN count(n), n.name"), (std::vector<std::string>{"int:2", "text:a"}));
  EXPECT_EQ(cells("MATCH (n:P) RETURN n.name, count(n) + 1 AS c"), (std::vector<std::string>{"text:a", "int:3"}));
}

// count(p) counts the rows where the path exists; a variable-length
// relationship returns its own list, whichever other one the query walks.
TEST_F(ReadProjectionTest, PathsAndRelationshipListsAreTheirOwn) {
  ASSERT_EQ(run("CREATE (:A)-[:R]->(:B), (:C)-[:S]->(:D)"), "ok");
  EXPECT_EQ(cells("MATCH (a) OPTIONAL MATCH p = (a)-[:R]->() RETURN count(p), count(*)"),
            (std::vector<std::string>{"int:1", "int:4"}));
  const std::vector<std::string> types{"text:R", "text:S"};
  EXPECT_EQ(cells("MATCH p = (a:A)-[r*1..2]->(b), q = (c:C)-[s*1..2]->(d) RETURN type(r[0]), type(s[0])"), types);
  EXPECT_EQ(cells("MATCH (c:C)-[s*1..2]->(d) MATCH p = (a:A)-[r*1..2]->(b) RETURN type(r[0]), type(s[0])"), types);
  EXPECT_EQ(cells("MATCH p = (a:A)-[r*1..2]->(b) RETURN size(r), length(p)"),
            (std::vector<std::string>{"int:1", "int:1"}));
}

// Each statement of a text is planned when its turn comes, after the ones
// before it ran: the label groups and types they made are known.
TEST_F(ReadProjectionTest, StatementsOfOneTextSeeWhatEarlierOnesWrote) {
  EXPECT_EQ(cells("CREATE (:A:B); MATCH (n:A) RETURN labels(n) AS l"), (std::vector<std::string>{"json:[\"A\",\"B\"]"}));
  EXPECT_EQ(cells("CREATE (:P {name: 'a'}); MATCH (n:P) RETURN n.name"), (std::vector<std::string>{"text:a"}));
  // One self-loop is one relationship however it is walked.
  EXPECT_EQ(cells("CREATE (a:L)-[:T]->(a); MATCH ()-[*1..1]-() RETURN count(*)"), (std::vector<std::string>{"int:1"}));
}

// Two aliases of one node are two variables in the next clause, each the
// node itself.
TEST_F(ReadProjectionTest, WithAliasesOfOneNodeBothHoldIt) {
  ASSERT_EQ(run("CREATE ({id: 5})"), "ok");
  const std::vector<std::string> five{"int:5"};
  const std::vector<std::string> both{"int:5", "int:5"};
  EXPECT_EQ(cells("MATCH (n) WITH n AS a, n AS b RETURN a.id, b.id"), both);
  EXPECT_EQ(cells("MATCH (n) WITH n AS a, n AS b RETURN a.id"), five);
  EXPECT_EQ(cells("MATCH (n) WITH n AS a, n AS b RETURN b.id"), five);
  EXPECT_EQ(cells("MATCH (n) WITH n AS a, n AS b WHERE a.id = b.id RETURN id(a) = id(b) AS same"),
            (std::vector<std::string>{"bool:true"}));
  EXPECT_EQ(cells("MATCH (n) WITH n AS a, n, n AS b RETURN a.id, n.id, b.id"),
            (std::vector<std::string>{"int:5", "int:5", "int:5"}));
}

// Two columns of one name (IN tests are both named "expr") keep their own
// values, sorted or not, on every route.
TEST_F(ReadProjectionTest, ColumnsOfOneNameKeepTheirOwnValues) {
  ASSERT_EQ(run("CREATE (:P {k: 1}), (:P {k: 2})"), "ok");
  const std::vector<std::string> rows{"int:1", "bool:true", "bool:false", "int:2", "bool:false", "bool:true"};
  for (const char* fast : {"1", "0"}) {
    zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, fast);
    for (const char* cypher : {"MATCH (a:P) RETURN a.k, 1 IN [a.k], 2 IN [a.k] ORDER BY a.k",
                               "MATCH (a:P) RETURN DISTINCT a.k, 1 IN [a.k], 2 IN [a.k] ORDER BY a.k",
                               "MATCH (a:P) WITH a RETURN a.k, 1 IN [a.k], 2 IN [a.k] ORDER BY a.k",
                               "MATCH (a:P), (b:P {k: 1}) RETURN a.k, 1 IN [a.k], 2 IN [a.k] ORDER BY a.k"}) {
      EXPECT_EQ(cells(cypher), rows) << cypher << " ZARN_READ_FAST_PATH=" << fast;
    }
  }
}

// id() inside a list or map literal is the id, beside the entity itself.
TEST_F(ReadProjectionTest, IdsInListsAndMapsStayIds) {
  ASSERT_EQ(run("CREATE (a:B {name: 'n'})-[:R]->(a)"), "ok");
  for (const char* fast : {"1", "0"}) {
    zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, fast);
    EXPECT_EQ(cells("MATCH (a:B)-[r]->() RETURN {a: id(a)}.a, [id(r), id(a)], [a][0].name"),
              (std::vector<std::string>{"int:1", "json:[1,1]", "text:n"}))
        << "ZARN_READ_FAST_PATH=" << fast;
  }
}

}  // namespace
