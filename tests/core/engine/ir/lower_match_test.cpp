// MATCH patterns and their WHERE lowered from real analysed queries.
#include "core/engine/ir/lower_match.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/slot_naming.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine::ir {
namespace {

// One registry, built on first use, serves the tests in this file; the static keeps the returned
// reference valid between calls.
const FunctionRegistry& registry() {
  static const FunctionRegistry functions;
  return functions;
}

// The MATCH patterns of `query` concatenated, and the WHERE of its MATCH.
// Patterns of several statements are concatenated too: a conflict between
// statements reaches lowering, which analysis would refuse within one.
struct MatchInput {
  std::vector<ql::PathPattern> patterns;
  std::optional<ql::Expression> where;
};

MatchInput match_input(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  // This is not an EngineError, so match_lowered does not turn it into text: a query refused by
  // analysis fails its test instead of being compared with an expected lowering message.
  if (!statements) throw std::runtime_error(statements.error());
  MatchInput input;
  for (const ql::Statement& statement : *statements) {
    for (const ql::Clause& clause : std::get<ql::QueryStatement>(statement).clauses) {
      if (const auto* match = std::get_if<ql::MatchClause>(&clause)) {
        // Patterns keep their order in the query, and slots are handed out in that order, so the
        // expected numbers below depend on it.
        input.patterns.insert(input.patterns.end(), match->pattern.begin(), match->pattern.end());
        // A later MATCH with its own WHERE replaces the earlier predicate; the two are not
        // combined.
        if (match->where_) input.where = match->where_->predicate;
      }
    }
  }
  return input;
}

std::string optional_text(const std::optional<ResolvedWhereIR>& filter) {
  return filter ? debug_text(*filter) : "-";
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// One line per node, relationship and path, then the residual filter.
std::string match_lowered(const std::string& query, const NameSlots& values = {}) {
  try {
    const MatchInput input = match_input(query);
    // values holds the row variables that the patterns and the WHERE may read, each with its slot.
    // It is empty unless a test passes one.
    const LoweredMatch match = lower_match_patterns(registry(), input.patterns, input.where, values);
    std::string text;
    for (const NodeBinding& node : match.nodes) {
      text += "node " + std::to_string(node.slot) + " " + match.node_names[node.slot] + " [" +
              joined(node.labels) + "] " + optional_text(node.filter) + "\n";
    }
    for (const EdgeBinding& edge : match.edges) {
      // The ends are printed as written in the pattern, with the direction between them:
      // (b)<-[:LIKES]-(c) gives 1-Left-2, not 2-Right-1. An unnamed relationship has an empty
      // name, which leaves two spaces in the line.
      text += "edge " + std::to_string(edge.slot) + " " + match.edge_names[edge.slot] + " [" +
              joined(edge.types) + "] " + std::to_string(edge.left) + "-" +
              std::string(ir_name(edge.direction)) + "-" + std::to_string(edge.right) + " g" +
              std::to_string(edge.group) + " " + optional_text(edge.filter) + "\n";
    }
    for (const VarLenEdgeBinding& edge : match.varlen_edges) {
      // Variable-length relationships have a list and an index of their own, apart from the edge
      // slots. An open upper bound prints as nothing, so *2.. gives "2..".
      text += "varlen " + std::to_string(edge.index) + " " + edge.name.value_or("") + " " +
              std::to_string(*edge.range.min) + ".." +
              (edge.range.max ? std::to_string(*edge.range.max) : "") + " " +
              std::to_string(edge.left) + "-" + std::to_string(edge.right) + " " +
              optional_text(edge.filter) + "\n";
    }
    for (const PathBinding& path : match.paths) {
      text += "path " + std::to_string(path.var) + " nodes " + std::to_string(path.node_slots.size()) +
              " edges " + std::to_string(path.edge_slots.size()) + "\n";
    }
    // This line is written even when there is no residual filter, and it comes last; residual_line
    // relies on that.
    text += "filter " + optional_text(match.filter) + " reads [" + joined(match.filter_vars) + "]";
    return text;
  } catch (const EngineError& e) {
    return e.message();
  }
}

struct MatchCase {
  std::string query;
  std::string expected;
};

TEST(IrLowerMatch, PatternsSlotsAndInlineProperties) {
  // In the first case Person:Person collapses into one label, d's property reads a.name through
  // slot 0, and the path counts 2 edges because the variable-length s is not among its edge slots.
  // In the last case both mentions of n share slot 0: their labels are merged and sorted, and
  // their properties are joined by And.
  const MatchCase cases[] = {
      {"MATCH p = (a:Person:Person {name: 'x'})-[r:KNOWS {since: 2000}]->(b)<-[:LIKES]-(c:Tag)"
       "-[s*2..]-(d {k: a.name}) RETURN 1",
       "node 0 a [Person] Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"name\" }, op: Eq, rhs: Some(Const(StringV(\"x\"))) })\n"
          "node 1 b [] -\n"
          "node 2 c [Tag] -\n"
          "node 3 d [] Pred(IRPredicateT { lhs: Prop { kind: Node, var: 3, key: \"k\" }, op: Eq, rhs: Some(Prop { kind: Node, var: 0, key: \"name\" }) })\n"
          "edge 0 r [KNOWS] 0-Right-1 g0 Pred(IRPredicateT { lhs: Prop { kind: Edge, var: 0, key: \"since\" }, op: Eq, rhs: Some(Const(IntV(2000))) })\n"
          "edge 1  [LIKES] 1-Left-2 g0 -\n"
          "varlen 0 s 2.. 2-3 -\n"
          "path 0 nodes 4 edges 2\n"
          "filter - reads []"},
      {"MATCH (a)-[r]->(b), (a)-[r2]->(c) RETURN 1", "node 0 a [] -\n"
          "node 1 b [] -\n"
          "node 2 c [] -\n"
          "edge 0 r [] 0-Right-1 g0 -\n"
          "edge 1 r2 [] 0-Right-2 g0 -\n"
          "filter - reads []"},
      {"MATCH (n:B:A {x: 1}), (n:C {y: 2}) RETURN 1", "node 0 n [A,B,C] And([Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"x\" }, op: Eq, rhs: Some(Const(IntV(1))) }), Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"y\" }, op: Eq, rhs: Some(Const(IntV(2))) })])\n"
          "filter - reads []"},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(match_lowered(c.query), c.expected) << c.query;
}

TEST(IrLowerMatch, WherePlacesFilters) {
  // match_input collects only MATCH clauses, so the names bound by UNWIND have to be passed in
  // here with their slots.
  const NameSlots row{{"row", 0}, {"b", 1}};
  // The comparison is turned round to put the property on the left, so 30 < n.age becomes n.age >
  // 30.
  EXPECT_EQ(match_lowered("MATCH (n) WHERE 30 < n.age RETURN n"), "node 0 n [] Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"age\" }, op: Gt, rhs: Some(Const(IntV(30))) })\n"
          "filter - reads []");
  // The label test moves into the node's label list, and only n.x > 1 is left for its filter.
  EXPECT_EQ(match_lowered("MATCH (n) WHERE 'Person' IN labels(n) AND n.x > 1 RETURN n"), "node 0 n [Person] Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"x\" }, op: Gt, rhs: Some(Const(IntV(1))) })\n"
          "filter - reads []");
  // A comparison that reads two nodes belongs to neither one, so it stays in the residual filter.
  EXPECT_EQ(match_lowered("MATCH (a), (b) WHERE a.x = b.y RETURN a"), "node 0 a [] -\n"
          "node 1 b [] -\n"
          "filter Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"x\" }, op: Eq, rhs: Some(Prop { kind: Node, var: 1, key: \"y\" }) }) reads []");
  // Row values do not prevent placement on the node: row.id is wrapped as an expression that names
  // its alias, while b + 0 below refers to b by its slot, Var(1).
  EXPECT_EQ(match_lowered("UNWIND [1] AS row MATCH (n) WHERE n.id = row.id RETURN n", row), "node 0 n [] Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"id\" }, op: Eq, rhs: Some(Expr(RowField { alias: \"row\", field: \"id\" })) })\n"
          "filter - reads []");
  EXPECT_EQ(match_lowered("UNWIND [1] AS b MATCH (n) WHERE n.v = b + 0 RETURN n", row), "node 0 n [] Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"v\" }, op: Eq, rhs: Some(Expr(Binary(Add, Var(1), Const(IntV(0))))) })\n"
          "filter - reads []");
}

// A property used as a condition is the node's own filter, like a comparison.
TEST(IrLowerMatch, ValueConditionsAreNodeFilters) {
  const NameSlots values{{"y", 0}};
  // The bare n.active becomes a comparison with true. The Or stays whole in the node's filter
  // because both of its branches read n, and the plain y becomes BindCol("y") instead of a wrapped
  // expression.
  EXPECT_EQ(match_lowered("UNWIND [1] AS y MATCH (n) WHERE n.active AND (n.x = null OR n.x < y) RETURN n",
                    values),
            "node 0 n [] And([Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"active\" }, op: "
            "Eq, rhs: Some(Const(BoolV(true))) }), Or([Pred(IRPredicateT { lhs: Prop { kind: Node, "
            "var: 0, key: \"x\" }, op: Eq, rhs: Some(Const(NullV)) }), Pred(IRPredicateT { lhs: "
            "Prop { kind: Node, var: 0, key: \"x\" }, op: Lt, rhs: Some(BindCol(\"y\")) })])])\n"
            "filter - reads []");
}

TEST(IrLowerMatch, Refusals) {
  // Clash messages name the earlier use first, as the second and third cases show with the roles
  // swapped. In the inline property case s is a variable-length relationship, which does not count
  // as a relationship variable whose property can be read.
  const MatchCase cases[] = {
      {"MATCH (a)-[r]->(b), (b)-[r]->(c) RETURN 1", "relationship variable 'r' is bound more than once in one MATCH"},
      {"MATCH ()-[r]-() RETURN 1; MATCH (r) RETURN 1", "variable 'r' is used as both a relationship and a node"},
      {"MATCH (r) RETURN 1; MATCH ()-[r*]->() RETURN 1", "variable 'r' is used as both a node and a relationship"},
      {"MATCH r = ()-->() RETURN 1; MATCH (x)-->(r) RETURN 1", "variable 'r' is used as both a path and a node"},
      {"MATCH (a)-[p]->() RETURN 1; MATCH p = (a) RETURN 1",
       "variable 'p' is used as both a relationship and a path"},
      {"MATCH (a)-[s*]->(b {k: s.x}) RETURN 1", "inline property value s.x: 's' is not a node, relationship or value variable"},
      {"MATCH (n) WHERE n.a = 1 XOR n.b = 2 RETURN n", "unsupported WHERE expression: XOR in WHERE not supported yet"},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(match_lowered(c.query), c.expected) << c.query;
}

// The last line of match_lowered: the residual filter and what it reads.
std::string residual_line(const std::string& query) {
  const std::string text = match_lowered(query);
  // Searching from the end finds the last line of the output. An error message without this word
  // is returned whole, so a failed lowering shows up in the comparison.
  const auto at = text.rfind("filter ");
  return at == std::string::npos ? text : text.substr(at);
}

TEST(IrLowerMatch, WhereIsRewrittenAndPatternTestsStayResidual) {
  // length(p) is replaced by 2, the number of relationships in the fixed path, and the resulting 2
  // = 2 is kept as a residual predicate. The test on a.x is missing from this line because it went
  // to the node's filter.
  EXPECT_EQ(residual_line("MATCH p = (a)-[:T]->(b)-[:T]->(c) WHERE length(p) = 2 AND a.x > 1 + 1 RETURN 1"),
            "filter Pred(IRPredicateT { lhs: Const(IntV(2)), op: Eq, rhs: Some(Const(IntV(2))) }) reads []");
  // coalesce(null, 4) is reduced to 4 first, which leaves a plain comparison with a constant on
  // the node.
  EXPECT_EQ(match_lowered("MATCH (a) WHERE a.x = coalesce(null, 4) RETURN a"),
            "node 0 a [] Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"x\" }, op: Eq, rhs: Some(Const(IntV(4))) })\n"
            "filter - reads []");
  // Inside the pattern, b and r are tied to the outer match by their slots, 1 and 0, whereas the
  // unnamed :X node has no correlation.
  EXPECT_EQ(residual_line("MATCH (a)-[r]->(b) WHERE NOT (b)<-[r]-(:X) RETURN 1"),
            "filter Not(ExistsPattern(IRExistsPatternT { elements: ["
            "Node { alias: Some(\"b\"), correlation: Some(IRPatternCorrelationT { alias: \"b\", kind: Node, var: 1 }), labels: [], props: [] }, "
            "Edge { alias: Some(\"r\"), correlation: Some(IRPatternCorrelationT { alias: \"r\", kind: Edge, var: 0 }), direction: Left, types: [], range: None, props: [] }, "
            "Node { alias: None, correlation: None, labels: [\"X\"], props: [] }], where_: None })) reads []");
}

TEST(IrLowerMatch, AnonymousSlotsGetInternalNames) {
  const MatchInput input = match_input("MATCH (a)-->()-[r]->(), ()-->(a) RETURN 1");
  LoweredMatch match = lower_match_patterns(registry(), input.patterns, input.where, {});
  // Lowering leaves anonymous names empty; this step fills them in place, so match cannot be const
  // here.
  name_anonymous_slots(match);
  // The number in a generated name is the slot, not a count of anonymous elements: r takes
  // relationship slot 1, so the next unnamed one is __anon_r2.
  EXPECT_EQ(match.node_names,
            (std::vector<std::string>{"a", "__anon_n1", "__anon_n2", "__anon_n3"}));
  EXPECT_EQ(match.edge_names, (std::vector<std::string>{"__anon_r0", "r", "__anon_r2"}));
  // The maps from name to slot must learn the generated names too, or a lookup by such a name
  // would fail.
  EXPECT_EQ(match.node_slot_map.at("__anon_n3"), 3);
  EXPECT_EQ(match.edge_slot_map.at("__anon_r2"), 2);
}

}  // namespace
}  // namespace zarn::engine::ir
