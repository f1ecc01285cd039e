// A MATCH after earlier clauses whose WHERE has a conjunct reading only
// variables bound before it: the staged route removes the incoming rows that
// conjunct rejects before the new pattern multiplies them, and the rows stay
// those of the whole WHERE on the joined rows. An OPTIONAL MATCH keeps every
// incoming row; a conjunct that may fail is evaluated on the same rows as
// before. (bench/carried_condition_prefilter_bench.cpp times it.)

#include <gtest/gtest.h>

#include <string>

#include "env_scope.h"
#include "explain_texts.h"
#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

// (:A {k: 1})-[:E]->(:B {k: 2}), (:A {k: 4})-[:E]->(:B {k: 5}) and a lone
// (:C {k: 3}).
constexpr const char* kPairs = "CREATE (:A {k: 1})-[:E]->(:B {k: 2}), (:A {k: 4})-[:E]->(:B {k: 5}), (:C {k: 3})";

TEST(CarriedConditionPrefilter, RowsStayThoseOfTheWholeWhere) {
  expect_cases_on_both_routes(
      kPairs,
      {
          // After a MATCH, an OPTIONAL MATCH and a WITH.
          {"MATCH (a:A) MATCH (b:B) WHERE a.k = 1 RETURN a.k, b.k", {"[1,2]", "[1,5]"}},
          {"MATCH (a)-[:E]->(x) MATCH (b:B), (c:C) WHERE a.k = 4 RETURN a.k, b.k, c.k", {"[4,2,3]", "[4,5,3]"}},
          {"MATCH (a)-[:E]->() OPTIONAL MATCH (z:Z) MATCH (b:B), (c:C) WHERE a.k IN [1] RETURN a.k, b.k, c.k",
           {"[1,2,3]", "[1,5,3]"}},
          {"MATCH (a:A) WITH a MATCH (b:B) WHERE a.k > 1 RETURN a.k, b.k", {"[4,2]", "[4,5]"}},
          {"MATCH (a:A) WITH a, a.k AS k MATCH (b) WHERE k = 4 AND b:C RETURN k, b.k", {"[4,3]"}},
          {"MATCH (a:A) WITH a.k AS k MATCH (b:B) WHERE k <> 4 RETURN k, b.k", {"[1,2]", "[1,5]"}},
          {"MATCH (a:A) WITH * MATCH (b:B), (c) WHERE a.k = 4 AND c.k = 3 RETURN a.k, b.k", {"[4,2]", "[4,5]"}},
          {"MATCH (a:A)-[r:E]->(x) WITH a, r MATCH (b:B) WHERE a:A AND r IS NOT NULL AND b.k = 5 RETURN a.k, b.k",
           {"[1,5]", "[4,5]"}},
          // Mixed conjuncts: only the carried one moves ahead.
          {"MATCH (a:A) WITH a MATCH (a)-[:E]->(b) WHERE a.k = 1 AND b.k = 2 RETURN a.k, b.k", {"[1,2]"}},
          {"MATCH (a:A) WITH a MATCH (b:B) WHERE a.k = 1 OR b.k = 5 RETURN a.k, b.k",
           {"[1,2]", "[1,5]", "[4,5]"}},
          {"MATCH (a:A) WITH a MATCH (b:B) WHERE NOT (a.k = 1) AND NOT (b.k = 5) RETURN a.k, b.k", {"[4,2]"}},
          // Null carried values: a test of them is null, false or true as on the joined rows.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:F]->(o) MATCH (b:C) WHERE o IS NULL RETURN a.k, b.k",
           {"[1,3]", "[4,3]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:F]->(o) MATCH (b:C) WHERE o.k > 0 RETURN a.k", {}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:F]->(o) MATCH (b:C) WHERE NOT (o.k > 0) RETURN a.k", {}},
          {"MATCH (a:A) WITH a, null AS n MATCH (b:C) WHERE n IS NULL AND a.k STARTS WITH 'x' RETURN a.k", {}},
          // A condition no incoming row passes.
          {"MATCH (a:A) WITH a MATCH (b), (c) WHERE a.k IN [] RETURN count(*)", {"[0]"}},
      });
}

TEST(CarriedConditionPrefilter, OptionalMatchKeepsEveryIncomingRow) {
  expect_cases_on_both_routes(
      kPairs,
      {
          {"MATCH (a:A) WITH a OPTIONAL MATCH (b:B) WHERE a.k = 1 RETURN a.k, b.k", {"[1,2]", "[1,5]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (z:Z) OPTIONAL MATCH (b:C) WHERE a.k IN [7] RETURN a.k, b.k",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) WITH a OPTIONAL MATCH (b:B), (c:C) WHERE a.k = 4 AND b.k = 2 RETURN a.k, b.k, c.k",
           {"[1,null,null]", "[4,2,3]"}},
      });
}

// A carried conjunct that may fail is evaluated only where the staged route
// evaluated it before: on joined rows the other conjuncts keep.
TEST(CarriedConditionPrefilter, AConjunctThatMayFailSeesTheSameRows) {
  constexpr const char* kToUpper = "error: TypeError: toUpper() argument must be a string";
  expect_cases_on_both_routes(
      kPairs,
      {
          {"MATCH (a:A) WITH a MATCH (b:Z) WHERE toUpper(a.k) = 'X' RETURN a.k", {}},
          {"MATCH (a:A) WITH a MATCH (b:B) WHERE a.k = 7 AND toUpper(a.k) = 'X' RETURN a.k", {}},
          {"MATCH (a:A) WITH a MATCH (b:B) WHERE b.k = 7 AND toUpper(a.k) = 'X' RETURN a.k", {}},
          {"MATCH (a:A) WITH a MATCH (b:B) WHERE a.k = 1 AND toUpper(a.k) = 'X' RETURN a.k", {kToUpper}},
      });
}

// The staged plan deletes the incoming rows the carried conjunct rejects
// before it crosses them with the new pattern's parts.
TEST(CarriedConditionPrefilter, IncomingRowsAreFilteredBeforeTheJoin) {
  SwitchedDb db(kReadFastPathSwitch, "0", kPairs);
  const std::string sql = explained_sql(
      db.db(), "MATCH (a)-[:E]->() OPTIONAL MATCH (z:Z) MATCH (b:B), (c) WHERE a.k IN [1] RETURN a.k");
  const auto prefilter = sql.find("Seed rows the WHERE rejects on carried values alone");
  const auto join = sql.find("Disconnected components CROSS JOIN");
  ASSERT_NE(join, std::string::npos) << sql;
  EXPECT_LT(prefilter, join) << sql;
}

}  // namespace
}  // namespace zarn_test
