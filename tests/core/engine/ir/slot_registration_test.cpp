// Slots for the variables of OPTIONAL MATCH groups, and path bindings
// carried into a block's numbering.
#include "core/engine/ir/slot_registration.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/slot_naming.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine::ir {
namespace {

// Throws with the parser's message if the query does not parse, so a broken query fails its test
// there. Only the first statement is used, and the clauses are copied out because the parsed
// statements are local.
std::vector<ql::Clause> registration_clauses(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

TEST(IrSlotRegistration, OptionalGroupVariablesInNameOrder) {
  std::vector<OptionalMatchPart> groups;
  for (const ql::Clause& clause : registration_clauses(
           "MATCH (a) OPTIONAL MATCH (a)-[q]->(z) OPTIONAL MATCH (y)-[v*]->(z)<-[]-(a) RETURN a")) {
    // The plain MATCH is skipped: its variable a is already in the tables below, as it would be
    // once the required part of a block has been numbered.
    if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) {
      groups.push_back({optional->match_.pattern, std::nullopt});
    }
  }
  // A slot is the position in the name list. The empty entry stands for an unnamed node and still
  // takes slot 1, so the first new node gets slot 2.
  std::vector<std::string> node_names{"a", ""};
  NameSlots node_map{{"a", 0}};
  std::vector<std::string> edge_names{"e"};
  NameSlots edge_map{{"e", 0}};
  register_optional_pattern_vars(groups, node_names, node_map, edge_names, edge_map);
  // The query mentions z before y, yet y gets 2 and z gets 3. z occurs in both groups but is added
  // once, a keeps slot 0, and the unnamed relationship adds nothing to the edge tables.
  EXPECT_EQ(node_names, (std::vector<std::string>{"a", "", "y", "z"}));
  EXPECT_EQ(node_map, (NameSlots{{"a", 0}, {"y", 2}, {"z", 3}}));
  EXPECT_EQ(edge_names, (std::vector<std::string>{"e", "q", "v"}));
  EXPECT_EQ(edge_map, (NameSlots{{"e", 0}, {"q", 1}, {"v", 2}}));
}

LoweredMatch registration_match(const std::string& query) {
  const auto clauses = registration_clauses(query);
  LoweredMatch match = lower_match_patterns(FunctionRegistry{}, std::get<ql::MatchClause>(clauses[0]).pattern, std::nullopt, {});
  // Carrying a path looks its elements up by name, so unnamed slots need names first. The
  // relationship of q becomes __anon_r1, which the edge map in the test lists.
  name_anonymous_slots(match);
  return match;
}

TEST(IrSlotRegistration, CarriesPathBindings) {
  const LoweredMatch match = registration_match("MATCH p = (a)-[e]->(b), q = (b)-->(c) RETURN 1");
  // These numbers differ from the match's own, so a slot that was not translated would be noticed.
  const NameSlots nodes{{"a", 5}, {"b", 6}, {"c", 7}};
  const NameSlots edges{{"e", 2}, {"__anon_r1", 3}};
  // q already has index 0 and keeps it. p is new, takes next_path (1) and moves the counter on to
  // 2.
  NameSlots path_index{{"q", 0}};
  std::uint64_t next_path = 1;

  const std::vector<PathBinding> carried =
      carry_path_bindings(match, nodes, edges, path_index, next_path, true);
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].var, 1u);
  EXPECT_EQ(carried[0].node_slots, (std::vector<Slot>{5, 6}));
  EXPECT_EQ(carried[0].edge_slots, (std::vector<Slot>{2}));
  EXPECT_EQ(carried[1].var, 0u);
  EXPECT_EQ(carried[1].node_slots, (std::vector<Slot>{6, 7}));
  EXPECT_EQ(carried[1].edge_slots, (std::vector<Slot>{3}));
  EXPECT_EQ(next_path, 2u);
  EXPECT_EQ(path_index, (NameSlots{{"q", 0}, {"p", 1}}));

  // With the last argument false the slots stay as the match numbered them, so empty maps are
  // enough. Both paths are indexed by now, which leaves next_path at 2.
  const std::vector<PathBinding> kept = carry_path_bindings(match, {}, {}, path_index, next_path, false);
  EXPECT_EQ(kept[0].node_slots, match.paths[0].node_slots);
  EXPECT_EQ(kept[0].var, 1u);
  EXPECT_EQ(next_path, 2u);

  try {
    // The node map lacks b, the second node of p, so the path cannot be translated and the call
    // throws.
    carry_path_bindings(match, NameSlots{{"a", 0}}, edges, path_index, next_path, true);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), "path variable 'p' has an element without a variable of the block");
  }
  EXPECT_TRUE(carry_path_bindings(registration_match("MATCH (a)-->(b) RETURN 1"), nodes, edges,
                                  path_index, next_path, true)
                  .empty());
}

}  // namespace
}  // namespace zarn::engine::ir
