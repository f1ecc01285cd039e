// An UNWIND whose list reads what a MATCH bound, where that MATCH is itself
// driven by rows unwound before it (UNWIND [a] AS x MATCH (x)--(y) UNWIND [y]
// AS z): the later list is opened over the matched rows. Every form must
// answer as the same statement written with a WITH * before the later
// UNWIND, on every read and write route.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"
#include "owned_text.h"
#include "zarn.h"

namespace unwind_after_seeded_match_test {

using Cells = std::vector<std::string>;

constexpr const char* kTwoNodeCycle =
    "CREATE (a:A {b: true, name: 'a'})-[:S]->(b:C {k: 1}), (b)-[:S]->(a)";

struct SeededUnwindCase {
  const char* statement;
  // The same statement with the rows passed on before the later UNWIND.
  const char* reference;
  Cells expected;
  // Read after the statement when it writes; empty for a read.
  const char* check = "";
};

// The cells of `statement` (then of `check`, when given) on a fresh graph.
Cells seeded_unwind_cells(const char* statement, const char* check) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  if (zarn_open(":memory:", &db, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
  Cells out;
  const std::string setup = zarn_test::run_text(db, kTwoNodeCycle);
  if (setup != "ok") out = {"setup: " + setup};
  if (out.empty()) out = zarn_test::query_cells(db, statement);
  if (*check != '\0' && (out.empty() || out[0].rfind("error", 0) != 0)) out = zarn_test::query_cells(db, check);
  zarn_close(db);
  return out;
}

TEST(UnwindAfterSeededMatch, ListsOverMatchedVariablesAnswerOnEveryRoute) {
  const SeededUnwindCase cases[] = {
      {"MATCH (a0 {b: true}) WITH a0 UNWIND [a0] AS x3 MATCH (x3)--(a5) UNWIND [a5] AS x9 RETURN count(*) AS c",
       "MATCH (a0 {b: true}) UNWIND [a0] AS x3 MATCH (x3)--(a5) UNWIND [a5] AS x9 RETURN count(*) AS c",
       {"int:2"}},
      {"MATCH (a0 {b: true}) WITH * UNWIND [a0] AS x3 MATCH (x3)--(a5) UNWIND [a5, x3] AS x9 "
       "RETURN x9.name AS n, count(*) AS c ORDER BY n",
       "MATCH (a0 {b: true}) UNWIND [a0] AS x3 MATCH (x3)--(a5) UNWIND [a5, x3] AS x9 "
       "RETURN x9.name AS n, count(*) AS c ORDER BY n",
       {"text:a", "int:2", "null", "int:2"}},
      {"MATCH (a0 {b: true}) WITH a0 UNWIND [a0] AS x3 MATCH (x3)--(a5) UNWIND [{k: a5}] AS x9 RETURN x9.k.k AS k",
       "MATCH (a0 {b: true}) UNWIND [a0] AS x3 MATCH (x3)--(a5) UNWIND [{k: a5}] AS x9 RETURN x9.k.k AS k",
       {"int:1", "int:1"}},
      {"MATCH (a0 {b: true}) WITH a0 UNWIND [a0] AS x3 MATCH (x3)-[r]-(a5) UNWIND [r] AS x9 "
       "RETURN type(x9) AS t, count(*) AS c",
       "MATCH (a0 {b: true}) UNWIND [a0] AS x3 MATCH (x3)-[r]-(a5) UNWIND [r] AS x9 RETURN type(x9) AS t, count(*) AS c",
       {"text:S", "int:2"}},
      {"MATCH (a0 {b: true}) WITH a0 UNWIND [a0] AS x3 MATCH p = (x3)--(a5) UNWIND [p] AS x9 "
       "RETURN length(x9) AS l, count(*) AS c",
       "MATCH (a0 {b: true}) UNWIND [a0] AS x3 MATCH p = (x3)--(a5) UNWIND [p] AS x9 "
       "RETURN length(x9) AS l, count(*) AS c",
       {"int:1", "int:2"}},
      {"MATCH (a0 {b: true}) WITH a0 UNWIND [a0] AS x3 MATCH p = (x3)--(a5) UNWIND nodes(p) AS x9 "
       "RETURN count(*) AS c",
       "MATCH (a0 {b: true}) UNWIND [a0] AS x3 MATCH p = (x3)--(a5) UNWIND nodes(p) AS x9 RETURN count(*) AS c",
       {"int:4"}},
      {"MATCH (a0 {b: true}) WITH a0 UNWIND [a0] AS x3 MATCH (x3)-[r*1..2]-(a5) UNWIND r AS x9 RETURN count(*) AS c",
       "MATCH (a0 {b: true}) UNWIND [a0] AS x3 MATCH (x3)-[r*1..2]-(a5) UNWIND r AS x9 RETURN count(*) AS c",
       {"int:6"}},
      // Rows of a literal list look the MATCH's node up by a property.
      {"UNWIND [1] AS i MATCH (a {k: i}) UNWIND [a] AS j RETURN j.k AS k",
       "UNWIND [1] AS i MATCH (a {k: i}) WITH * UNWIND [a] AS j RETURN j.k AS k",
       {"int:1"}},
      {"MATCH (a0 {b: true}) WITH a0 UNWIND [a0] AS x3 MATCH (x3)--(a5) UNWIND [a5] AS x9 SET x9.k = 7 "
       "RETURN count(*) AS c",
       "MATCH (a0 {b: true}) UNWIND [a0] AS x3 MATCH (x3)--(a5) UNWIND [a5] AS x9 SET x9.k = 7 RETURN count(*) AS c",
       {"text:a", "null", "null", "int:7"},
       "MATCH (n) RETURN n.name AS n, n.k AS k ORDER BY n"},
      {"UNWIND [1] AS i MATCH (a {k: i}) UNWIND [a] AS j CREATE (j)-[:T]->(:N {k: i}) RETURN count(*) AS c",
       "UNWIND [1] AS i MATCH (a {k: i}) WITH * UNWIND [a] AS j CREATE (j)-[:T]->(:N {k: i}) RETURN count(*) AS c",
       {"int:1", "int:1"},
       "MATCH (:C)-[:T]->(m:N) RETURN m.k AS k, count(*) AS c"},
  };
  for (const SeededUnwindCase& c : cases) {
    for (const char* read_route : {"1", "0"}) {
      for (const char* write_route : {"1", "0"}) {
        const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, read_route);
        const zarn_test::EnvScope writes(zarn_test::kSmallWriteSwitch, write_route);
        const std::string route = std::string("read fast path ") + read_route + ", small-write path " + write_route;
        EXPECT_EQ(seeded_unwind_cells(c.statement, c.check), c.expected) << c.statement << " (" << route << ")";
        EXPECT_EQ(seeded_unwind_cells(c.reference, c.check), c.expected) << c.reference << " (" << route << ")";
      }
    }
  }
}

}  // namespace unwind_after_seeded_match_test
