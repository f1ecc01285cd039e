// OPTIONAL MATCH groups of a block lowered from real analysed queries: the
// block slots of their elements, which of them correlate with the rows, and
// the WHERE over the block's variables.
#include "core/engine/ir/lower_optional_match.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/lower_block.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine::ir::lower_optional_match_test {

std::vector<ql::Clause> clauses_of(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

std::string slots_text(const std::vector<Slot>& slots) {
  std::string text;
  for (const Slot slot : slots) text += (text.empty() ? "" : ",") + std::to_string(slot);
  return text;
}

// The block's names, then per group its node and relationship slots (the
// relationship's ends after a colon), its correlation and its WHERE.
std::string groups_text(const HybridPlan& plan) {
  std::string text = "nodes [" + joined(plan.node_names) + "] edges [" + joined(plan.edge_names) + "]";
  for (const OptionalMatchPlan& group : plan.optionals) {
    text += "\ngroup nodes";
    for (const NodeBinding& node : group.nodes) text += " " + std::to_string(node.slot);
    text += " edges";
    for (const EdgeBinding& edge : group.edges) {
      text += " " + std::to_string(edge.slot) + ":" + std::to_string(edge.left) + ">" + std::to_string(edge.right);
    }
    text += " corr [" + slots_text(group.correlated_nodes) + "|" + slots_text(group.correlated_edges) + "]";
    if (group.filter) text += " where " + debug_text(*group.filter);
  }
  return text;
}

std::string lowered(const std::string& query) {
  FunctionRegistry registry;
  CarriedScope scope;
  try {
    const auto blocks = segment_statement(clauses_of(query));
    return groups_text(lower_hybrid_segment(blocks.front(), registry, scope));
  } catch (const EngineError& e) {
    return "error: " + e.message();
  }
}

TEST(LowerOptionalMatch, SlotsAndCorrelation) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (a) OPTIONAL MATCH (a)-->(b) CREATE ()",
       "nodes [a,b] edges [__anon_r0]\ngroup nodes 0 1 edges 0:0>1 corr [0|]"},
      // A later group correlates with the earlier group's b.
      {"MATCH (a) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (b)-->(c) CREATE ()",
       "nodes [a,b,c] edges [__anon_r0,__anon_r1]\n"
       "group nodes 0 1 edges 0:0>1 corr [0|]\ngroup nodes 1 2 edges 1:1>2 corr [1|]"},
      // Generated names do not correlate: the group's anonymous node is new.
      {"MATCH ()-[:R]->(b) OPTIONAL MATCH ()-[:S]->(b) CREATE ()",
       "nodes [__anon_n0,b,__anon_n2] edges [__anon_r0,__anon_r1]\ngroup nodes 2 1 edges 1:2>1 corr [1|]"},
      // A bound relationship correlates by its own slot.
      {"MATCH ()-[r]->() OPTIONAL MATCH (x)-[r]->(y) CREATE ()",
       "nodes [__anon_n0,__anon_n1,x,y] edges [r]\ngroup nodes 2 3 edges 0:2>3 corr [|0]"},
      // Without a MATCH nothing correlates.
      {"OPTIONAL MATCH (n:L) CREATE ()", "nodes [n] edges []\ngroup nodes 0 edges corr [|]"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(lowered(query), expected) << query;
}

TEST(LowerOptionalMatch, WhereReadsGroupAndBlockVariables) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE b.v = a.v CREATE ()",
       "nodes [a,b] edges [__anon_r0]\ngroup nodes 0 1 edges 0:0>1 corr [0|] where "
       "Pred(IRPredicateT { lhs: Prop { kind: Node, var: 1, key: \"v\" }, op: Eq, rhs: Some(Prop { kind: Node, "
       "var: 0, key: \"v\" }) })"},
      {"UNWIND [1] AS x OPTIONAL MATCH (m) WHERE m.v = x CREATE ()",
       "nodes [__unwind,m] edges []\ngroup nodes 1 edges corr [|] where "
       "Pred(IRPredicateT { lhs: Prop { kind: Node, var: 1, key: \"v\" }, op: Eq, rhs: Some(BindCol(\"x\")) })"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(lowered(query), expected) << query;
}

}  // namespace zarn::engine::ir::lower_optional_match_test
