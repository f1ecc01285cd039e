/*
 * Checks the error state a parse keeps while it tries alternatives: one slot with a single error
 * and its position, and a list of secondary errors that can be cut back. The first two tests offer
 * errors in a set order to a fresh ParseErrorState and compare the text that describe gives for
 * the slot, so both position and kind decide the result. The last test pins the text forms of
 * pattern labels, grammar rules and error kinds.
 */
#include "ql/parser/kernel/parse_error.h"

#include <gtest/gtest.h>

#include "kernel_test_support.h"

namespace zarn::ql::parser {
namespace {

using testing::describe;

// The found token is left empty, which describe prints as end, and the span covers one position:
// ef(3) reads EF(SomethingElse,end,3..4).
ParseError ef(std::uint64_t at) {
  return ParseError{ExpectedFound{ExpectedPattern{}, std::nullopt, ErrorSpan{at, at + 1}}};
}
ParseError ctx(GrammarRule rule, std::uint64_t at) { return new_parse_error(rule, at, at, ef(at)); }
ParseError pseudo(std::uint64_t at) {
  return ParseError{ExpectedPseudoToken{PseudoToken::plain(PseudoTokenKind::SymbolicNameString), ErrorSpan{at, at}}};
}

struct SlotCase {
  const char* name;
  std::vector<std::pair<std::uint64_t, ParseError>> offers;  // in order
  const char* expected;
};

TEST(KernelAltSlot, FurthestWinsAndTiesFollowTheMergeRule) {
  // In the first row the second offer has a default span, so a replacement at the tie would show
  // in the text.
  const SlotCase cases[] = {
      {"first expected/found at a position stays", {{3, ef(3)}, {3, ParseError{ExpectedFound{}}}}, "EF(SomethingElse,end,3..4)@3"},
      {"further replaces", {{6, ef(6)}, {7, ef(7)}}, "EF(SomethingElse,end,7..8)@7"},
      {"nearer is dropped", {{7, ef(7)}, {6, ef(6)}}, "EF(SomethingElse,end,7..8)@7"},
      {"context gives way to expected/found", {{5, ctx(GrammarRule::Where, 5)}, {5, ef(5)}}, "EF(SomethingElse,end,5..6)@5"},
      {"expected/found stays before context", {{5, ef(5)}, {5, ctx(GrammarRule::Where, 5)}}, "EF(SomethingElse,end,5..6)@5"},
      {"first of two contexts stays",
       {{5, ctx(GrammarRule::Where, 5)}, {5, ctx(GrammarRule::Match, 5)}},
       "Ctx(Where,5..5:EF(SomethingElse,end,5..6))@5"},
      {"pseudo-token gives way only to expected/found",
       {{2, pseudo(2)}, {2, ctx(GrammarRule::Atom, 2)}, {2, ef(2)}},
       "EF(SomethingElse,end,2..3)@2"},
      {"internal is custom too", {{1, ParseError{InternalError{}}}, {1, ef(1)}}, "EF(SomethingElse,end,1..2)@1"},
  };
  // A new state for each row keeps a further error of an earlier row from winning.
  for (const SlotCase& c : cases) {
    ParseErrorState state;
    for (const auto& [pos, error] : c.offers) state.add_alt_error(pos, error);
    EXPECT_EQ(describe(state.alt()), c.expected) << c.name;
  }
}

TEST(KernelAltSlot, LazyExpectedFoundFollowsTheSameRule) {
  ParseErrorState state;
  state.add_alt_error(4, ctx(GrammarRule::Where, 4));
  // Here pattern, found token and span arrive separately instead of as a finished error. The null
  // token reads as end, and the tie at 4 goes to expected/found over the Where context.
  state.add_alt_expected_found(4, ExpectedPattern{ExpectedPatternKind::EndOfInput, Token()}, nullptr, {4, 4});
  EXPECT_EQ(describe(state.alt()), "EF(EndOfInput,end,4..4)@4");
  // Neither of these two offers may change the slot: the first ties with an expected/found already
  // there, the second is nearer, 3 against 4.
  state.add_alt_expected_found(4, ExpectedPattern{ExpectedPatternKind::Any, Token()}, nullptr, {4, 4});
  state.add_alt_expected_found(3, ExpectedPattern{ExpectedPatternKind::Any, Token()}, nullptr, {3, 3});
  EXPECT_EQ(describe(state.alt()), "EF(EndOfInput,end,4..4)@4");
}

TEST(KernelAltSlot, RewindTruncatesOnlyTheSecondaryList) {
  ParseErrorState state;
  state.add_secondary(0, ef(0));
  state.add_secondary(1, ef(1));
  state.add_alt_error(9, ef(9));
  // A count above the list's size drops nothing; 1 then keeps just the first entry. The slot's
  // error at 9 outlives both calls.
  state.rewind_errors(5);
  EXPECT_EQ(state.secondary().size(), 2u);
  state.rewind_errors(1);
  EXPECT_EQ(state.secondary().size(), 1u);
  EXPECT_EQ(describe(state.alt()), "EF(SomethingElse,end,9..10)@9");
}

TEST(KernelParseErrorNames, LabelsRulesAndFaults) {
  std::string s;
  for (ExpectedPatternId id : {ExpectedPatternId{31}, ExpectedPatternId{32}, ExpectedPatternId{0},
                               ExpectedPatternId{35}, ExpectedPatternId{36}, ExpectedPatternId{91},
                               keyword_pattern_id(KeywordId::Match)}) {
    write_pattern_label(id, s);
    s += '|';
  }
  EXPECT_EQ(s, "{|}|<>|-|Query Clause|Not Implemented Yet|MATCH|");
  // The value 128 sits above the low 32 bits, so a keyword's id cannot collide with a small label
  // id such as 91.
  EXPECT_EQ(keyword_pattern_id(KeywordId::Match), (ExpectedPatternId{128} << 32) | 93);
  EXPECT_EQ(grammar_rule_name(GrammarRule::RegularQuery), "RegularQuery");
  EXPECT_EQ(grammar_rule_name(GrammarRule::Statement), "Statement");
  EXPECT_EQ(query_error_kind_name(QueryErrorKind::LexingFailure), "LexingFailure");
  EXPECT_EQ(query_error_kind_name(diagnostic_parser_fault(DiagnosticParserErrorKind::IndexOutOfBounds)),
            "DiagnosticParser(IndexOutOfBounds)");
  EXPECT_EQ(query_error_kind_name(QueryErrorKind::EncounteredInvalidGroupDuringParsing),
            "EncounteredInvalidGroupDuringParsing");
}

}  // namespace
}  // namespace zarn::ql::parser
