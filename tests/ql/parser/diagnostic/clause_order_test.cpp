/*
 * Feeds hand-built lists of clauses and of projection tail pieces straight to the two order checks
 * and compares the complete findings, with no lexer or parser between. Each entry pairs a kind
 * with a token span, and the findings repeat those spans, so a case shows which entry is blamed
 * and which one it is measured against. A list in valid order does not give an empty result but a
 * parser fault, and an empty list gives a different fault for each check.
 */
#include "ql/parser/diagnostic/clause_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarn::ql::parser::diagnostic {
namespace {

// The id follows from the kind and the second field of an entry: Reading with 0 is expected as 75,
// and Reading with 2 as 77 in the lone CALL case.
constexpr ExpectedPatternId kMatch = 75, kCreate = 78, kWith = 84, kReturn = 85;

ClauseEntry reading(std::uint64_t at) { return {ClauseKind::Reading, 0, ErrorSpan{at, at + 1}}; }
ClauseEntry create(std::uint64_t at) { return {ClauseKind::Updating, 0, ErrorSpan{at, at + 1}}; }
ClauseEntry with(std::uint64_t at) { return {ClauseKind::With, 0, ErrorSpan{at, at + 1}}; }
ClauseEntry ret(std::uint64_t at) { return {ClauseKind::Return, 0, ErrorSpan{at, at + 1}}; }

// The {9, 9} span is the second argument of the check calls, so the 9 here and the 9 passed below
// must change together.
const Findings kSound{ParserFault{DiagnosticParserErrorKind::ParserWasExpectedToReturnAnErrorButDidNot, {9, 9}}};

TEST(ClauseSequenceCheck, TellsWhatTheClauseOrderBreaks) {
  struct Case {
    const char* name;
    std::vector<ClauseEntry> entries;
    Findings expected;
  };
  // In a Duplicate the repeat's span comes first and the earlier one second: for RETURN twice, {2,
  // 3} and then {1, 2}. The false in WrongPosition means "expected after" the other clause. The
  // tail cases below use true, for "expected before".
  const Case cases[] = {
      {"MATCH alone",
       {reading(0)},
       {MissingItem{MissingPlace::After, kReturn, kMatch, {0, 1}, SyntaxContext::SingleQuery}}},
      {"WITH last",
       {reading(0), with(1)},
       {MissingItem{MissingPlace::After, kReturn, kWith, {1, 2}, SyntaxContext::SingleQuery}}},
      {"an updating clause needs no RETURN", {reading(0), create(1)}, kSound},
      {"RETURN twice", {reading(0), ret(1), ret(2)}, {Duplicate{kReturn, {2, 3}, {1, 2}, SyntaxContext::SingleQuery}}},
      {"clauses after RETURN: only the first is told",
       {ret(0), reading(1), reading(2)},
       {WrongPosition{false, kMatch, kReturn, {1, 2}, {0, 1}, SyntaxContext::SingleQuery}}},
      {"MATCH after CREATE",
       {create(0), reading(1), ret(2)},
       {WrongPosition{false, kMatch, kCreate, {1, 2}, {0, 1}, SyntaxContext::SingleQuery}}},
      {"WITH between CREATE and MATCH starts a new block", {create(0), with(1), reading(2), ret(3)}, kSound},
      {"RETURN twice after CREATE WITH MATCH",
       {create(0), with(1), reading(2), ret(3), ret(4)},
       {Duplicate{kReturn, {4, 5}, {3, 4}, SyntaxContext::SingleQuery}}},
      {"a lone CALL (a UNION part)",
       {{ClauseKind::Reading, 2, {0, 3}}},
       {MissingItem{MissingPlace::After, kReturn, 77, {0, 3}, SyntaxContext::SingleQuery}}},
      {"nothing", {}, {ParserFault{DiagnosticParserErrorKind::ExpectedAtLeastOneQueryClause, {9, 9}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(check_clause_sequence(c.entries, 9), c.expected) << c.name;
}

TEST(TailOrderCheck, TellsRepeatsAndPiecesOutOfOrder) {
  const TailEntry order{TailKind::OrderBy, {0, 3}};
  const TailEntry skip{TailKind::Skip, {3, 5}};
  const TailEntry limit{TailKind::Limit, {5, 7}};
  const TailEntry second_limit{TailKind::Limit, {7, 9}};
  EXPECT_EQ(check_tail_order({limit, skip}, 9),
            (Findings{WrongPosition{true, 89, 90, skip.span, limit.span, SyntaxContext::Projection}}));
  EXPECT_EQ(check_tail_order({order, limit, second_limit}, 9),
            (Findings{Duplicate{90, second_limit.span, limit.span, SyntaxContext::Projection}}));
  EXPECT_EQ(check_tail_order({limit, order}, 9),
            (Findings{WrongPosition{true, 40, 90, order.span, limit.span, SyntaxContext::Projection}}));
  EXPECT_EQ(check_tail_order({order, skip, limit}, 9), kSound);
  EXPECT_EQ(check_tail_order({}, 9),
            (Findings{ParserFault{DiagnosticParserErrorKind::ImpliesCompliantParserFailedOnEmptyInput, {9, 9}}}));
}

}  // namespace
}  // namespace zarn::ql::parser::diagnostic
