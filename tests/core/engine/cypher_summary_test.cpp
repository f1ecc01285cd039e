/*
 * Checks how clause lists and whole scripts are classed as reading, writing or both, and how a
 * script's statements are counted. The first test fixes the mode of a single clause list. The
 * second fixes the summary of several statements, where the modes of the parts combine into one.
 */
#include "core/engine/cypher_summary.h"

#include <gtest/gtest.h>

#include "cypher_trees.h"

namespace zarn::engine {
namespace {

using namespace zarn::trees;

TEST(ClauseAccessMode, ReadsWritesAndMerge) {
  struct Case {
    const char* name;
    std::vector<Clause> clauses;
    AccessMode mode;
  };
  // RETURN counts as a read, so CREATE followed by RETURN is ReadWrite. MERGE is both on its own,
  // since it matches before it creates, and an empty list is ReadOnly.
  const Case cases[] = {
      {"empty", {}, AccessMode::ReadOnly},
      {"reads", {match({n("a")}), unwind(list({}), "x"), ret({var("a")})}, AccessMode::ReadOnly},
      {"writes", {create({n("a")}), set({var("x")}), del({var("a")})}, AccessMode::WriteOnly},
      {"merge", {merge(n("a"))}, AccessMode::ReadWrite},
      {"write then read", {create({n("a")}), ret({var("a")})}, AccessMode::ReadWrite},
      {"read then write", {match({n("a")}), del({var("a")})}, AccessMode::ReadWrite},
  };
  for (const Case& c : cases) EXPECT_EQ(clause_access_mode(c.clauses), c.mode) << c.name;
}

TEST(ScriptSummary, CountsAndCombinesStatements) {
  const std::vector<Clause> reads{match({n("a")}), ret({var("a")})};
  EXPECT_EQ(statement_script_summary({}), ScriptSummary{});
  // The numbers are all statements, the EXPLAIN statements, and those of them with the analyze
  // flag.
  EXPECT_EQ(statement_script_summary({query(reads), ExplainStatement{reads, true}}),
            (ScriptSummary{2, 1, 1, AccessMode::ReadOnly}));
  EXPECT_EQ(statement_script_summary({ExplainStatement{{create({n("a")})}, false}}),
            (ScriptSummary{1, 1, 0, AccessMode::ReadWrite}));
  // AnalyzeStatement is a statement of its own and not an EXPLAIN with the flag, so the last two
  // counts stay 0.
  EXPECT_EQ(statement_script_summary({AnalyzeStatement{}, Command(VacuumCommand{})}),
            (ScriptSummary{2, 0, 0, AccessMode::WriteOnly}));
  EXPECT_EQ(statement_script_summary({Command(ShowCommand{}), query(reads)}),
            (ScriptSummary{2, 0, 0, AccessMode::ReadOnly}));
  // A read and a write in separate statements combine to ReadWrite, as they do within one clause
  // list.
  EXPECT_EQ(statement_script_summary({query(reads), AnalyzeStatement{}}),
            (ScriptSummary{2, 0, 0, AccessMode::ReadWrite}));
  EXPECT_EQ(statement_script_summary({PragmaStatement{"x", std::nullopt}}),
            (ScriptSummary{1, 0, 0, AccessMode::ReadWrite}));
}

}  // namespace
}  // namespace zarn::engine
