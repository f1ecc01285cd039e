// The names that expressions, patterns and MERGE elements of real analysed
// queries refer to or are given.
#include "core/engine/ir/name_collection.h"

#include <gtest/gtest.h>

#include "core/engine/ir/slot_naming.h"
#include "cypher_expr.h"
#include "ql/analyzer/analyzed_parse.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Checks which variable names are gathered from expressions and patterns, and how unnamed MERGE
// elements get their names. Inputs come from cypher_expr or from analysed_clauses, which parses a
// query and returns the clauses of its first statement. The collectors add to an OrderedNames set,
// and joined_names writes it out in the set's sorted order, so the expected texts are
// alphabetical.
std::vector<ql::Clause> analysed_clauses(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

std::string joined_names(const OrderedNames& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// Names bound inside the expression count as well: the list variable i, and o and q of the pattern
// comprehension. Property keys and the type T do not.
TEST(IrNameCollection, CollectsExpressionVariables) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[i IN l WHERE i > a | i + b]", "a,b,i,l"},
      {"n.name + size(keys(m))", "m,n"},
      {"CASE a WHEN 1 THEN b ELSE {k: c} END", "a,b,c"},
      {"[(n)-[q:T*1..2]->(o {k: a}) WHERE o.v > b | o.name]", "a,b,n,o,q"},
  };
  for (const auto& [cypher, expected] : cases) {
    OrderedNames names;
    collect_expr_vars(cypher_expr(cypher), names);
    EXPECT_EQ(joined_names(names), expected) << cypher;
  }
  // Starting with z shows that names are added to what the set already holds; the "*" variable is
  // left out.
  OrderedNames names{"z"};
  collect_expr_list_vars({ql::Expression(ql::VarE{"*"}), cypher_expr("a")}, names);
  EXPECT_EQ(joined_names(names), "a,z");
}

// A block WHERE that names a carried variable only inside a pattern test is
// lowered again over the carried scope: the element names count.
TEST(IrNameCollection, CollectsPatternTestElementNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"EXISTS { (n)-->(z) WHERE z.k = c }", "c,n,z"},
      {"EXISTS { MATCH (n)-[r]->(z) }", "n,r,z"},
      {"(n)-->(m) AND NOT (m)-[:T {w: a}]->()", "a,m,n"},
  };
  for (const auto& [cypher, expected] : cases) {
    OrderedNames names;
    collect_expr_vars(cypher_expr(cypher), names);
    EXPECT_EQ(joined_names(names), expected) << cypher;
  }
}

TEST(IrNameCollection, PatternNames) {
  const auto clauses = analysed_clauses(
      "UNWIND [1] AS x MATCH p = (a:L)-[r*1..2]->(b {k: x.v})<-[]-(), (a)-[s]->(c) RETURN 1");
  const auto& paths = std::get<ql::MatchClause>(clauses[1]).pattern;
  EXPECT_EQ(joined_names(collect_pattern_node_names(paths)), "a,b,c");

  // This call gets the first path alone, so c and s are missing. Unnamed atoms leave no gap or
  // placeholder in the lists.
  const AtomNames atoms = pattern_atom_names(paths[0].pattern);
  EXPECT_EQ(atoms.nodes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(atoms.relationships, (std::vector<std::string>{"r"}));

  // Unlike pattern_atom_names, this collector also takes names from property values, here x from
  // {k: x.v}.
  OrderedNames names;
  collect_pattern_atom_names(paths[0].pattern, names);
  EXPECT_EQ(joined_names(names), "a,b,r,x");
}

TEST(IrNameCollection, NamesAnonymousMergeElements) {
  auto clauses = analysed_clauses("MATCH (a), (b) MERGE (a)-[:T]->()-[k:U]->() MERGE (a)-[r:T]->(b)");
  // Starting at 3 shows that the new names carry the value from before the increase, and that this
  // MERGE raises it once for three names.
  std::uint64_t counter = 3;
  name_merge_elements(clauses[1], counter);
  EXPECT_EQ(counter, 4u);
  const auto& atoms = std::get<ql::MergeClause>(clauses[1]).pattern.pattern;
  std::vector<std::string> names;
  for (const auto& atom : atoms) {
    names.push_back(std::visit([](const auto& e) { return e.var.value_or("-"); }, atom));
  }
  // The number after r or n is the position among elements of that kind, counted from 0 with named
  // ones included: a is node 0, so the unnamed nodes are n1 and n2.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "__merge_3_r0", "__merge_3_n1", "k", "__merge_3_n2"}));

  // Fully named MERGEs and other clauses leave the counter alone.
  const ql::Clause named = clone_named_merge(clauses[2], counter);
  EXPECT_EQ(named, clauses[2]);
  name_merge_elements(clauses[0], counter);
  EXPECT_EQ(counter, 4u);
}

TEST(IrNameCollection, NoPatternGivesAnEmptyMatch) {
  // The condition a = 1 is passed in, yet without a pattern it does not become a filter of the
  // match.
  const LoweredMatch match = lower_match_or_empty(FunctionRegistry{}, {}, cypher_expr("a = 1"), {});
  EXPECT_TRUE(match.nodes.empty());
  EXPECT_FALSE(match.filter.has_value());
}

}  // namespace
}  // namespace zarn::engine::ir
