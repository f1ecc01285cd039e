// Row sources and existence tests of read-write blocks lowered from real
// analysed queries: UNWIND sources (constant ranges, BIND row sources), the
// path indexes of OPTIONAL MATCH groups, and the refusals and correlations
// of pattern tests.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/lower_block.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/pattern_predicate.h"
#include "cypher_expr.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine::ir::lowering_sources_test {

std::vector<ql::Clause> clauses_of(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

// The first block of `query` lowered on an empty carried scope, or the
// message that refused it.
template <class Render>
std::string lowered_first_block(const std::string& query, Render render) {
  const FunctionRegistry registry;
  CarriedScope scope;
  try {
    const auto blocks = segment_statement(clauses_of(query));
    return render(lower_hybrid_segment(blocks.front(), registry, scope));
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    return e.message();
  }
}

// The block's UNWIND sources, one per line, then its row sources.
std::string unwinds_text(const HybridPlan& plan) {
  std::string text;
  for (const UnwindSource& unwind : plan.unwinds) {
    text += (text.empty() ? "" : "\n") + std::to_string(unwind.column) + " " + debug_text(unwind.source);
  }
  const std::map<std::string, std::string> sources(plan.bind_sources.begin(), plan.bind_sources.end());
  for (const auto& [alias, source] : sources) text += "\nsource " + alias + "=" + source;
  return text;
}

std::string unwind_of(const std::string& source) {
  return lowered_first_block("UNWIND [3] AS n UNWIND " + source + " AS x CREATE (:N)", unwinds_text);
}

TEST(LoweringSources, UnwindRangesAndRowSources) {
  const std::string kCarried = "0 Const(IntListV([3]))\n1 ";
  const std::pair<std::string, std::string> cases[] = {
      {"range(1, 5)",
       kCarried + "List([Const(IntV(1)), Const(IntV(2)), Const(IntV(3)), Const(IntV(4)), Const(IntV(5))])"},
      {"range(5, 1, -2)", kCarried + "List([Const(IntV(5)), Const(IntV(3)), Const(IntV(1))])"},
      {"RANGE(2 - 1, 1 + 1)", kCarried + "List([Const(IntV(1)), Const(IntV(2))])"},
      {"range(5, 1)", kCarried + "List([])"},
      {"range(0, n)", kCarried + "Range(Const(IntV(0)), Var(0), Const(IntV(1)))"},
      {"range(1, 2, 3, 4)", "range() expects 2 or 3 args, got 4"},
      {"range(1, 5, 0)", "range() step must not be 0"},
      // Past 10,000 elements the range is enumerated when the rows are made.
      {"range(1, 10000000000)", kCarried + "Range(Const(IntV(1)), Const(IntV(10000000000)), Const(IntV(1)))"},
      // The last value before the 64-bit bound ends the range.
      {"range(9223372036854775806, 9223372036854775807)",
       kCarried + "List([Const(IntV(9223372036854775806)), Const(IntV(9223372036854775807))])"},
      {"range(9223372036854775806, 9223372036854775807, 5)", kCarried + "List([Const(IntV(9223372036854775806))])"},
      // A text is one value; only BIND names a row source.
      {"'people'", kCarried + "Const(StringV(\"people\"))"},
      {"BIND('people')", kCarried + "Const(StringV(\"people\"))\nsource x=people"},
      {"bind(toString(n))", "BIND() expects a string literal, got toString(n)"},
      {"BIND('a', 'b')", "BIND() expects exactly one argument"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(unwind_of(source), expected) << source;
  // The longest range still listed element by element.
  const std::string longest = unwind_of("range(1, 10000)");
  EXPECT_TRUE(longest.starts_with(kCarried + "List([Const(IntV(1)),")) << longest.substr(0, 80);
  EXPECT_TRUE(longest.ends_with("Const(IntV(10000))])")) << longest.substr(longest.size() - 80);
}

// Each group's path takes the next free block path index, after the
// MATCH's paths and those of earlier groups.
TEST(LoweringSources, OptionalGroupPathsTakeTheNextFreeIndex) {
  const auto path_indexes = [](const HybridPlan& plan) {
    std::string text = "match";
    for (const PathBinding& path : plan.paths) text += " " + std::to_string(path.var);
    for (const OptionalMatchPlan& group : plan.optionals) {
      text += " | group";
      for (const PathBinding& path : group.paths) text += " " + std::to_string(path.var);
    }
    return text;
  };
  EXPECT_EQ(lowered_first_block("MATCH p = (a)-->(b) OPTIONAL MATCH q = (b)-->(c) OPTIONAL MATCH (c)-->(d) "
                                "OPTIONAL MATCH s = (d)-->() CREATE ()",
                                path_indexes),
            "match 0 | group 1 | group | group 2");
  EXPECT_EQ(lowered_first_block("UNWIND [1] AS x OPTIONAL MATCH q = (a)-->(b) CREATE ()", path_indexes),
            "match | group 0");
}

// a, b: outer nodes; r, e: outer relationships. cypher_expr's query binds r
// as one, so only e shows lowering's own refusal of a relationship as a node.
std::optional<VarKind> outer_kinds(const std::string& name) {
  if (name == "a" || name == "b") return VarKind::Node;
  if (name == "r" || name == "e") return VarKind::Edge;
  return std::nullopt;
}

std::string refusal(const std::function<void()>& lowering) {
  try {
    lowering();
    return "accepted";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    return e.message();
  }
}

// The refusals the parser never lets through (a pattern is never empty and
// always alternates) are shown on hand-built patterns.
TEST(LoweringSources, PatternShapesThatCannotBeTested) {
  const auto node = [](const char* name) { return ql::PatternAtom(ql::NodePattern{std::string(name), {}, {}}); };
  const auto rel = [] { return ql::PatternAtom(ql::RelationPattern{}); };
  const std::pair<std::vector<ql::PatternAtom>, std::string> cases[] = {
      {{}, "pattern predicate must not be empty"},
      {{node("a"), rel()}, "pattern predicate must alternate node and relationship elements"},
      {{node("a"), node("b"), node("c")}, "pattern predicate must alternate node and relationship elements"},
      {{rel(), node("a"), rel()}, "pattern predicate must alternate node and relationship elements"},
      {{node("a"), rel(), node("r")}, "pattern predicate alias 'r' is a Edge, expected Node"},
  };
  for (const auto& c : cases) {
    const std::vector<ql::PatternAtom>& pattern = c.first;
    EXPECT_EQ(refusal([&] { lower_pattern_predicate_sym(pattern, outer_kinds); }), c.second);
  }
}

TEST(LoweringSources, PatternComprehensionAliasConflicts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[(a)-[x]->(x) | 1]", "pattern comprehension alias 'x' is used as both Edge and Node"},
      {"[(a)-[b]->() | 1]", "pattern comprehension alias 'b' is a Node, expected Edge"},
      {"[(e)-->() | 1]", "pattern comprehension alias 'e' is a Edge, expected Node"},
  };
  for (const auto& [cypher, expected] : cases) {
    const ql::Expression expression = testing::cypher_expr(cypher);
    const auto& comprehension = std::get<Box<ql::PatternComprehension>>(expression.node);
    EXPECT_EQ(refusal([&] { lower_pattern_comprehension(*comprehension, outer_kinds); }), expected) << cypher;
  }
}

// The query binds a, b and r to values, so analysis lets through what
// lowering, told they are outer nodes and an outer relationship, refuses.
ql::Expression where_condition(std::string_view condition) {
  const std::string query =
      "UNWIND [1] AS a UNWIND [1] AS b UNWIND [1] AS r MATCH () WHERE " + std::string(condition) + " RETURN 1";
  const std::vector<ql::Clause> clauses = clauses_of(query);
  return std::get<ql::MatchClause>(clauses.at(3)).where_->predicate;
}

// Correlations of a full-query body come in order of first appearance:
// per clause its patterns, then its expressions.
TEST(LoweringSources, FullQueryCorrelationsInOrderOfAppearance) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"EXISTS { MATCH (a)-->(c) RETURN c }", "[IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }]"},
      {"EXISTS { MATCH (c)<-[r]-(b) WHERE c.x = a.x RETURN c }",
       "[IRPatternCorrelationT { alias: \"r\", kind: Edge, var: \"r\" }, "
       "IRPatternCorrelationT { alias: \"b\", kind: Node, var: \"b\" }, "
       "IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }]"},
      // A name written at the other kind's position is not the outer one.
      {"EXISTS { MATCH (c)-[b]->(r) RETURN c }", "[]"},
  };
  for (const auto& [condition, expected] : cases) {
    const WhereIR filter = lower_where(where_condition(condition), outer_kinds);
    const auto* subquery = filter.get_if<WhereIR::ExistsSubquery>();
    ASSERT_NE(subquery, nullptr) << condition;
    EXPECT_EQ(debug_text(subquery->value.correlations), expected) << condition;
  }
}

TEST(LoweringSources, PatternPropertiesFoldToLiterals) {
  const std::string lowered = debug_text(lower_where(where_condition("(a {age: 1 + 2})-->()"), outer_kinds));
  EXPECT_NE(lowered.find("props: [(\"age\", IntV(3))]"), std::string::npos) << lowered;
}

}  // namespace zarn::engine::ir::lowering_sources_test
