// An error from one operand of AND or OR against rows where the other
// operand decided: both answers are right, in either order of the operands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operand_order.h"
#include "route_oracle.h"

namespace querycheck {
namespace {

TEST(OperandOrder, EachParenthesisedAndOrOrTakesEitherOperandFirst) {
  EXPECT_EQ(operand_order_variants("MATCH (n) WHERE (n.a = 1 OR n.b = 'x)') RETURN n"),
            (std::vector<std::string>{
                "MATCH (n) WHERE (CASE WHEN n.a = 1 THEN true ELSE (n.a = 1 OR n.b = 'x)') END) RETURN n",
                "MATCH (n) WHERE (CASE WHEN n.b = 'x)' THEN true ELSE (n.a = 1 OR n.b = 'x)') END) RETURN n"}));
  EXPECT_EQ(operand_order_variants("RETURN (x AND y) AS c"),
            (std::vector<std::string>{"RETURN (CASE WHEN NOT (x) THEN false ELSE (x AND y) END) AS c",
                                      "RETURN (CASE WHEN NOT (y) THEN false ELSE (x AND y) END) AS c"}));
  EXPECT_EQ(operand_order_variants("RETURN ((a OR b) AND NOT (c)) AS c").size(), 4U);
  EXPECT_EQ(operand_order_variants("RETURN ((a OR b) XOR c) AS c").size(), 2U);
  EXPECT_EQ(operand_order_variants("RETURN (a OR (b OR (c OR (d OR (e OR (f OR g)))))) AS c").size(), 64U);
}

TEST(OperandOrder, NoVariantWhereNoOperandMayGoUnevaluated) {
  for (const char* statement : {
           "MATCH (n) WHERE n.a = 1 AND n.b = 2 RETURN n",  // conjuncts: tested apart
           "RETURN (x XOR y) AS c",
           "RETURN toBoolean(x AND y) AS c",
           "RETURN [x OR y] AS c",
           "RETURN ('x AND y') AS c",
           "RETURN (a OR b OR c) AS c",
           "RETURN (a OR (b OR (c OR (d OR (e OR (f OR (g OR h))))))) AS c",  // too many to try
       }) {
    EXPECT_TRUE(operand_order_variants(statement).empty()) << statement;
  }
}

// A condition that fails on every row that reaches it.
constexpr const char* kFails = "[{name: 1}, 'a'][1].name = 1";

struct RouteCase {
  const char* pattern;
  std::string where;
  std::vector<std::vector<std::string>> answered;
  bool agree;
};

TEST(OperandOrder, AnErrorAgreesWithRowsOnlyWhereTheOtherOperandDecides) {
  Database db;
  ASSERT_TRUE(db.run("CREATE (:A {i: 1}), (:A {i: 2})").ok);
  const std::string fails = kFails;
  const std::vector<RouteCase> cases = {
      {"(n:A {i: 1})", "(" + fails + " OR n.i = 1)", {{"1"}}, true},
      {"(n:A {i: 1})", "(n.i = 1 OR " + fails + ")", {{"1"}}, true},
      {"(n:A {i: 1})", "(" + fails + " AND n.i = 2)", {}, true},
      {"(n:A {i: 1})", "((" + fails + " AND n.i = 2) OR n.i = 1)", {{"1"}}, true},
      {"(n:A)", "(" + fails + " OR n.i = 1)", {{"1"}}, false},  // n.i = 2 does not decide
      {"(n:A {i: 1})", "(" + fails + " OR n.i = 1)", {{"2"}}, false},
      {"(n:A {i: 1})", "(" + fails + " XOR n.i = 1)", {{"1"}}, false},
      {"(n:A {i: 1})", fails, {}, false},
  };
  for (const RouteCase& c : cases) {
    Query query;
    Clause match = clause_of(ClauseKind::Match, c.pattern);
    match.where = {c.where};
    query.clauses.push_back(match);
    Clause ret;
    ret.kind = ClauseKind::Return;
    ret.items.push_back(projection_item("n.i", "c0"));
    query.clauses.push_back(ret);
    Answer failed;
    failed.error = "TypeError: property access expects a node, relationship, map, or null";
    const Comparison how = query_comparison(query, false, NumberMode::Typed);
    EXPECT_EQ(only_condition_order_differs(db, query, failed, Route::StagedReads, rows_answer(c.answered), how), c.agree)
        << c.where;
  }
}

}  // namespace
}  // namespace querycheck
