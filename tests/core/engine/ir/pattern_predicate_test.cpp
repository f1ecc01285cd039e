// Pattern predicates, EXISTS subqueries and pattern comprehensions in
// WHERE and in expressions, from real analysed queries.
#include "core/engine/ir/pattern_predicate.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_where.h"
#include "cypher_expr.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine::ir {
namespace {

// a, b: outer nodes; r: an outer relationship. The condition's query binds
// them to values, so analysis lets through what lowering itself refuses.
std::optional<VarKind> outer_kinds(const std::string& name) {
  // The kind decides correlation: a or b in a node position is tied to the outer variable, while a
  // name that gives nullopt, such as c or q, belongs to the pattern and has correlation None.
  if (name == "a" || name == "b") return VarKind::Node;
  if (name == "r") return VarKind::Edge;
  return std::nullopt;
}

// The predicate is returned by value because the parsed statements live no longer than this call.
// RETURN 1 just completes the query.
ql::Expression where_condition(std::string_view condition) {
  const std::string query =
      "UNWIND [1] AS a UNWIND [1] AS b UNWIND [1] AS r MATCH () WHERE " + std::string(condition) + " RETURN 1";
  auto statements = ql::parse_and_analyze(query);
  // A rejection by the analyser leaves as std::runtime_error, which lowered_condition handles
  // apart from lowering's EngineError. That lets a condition refused before lowering be a table
  // row like the others.
  if (!statements) throw std::runtime_error(statements.error());
  // The index counts clauses: the three UNWINDs are 0 to 2 and the MATCH is 3. A clause added
  // ahead of the MATCH needs a new index here, or std::get throws on the wrong clause type.
  const auto& match = std::get<ql::MatchClause>(std::get<ql::QueryStatement>(statements->front()).clauses.at(3));
  return match.where_->predicate;
}

// The lowered condition, or the message (its first line) that refused it.
std::string lowered_condition(std::string_view condition) {
  try {
    return debug_text(lower_where(where_condition(condition), outer_kinds));
  } catch (const EngineError& e) {
    return e.message();
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    // When the message has no newline, find gives npos and substr returns the whole text.
    return message.substr(0, message.find('\n'));
  }
}

// The expected text is a lowered tree or a refusal message, since lowered_condition returns both
// as a string. The views point to string literals, so nothing has to keep them alive.
struct PatternCase {
  std::string_view condition;
  std::string_view expected;
};

// A bare pattern and the short EXISTS form lower to the same ExistsPattern; the inner WHERE fills
// where_, which is None otherwise. Unnamed elements have alias None. In (a)-[q:T*2..]-(:L {age: 1
// + 2}) the missing arrow gives direction Any, the open range gives min 2 with no max, and the
// property folds to 3. Inside where_, the local c and the outer a are both read as node
// properties.
TEST(IrPatternPredicate, PatternsCorrelateOuterVariables) {
  const PatternCase cases[] = {
      {"(a)-->(b)",
       "ExistsPattern(IRExistsPatternT { elements: ["
       "Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }, "
       "Edge { alias: None, correlation: None, direction: Right, types: [], range: None, props: [] }, "
       "Node { alias: Some(\"b\"), correlation: Some(IRPatternCorrelationT { alias: \"b\", kind: Node, var: \"b\" }), labels: [], props: [] }], "
       "where_: None })"},
      {"(a)-[q:T*2..]-(:L {age: 1 + 2})",
       "ExistsPattern(IRExistsPatternT { elements: ["
       "Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }, "
       "Edge { alias: Some(\"q\"), correlation: None, direction: Any, types: [\"T\"], range: Some(RangeSpec { min: Some(2), max: None }), props: [] }, "
       "Node { alias: None, correlation: None, labels: [\"L\"], props: [(\"age\", IntV(3))] }], "
       "where_: None })"},
      {"EXISTS { (a)-->(c) WHERE c.age > a.age }",
       "ExistsPattern(IRExistsPatternT { elements: ["
       "Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }, "
       "Edge { alias: None, correlation: None, direction: Right, types: [], range: None, props: [] }, "
       "Node { alias: Some(\"c\"), correlation: None, labels: [], props: [] }], "
       "where_: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"c\", key: \"age\" }, op: Gt, "
       "rhs: Some(Prop { kind: Node, var: \"a\", key: \"age\" }) })) })"},
      {"EXISTS { (a)-->(c) WHERE c.active }",
       "ExistsPattern(IRExistsPatternT { elements: ["
       "Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }, "
       "Edge { alias: None, correlation: None, direction: Right, types: [], range: None, props: [] }, "
       "Node { alias: Some(\"c\"), correlation: None, labels: [], props: [] }], "
       "where_: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"c\", key: \"active\" }, op: Eq, "
       "rhs: Some(Const(BoolV(true))) })) })"},
  };
  for (const PatternCase& c : cases) EXPECT_EQ(lowered_condition(c.condition), c.expected) << c.condition;
}

// Most of these come from lowering, but (a)-[x]->(x) is stopped by the analyser, as its "Error:"
// prefix shows. The property b.age is refused because it cannot fold to a literal, unlike 1 + 2
// above.
TEST(IrPatternPredicate, Refusals) {
  const PatternCase cases[] = {
      {"(r)-->()", "pattern predicate alias 'r' is a Edge, expected Node"},
      {"(a {age: b.age})-->()", "pattern predicate property 'age' must use a literal value for now"},
      {"EXISTS { (a)-->(x), (x)-->(b) }",
       "existential subquery pattern form currently supports exactly one pattern part"},
      {"EXISTS { q = (a)-->() }", "existential subquery path variables are not supported yet"},
      {"EXISTS { (a)-[x]->(x) }", "Error: VariableTypeConflict: variable 'x' is a relationship, not a node"},
      {"EXISTS { (a)-[b]->() }", "existential subquery alias 'b' is a Node, expected Edge"},
      {"EXISTS { (a)-->(c) WHERE exists(c.active) }", "WHERE leaf must be a comparison"},
  };
  for (const PatternCase& c : cases) EXPECT_EQ(lowered_condition(c.condition), c.expected) << c.condition;
}

// A body written with MATCH and RETURN becomes an ExistsSubquery that holds its clauses, not an
// ExistsPattern. The outer names it uses are listed beside it: a and r from the pattern, then b,
// which appears in the WHERE alone. The names c and d are local and stay out of the list.
TEST(IrPatternPredicate, FullQueryBodyKeepsItsClausesAndCorrelations) {
  const WhereIR filter =
      lower_where(where_condition("EXISTS { MATCH (a)-->(c)<-[r]-(d) WHERE d.x = b.x RETURN c }"), outer_kinds);
  const auto* subquery = filter.get_if<WhereIR::ExistsSubquery>();
  // ASSERT ends the test here on another filter form; with EXPECT the next line would read through
  // a null pointer.
  ASSERT_NE(subquery, nullptr);
  // Two clauses are counted, the MATCH with its WHERE and the RETURN.
  EXPECT_EQ(subquery->value.body.size(), 2U);
  EXPECT_EQ(debug_text(subquery->value.correlations),
            "[IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }, "
            "IRPatternCorrelationT { alias: \"r\", kind: Edge, var: \"r\" }, "
            "IRPatternCorrelationT { alias: \"b\", kind: Node, var: \"b\" }]");
}

// Counting needs no projected values, so c.name does not appear in the PatternCount, while the
// comprehension's WHERE is kept as where_.
TEST(IrPatternPredicate, SizeOfAComprehensionCountsItsPattern) {
  // The first predicate names the nodes and the second the relationships. The name c is in
  // neither, so it is local to the pattern and gets no correlation.
  const auto scopes = VarScopes([](const std::string& name) { return name == "n" || name == "m"; },
                                [](const std::string& name) { return name == "r"; });
  EXPECT_EQ(debug_text(lower_expr(testing::cypher_expr("size([(n)-->(c) WHERE c.x = 1 | c.name])"), scopes)),
            "PatternCount(IRExistsPatternT { elements: ["
            "Node { alias: Some(\"n\"), correlation: Some(IRPatternCorrelationT { alias: \"n\", kind: Node, var: \"n\" }), labels: [], props: [] }, "
            "Edge { alias: None, correlation: None, direction: Right, types: [], range: None, props: [] }, "
            "Node { alias: Some(\"c\"), correlation: None, labels: [], props: [] }], "
            "where_: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"c\", key: \"x\" }, op: Eq, rhs: Some(Const(IntV(1))) })) })");
  try {
    lower_expr(testing::cypher_expr("size([q = (n)-->() | 1])"), scopes);
    // If lowering does not throw, the catch block with its check is never reached, so without this
    // line the test would pass in silence.
    ADD_FAILURE() << "a path variable was accepted";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), "pattern comprehension path variables are not supported yet");
  }
}

}  // namespace
}  // namespace zarn::engine::ir
