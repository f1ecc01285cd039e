// A collected list unwound by a read: the unwound rows hold one element
// each, not a copy of the whole list, also when a MATCH or OPTIONAL MATCH
// follows the UNWIND (the copies made such reads need gigabytes for a few
// thousand rows); a list something after the UNWIND reads stays in the
// rows. Rows grouped by a variable-length relationship list group equal
// lists together, the empty and the missing list included. Both read routes
// give the same rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace unwound_list_read_rows_test {

using Cells = std::vector<std::string>;

constexpr const char* kUnwoundReadGraph =
    "CREATE (a:N {c: 1}), (b:N {c: 2}), (c:N {c: 3}), (d:N {c: 4}), "
    "(a)-[:R {w: 1}]->(b), (b)-[:R {w: 2}]->(c), (c)-[:R {w: 3}]->(a), (a)-[:R {w: 4}]->(d)";

struct UnwoundListReadCase {
  const char* statement;
  Cells rows;
  bool list_in_rows;  // something after the UNWIND reads the list
};

const UnwoundListReadCase kUnwoundListReadCases[] = {
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m MATCH (m)-[:R]->(k) RETURN m.c, k.c ORDER BY m.c, k.c",
     {"int:1", "int:2", "int:1", "int:4", "int:2", "int:3", "int:3", "int:1"}, false},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m OPTIONAL MATCH (m)<-[:R]-(k) "
     "RETURN m.c, k.c ORDER BY m.c, k.c",
     {"int:1", "int:3", "int:2", "int:1", "int:3", "int:2", "int:4", "int:1"}, false},
    {"MATCH (n:N) WITH n.c % 2 AS odd, collect(n) AS ns UNWIND ns AS m MATCH (m)-[:R*1..2]->(k) "
     "WITH odd, count(k) AS reached RETURN odd, reached ORDER BY odd",
     {"int:0", "int:2", "int:1", "int:6"}, false},
    {"MATCH (a:N), (b:N) MATCH ()-[r:R*..2]-(c:N {c: 4}) WITH b, r, c, collect(a) AS ns UNWIND ns AS a "
     "OPTIONAL MATCH (c)<-[:R*1..2]-(d) RETURN d.c AS x, count(*) AS k ORDER BY x",
     {"int:1", "int:48", "int:3", "int:48"}, false},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m MATCH (m)-[:R]->(k) RETURN m.c, size(ns) ORDER BY m.c",
     {"int:1", "int:4", "int:1", "int:4", "int:2", "int:4", "int:3", "int:4"}, true},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m MATCH (m)-[:R]->(k) WHERE k IN ns[0..2] "
     "RETURN m.c, k.c ORDER BY m.c, k.c",
     {"int:1", "int:2", "int:3", "int:1"}, true},
    {"MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS m OPTIONAL MATCH (m)-[:R]->(k) WITH m, k, ns "
     "RETURN m.c, k.c, size(ns) ORDER BY m.c, k.c",
     {"int:1", "int:2", "int:4", "int:1", "int:4", "int:4", "int:2", "int:3", "int:4", "int:3", "int:1", "int:4",
      "int:4", "null", "int:4"},
     true},
};

TEST(UnwoundListReadRows, OnlyAListReadAfterTheUnwindIsCopiedIntoTheRows) {
  zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, "0", kUnwoundReadGraph);
  for (const UnwoundListReadCase& c : kUnwoundListReadCases) {
    SCOPED_TRACE(c.statement);
    const std::string sql = zarn_test::explained_sql(db.db(), c.statement);
    EXPECT_EQ(sql.find("\"ns__value\"") != std::string::npos, c.list_in_rows) << sql;
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db.db(), c.statement), c.rows);
  }
}

struct RelationshipListGroupCase {
  const char* statement;
  Cells rows;
};

const RelationshipListGroupCase kRelationshipListGroupCases[] = {
    {"MATCH (a:N)-[r:R*0..2]->(b) WITH r, count(*) AS k RETURN [x IN r | x.w] AS ws, k ORDER BY ws",
     {"json:[]", "int:4", "json:[1]", "int:1", "json:[1,2]", "int:1", "json:[2]", "int:1",
      "json:[2,3]", "int:1", "json:[3]", "int:1", "json:[3,1]", "int:1", "json:[3,4]",
      "int:1", "json:[4]", "int:1"}},
    {"MATCH (a:N), (b:N) MATCH ()-[r:R*1..2]-(:N {c: 4}) WITH r, collect(a.c) AS cs "
     "RETURN [x IN r | x.w] AS ws, size(cs) ORDER BY ws",
     {"json:[1,4]", "int:16", "json:[3,4]", "int:16", "json:[4]", "int:16"}},
    {"MATCH (n:N) OPTIONAL MATCH (n)-[r:R*1..2]->(:N {c: 1}) WITH r, collect(n.c) AS cs "
     "RETURN [x IN r | x.w] AS ws, cs ORDER BY ws",
     {"json:[2,3]", "json:[2]", "json:[3]", "json:[3]", "null", "json:[1,4]"}},
};

TEST(UnwoundListReadRows, RowsGroupedByARelationshipListGroupEqualLists) {
  zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, "0", kUnwoundReadGraph);
  for (const RelationshipListGroupCase& c : kRelationshipListGroupCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db.db(), c.statement), c.rows);
  }
}

}  // namespace unwound_list_read_rows_test
