// An error from one operand of AND or OR (or one condition of a WHERE)
// against rows where the other operand decided: both answers are right, in
// either order of the operands, between two routes of a read and between a
// write and the read of its rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operand_order.h"
#include "route_oracle.h"
#include "write_oracle.h"
#include "write_value_oracle.h"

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

// False for every row, and not decided before the rows are read.
constexpr const char* kFalse =
    "(datetime('2021-06-30T23:59:59.5Z') + duration('PT1H')) = datetime('2020-01-01T11:30:00+01:00')";

TestGraph one_relationship() {
  TestGraph graph;
  graph.nodes = {TestNode{{}, {{"i", "2"}}}, TestNode{{"A"}, {{"i", "2"}}}};
  graph.relationships = {TestRelationship{0, 1, "T", {{"w", "1"}}}};
  return graph;
}

// MATCH ... WHERE `where` WITH r0, 1 AS x1 CREATE (:Q {k: r0.w}) RETURN r0.w AS c0
// (the read of the rows alone, RETURN count(*), takes the false condition
// first, the read of r0.w the failing one)
WriteStatement create_after_with(const std::vector<std::string>& where) {
  WriteStatement statement;
  Clause match = clause_of(ClauseKind::Match, "()-[r0]-(:A)");
  match.where = where;
  Clause with;
  with.kind = ClauseKind::With;
  with.items.push_back(projection_item("r0", ""));
  with.items.push_back(projection_item("1", "x1"));
  Clause ret;
  ret.kind = ClauseKind::Return;
  ret.items.push_back(projection_item("r0.w", "c0"));
  statement.query.clauses = {match, with, clause_of(ClauseKind::Create, "(:Q {k: r0.w})"), ret};
  statement.written_value = "r0.w";
  statement.write_clause = 2;
  statement.written_by = WrittenBy::CreateNode;
  return statement;
}

// The write may test the false condition first and write nothing where the
// read of the same rows raises.
TEST(WriteConditionOrder, AFailingConditionBesideAFalseOneIsNoFinding) {
  const std::string fails = std::string("(") + kFails + ")", never = std::string("(") + kFalse + ")";
  const std::vector<std::vector<std::string>> wheres = {
      {fails, never},                         // conjuncts of the WHERE
      {"(" + fails + " AND " + never + ")"},  // operands of one AND
  };
  for (const std::vector<std::string>& where : wheres) {
    const WriteStatement statement = create_after_with(where);
    const std::string text = statement.query.text();
    Fixture fixture(one_relationship());
    // The probe takes one of the write routes at random: a few seeds take both.
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
      RandomSource random(seed);
      const std::optional<Probe> probe = write_value_probe(random, statement);
      ASSERT_TRUE(probe) << text;
      const std::optional<Finding> finding = probe->run(fixture, statement.query);
      EXPECT_FALSE(finding) << text << "\n" << (finding ? finding->detail : "");
    }
    std::vector<Answer> answers;
    const std::optional<Finding> finding = check_write(fixture, statement, answers);
    EXPECT_FALSE(finding) << text << "\n" << (finding ? finding->detail : "");
  }
}

}  // namespace
}  // namespace querycheck
