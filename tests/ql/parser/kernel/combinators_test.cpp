/*
 * Runs the parser combinators over tokens lexed from short query texts and checks what each call
 * returns, where it leaves the cursor and which error stays in the slot. Small rules such as
 * where_name and symbolic_name feed the wrappers, alternatives, loops and nested inputs; the last
 * tests hand whole rules to run_parse. Errors compare as the strings of describe, where the number
 * after @ is the slot position and spans count tokens with an exclusive end. Cases depend on the
 * order of calls within one Fixture, since every rule run on it reports into the same error state.
 */
#include "ql/parser/kernel/combinators.h"

#include <gtest/gtest.h>

#include "kernel_test_support.h"

namespace zarn::ql::parser {
namespace {

using testing::describe;
using testing::Fixture;

// ---- small rules of the kind the grammar is made of ------------------------------

// WHERE name, under the context Where.
template <Mode M>
Result<M, std::string> where_name(Cursor& in) {
  return in_context(in, GrammarRule::Where, [](Cursor& c) -> Result<M, std::string> {
    if (!expect_kw_where(c)) return fail<M, std::string>();
    // The two matchers return different types, so the choice must be made at compile time: Emit
    // hands back the name, Check only whether it was there.
    if constexpr (M == Mode::Emit) {
      return expect_identifier(c);
    } else {
      return expect_identifier_check(c);
    }
  });
}

// A name whose failure is reported as a missing SymbolicNameString.
bool symbolic_name(Cursor& in) {
  // The replacement drops the matcher's own error but keeps its place, with an empty span where
  // the name should have started.
  return replacing(in, PseudoToken::plain(PseudoTokenKind::SymbolicNameString), expect_ident_or_keyword_text_check);
}

// "WHERE 1" is two tokens. WHERE matches at 0 and the literal is refused at 1, so the context
// covers 0..1 while the inner error covers the refused token, 1..2.
TEST(KernelWrappers, ContextErrorSpansFromStartToTheFailure) {
  Fixture f("WHERE 1");
  EXPECT_FALSE(where_name<Mode::Emit>(f.in));
  EXPECT_EQ(f.slot(), "Ctx(Where,0..1:EF(SomethingElse,tok,1..2))@1");
  Fixture g("WHERE 1");
  EXPECT_FALSE(where_name<Mode::Check>(g.in));
  EXPECT_EQ(g.slot(), f.slot());  // both modes record alike
}

TEST(KernelWrappers, SuccessPassesTheInnerErrorOnAndKeepsTheOldSlot) {
  Fixture f("WHERE x");
  // This seeded error sits at 0. The comma tried at the end fails at 2, which is further, so it
  // takes the slot; as the outer rule succeeds, it arrives without a Where context around it.
  f.errors.add_alt_error(0, ParseError{ExpectedFound{}});
  auto r = in_context(f.in, GrammarRule::Where, [](Cursor& c) -> std::optional<std::string> {
    auto name = where_name<Mode::Emit>(c);
    maybe(c, expect_comma);  // absent: its error at the end stays
    return name;
  });
  EXPECT_EQ(r, "x");
  EXPECT_EQ(f.slot(), "EF(SomethingElse,end,2..2)@2");
}

TEST(KernelWrappers, ContextGivesWayToAPlainErrorAtTheSamePosition) {
  Fixture f("WHERE 1");
  EXPECT_FALSE(where_name<Mode::Check>(f.in));
  // The cursor is put on the literal so that the comma fails at 1, the position the context error
  // already holds. Anywhere else the further position would decide and the tie would not be
  // tested.
  f.in.set_pos(1);
  EXPECT_FALSE(expect_comma(f.in));  // same position: the plain error replaces the context error
  EXPECT_EQ(f.slot(), "EF(SomethingElse,tok,1..2)@1");
}

TEST(KernelWrappers, ReplacingAndInternalFault) {
  Fixture f("1");
  EXPECT_FALSE(symbolic_name(f.in));
  EXPECT_EQ(f.slot(), "Pseudo(SymbolicNameString,0..0)@0");

  // A rule failing without an error breaks the kernel's invariant: an internal
  // error, and the run is marked failed; nothing aborts.
  Fixture g("a");
  EXPECT_FALSE(in_context(g.in, GrammarRule::Atom, [](Cursor&) { return false; }));
  EXPECT_EQ(g.slot(), "Internal(ParserFailedWithEmptyErrorList)@0");
  EXPECT_TRUE(g.run.aborted());
}

// The wrapped rule's error meets the old slot content under the slot rule,
// whichever of them is kept: failures (rewritten) and successes (passed on).
TEST(KernelWrappers, OwnErrorMeetsTheOldSlotUnderTheSlotRule) {
  const ParseError plain{ExpectedFound{}};
  const ParseError custom{ExpectedPseudoToken{PseudoToken::plain(PseudoTokenKind::Parameter), {}}};
  // A rewrite whose result is not custom: it beats a custom error at its position.
  auto as_plain = [](Cursor& in) {
    return isolated(in, [](Cursor& c) { return where_name<Mode::Check>(c); },
                    [](ParseError, ErrorSpan span) {
                      // Both optionals are empty, so this prints as "-" and "end" like the seeded
                      // plain error. The span tells them apart: 0..1 comes from this rewrite, 0..0
                      // from the seed.
                      return ParseError{ExpectedFound{std::nullopt, std::nullopt, span}};
                    });
  };
  // WHERE x, then an absent comma: succeeds with its own error at 2.
  auto passing = [](Cursor& in) {
    // The negated maybe turns an absent comma into success, while the failed try still leaves its
    // error behind for the wrapper to pass on.
    return isolated(in, [](Cursor& c) { return where_name<Mode::Check>(c) && !maybe(c, expect_comma); },
                    [](ParseError e, ErrorSpan) { return e; });
  };
  struct Case {
    const char* text;
    bool fails;
    int rule;  // 0 where_name (context), 1 as_plain, 2 passing
    // Null means the slot starts empty, and then the position below is not used.
    const ParseError* old;
    std::uint64_t at;
    const char* expected;
  };
  // The rows spell out the slot rule. The further position wins: an old error at 2 outlives a new
  // one at 1. At equal positions a plain ExpectedFound beats a context or pseudo-token error,
  // whichever came first. Between two of the same sort the older stays, as in the row where the
  // seeded Parameter error at 1 survives the Where context at 1.
  const Case cases[] = {
      {"WHERE 1", true, 0, nullptr, 0, "Ctx(Where,0..1:EF(SomethingElse,tok,1..2))@1"},
      {"WHERE 1", true, 0, &plain, 0, "Ctx(Where,0..1:EF(SomethingElse,tok,1..2))@1"},
      {"WHERE 1", true, 0, &plain, 1, "EF(-,end,0..0)@1"},
      {"WHERE 1", true, 0, &custom, 1, "Pseudo(Parameter,0..0)@1"},
      {"WHERE 1", true, 0, &plain, 2, "EF(-,end,0..0)@2"},
      {"WHERE 1", true, 1, &custom, 1, "EF(-,end,0..1)@1"},
      {"WHERE 1", true, 1, &plain, 1, "EF(-,end,0..0)@1"},
      {"WHERE x", false, 2, &custom, 2, "EF(SomethingElse,end,2..2)@2"},
      {"WHERE x", false, 2, &plain, 2, "EF(-,end,0..0)@2"},
      {"WHERE x", false, 2, &custom, 1, "EF(SomethingElse,end,2..2)@2"},
      {"WHERE x", false, 2, &custom, 3, "Pseudo(Parameter,0..0)@3"},
  };
  for (const Case& c : cases) {
    Fixture f(c.text);
    // The old error must be in place before the rule runs, because the merge under test happens
    // when the wrapper returns.
    if (c.old != nullptr) f.errors.add_alt_error(c.at, *c.old);
    const bool ok = c.rule == 0 ? where_name<Mode::Check>(f.in) : c.rule == 1 ? as_plain(f.in) : passing(f.in);
    EXPECT_EQ(ok, !c.fails) << c.expected;
    EXPECT_EQ(f.slot(), c.expected);
  }
}

// The steps are joined with &&, so a sequence stops at its first refused token and reports there;
// that position is what the alternatives are ranked by.
TEST(KernelChoice, FurthestErrorAndFirstAtATie) {
  // MATCH a b | MATCH a c | RETURN: the first two fail at b/c (2), the third at 0.
  auto seq = [](auto... steps) { return [=](Cursor& c) { return (steps(c) && ...); }; };
  Fixture f("MATCH a d");
  EXPECT_FALSE(choice(f.in, seq(expect_kw_match, expect_identifier_check, expect_kw_set),
                      seq(expect_kw_match, expect_identifier_check, expect_comma), expect_kw_return));
  EXPECT_EQ(f.slot(), "EF(SomethingElse,tok,2..3)@2");
  Fixture g("MATCH a d");
  // The first alternative consumes MATCH and is refused at 1. The second succeeds from 0 only
  // because choice rewinds between tries, and it stops at 2 with the last token unread.
  EXPECT_TRUE(choice(g.in, seq(expect_kw_match, expect_kw_set), seq(expect_kw_match, expect_identifier_check)));
  EXPECT_EQ(g.in.pos(), 2u);
  EXPECT_EQ(g.slot(), "EF(SomethingElse,tok,1..2)@1");  // the failed first try's explanation stays
}

TEST(KernelChoice, RewindTruncatesSecondaryErrors) {
  Fixture f("a b");
  // Leaves a secondary error and a moved cursor before failing, so both must be undone by whoever
  // tries it.
  auto noisy_then_fail = [](Cursor& c) {
    c.errors().add_secondary(c.pos(), ParseError{});
    c.advance();
    return expect_comma(c);
  };
  EXPECT_TRUE(choice(f.in, noisy_then_fail, expect_identifier_check));
  EXPECT_EQ(f.in.pos(), 1u);
  EXPECT_TRUE(f.errors.secondary().empty());
  // Here the try starts at 1, advances to the end and fails there; maybe must put the cursor back
  // at 1 and drop the new secondary error.
  EXPECT_TRUE(maybe(f.in, noisy_then_fail) == false);
  EXPECT_EQ(f.in.pos(), 1u);
  EXPECT_TRUE(f.errors.secondary().empty());
}

TEST(KernelOptional, SpannedAndLookahead) {
  Fixture f("x , y");
  auto name = maybe_spanned(f.in, expect_identifier);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->value, "x");
  EXPECT_EQ(name->start, 0u);
  EXPECT_EQ(name->end, 1u);
  // The cursor now stands on the comma, so the name is absent and the position stays at 1.
  EXPECT_FALSE(maybe_spanned(f.in, expect_identifier));
  EXPECT_EQ(f.in.pos(), 1u);
  // A successful lookahead gives the answer but consumes nothing, hence the unchanged position
  // after it.
  EXPECT_TRUE(ahead(f.in, expect_comma));
  EXPECT_EQ(f.in.pos(), 1u);
}

// ---- loops ------------------------------------------------------------------------

struct LoopCase {
  // One row of the separated-list table. The count and position are checked for failing rows too,
  // so they state how far the loop came before it gave up.
  const char* text;
  LoopSpec spec;
  bool ok;
  std::size_t count;
  std::size_t pos;
  const char* slot;
};

// The Check counterpart of the Emit item in the loop test. Both use the same context, which lets
// one expected slot string serve both modes.
bool projection_item(Cursor& in) { return in_context(in, GrammarRule::ProjectionItem, expect_identifier_check); }

TEST(KernelLoops, SeparatedList) {
  // In "a, b, )" the loop takes the comma at 3, then fails to read an item at 4. Without
  // allow_trailing it steps back to 3; with it the comma stays consumed and the cursor rests at 4.
  // The error at 4 is kept either way. With at_most 2 the loop stops right after the second item
  // without trying a separator, so the slot stays empty.
  const LoopCase cases[] = {
      {"a, b, )", {}, true, 2, 3, "Ctx(ProjectionItem,4..4:EF(SomethingElse,tok,4..5))@4"},
      {"a, b, )", {.allow_trailing = true}, true, 2, 4, "Ctx(ProjectionItem,4..4:EF(SomethingElse,tok,4..5))@4"},
      {"a,,b", {}, true, 1, 1, "Ctx(ProjectionItem,2..2:EF(SomethingElse,tok,2..3))@2"},
      {", a", {.allow_leading = true}, true, 1, 2, "EF(SomethingElse,end,2..2)@2"},
      {", a", {}, true, 0, 0, "Ctx(ProjectionItem,0..0:EF(SomethingElse,tok,0..1))@0"},
      {", a", {.at_least = 1}, false, 0, 0, "Ctx(ProjectionItem,0..0:EF(SomethingElse,tok,0..1))@0"},
      {"a, b, c", {.at_most = 2}, true, 2, 3, "empty"},
      {"a, b,", {.at_least = 3, .allow_trailing = true}, false, 2, 3,
       "Ctx(ProjectionItem,4..4:EF(SomethingElse,end,4..4))@4"},
  };
  for (const LoopCase& c : cases) {
    for (const bool emit : {false, true}) {
      Fixture f(c.text);
      LoopState st;
      bool ok;
      if (emit) {
        auto items = separated(f.in, c.spec, expect_comma, [](Cursor& in) {
          return in_context(in, GrammarRule::ProjectionItem, expect_identifier);
        }, &st);
        ok = items.has_value();
        // A failed loop yields no vector, so its progress can be read only from the LoopState.
        if (ok) {
          EXPECT_EQ(items->size(), c.count) << c.text;
        }
      } else {
        ok = separated(f.in, c.spec, expect_comma, projection_item, &st);
      }
      EXPECT_EQ(ok, c.ok) << c.text << " emit=" << emit;
      EXPECT_EQ(st.count, c.count) << c.text;
      // Too few items is the one way a row of this table fails; a refused item by itself just ends
      // the loop.
      EXPECT_EQ(st.too_few, !c.ok) << c.text;
      EXPECT_EQ(f.in.pos(), c.pos) << c.text << " emit=" << emit;
      EXPECT_EQ(f.slot(), c.slot) << c.text << " emit=" << emit;
    }
  }
}

// The label list «:A:B»: each item is Colon and a name, the name replaced by
// SymbolicNameString when missing, the item wrapped as NodeLabel.
bool node_label(Cursor& in) {
  // The colon is consumed before the name is tried, so a missing name is reported one token after
  // the start of the label.
  return in_context(in, GrammarRule::NodeLabel, [](Cursor& c) { return expect_colon(c) && symbolic_name(c); });
}
bool dot_name(Cursor& in) { return expect_dot(in) && symbolic_name(in); }
// The dot must directly touch its neighbours, so a name followed by a spaced dot does not count as
// an item.
bool name_dot_unspaced(Cursor& in) { return symbolic_name(in) && expect_dot_no_space(in); }

TEST(KernelLoops, Repetition) {
  struct RepeatCase {
    const char* text;
    bool (*item)(Cursor&);
    LoopSpec spec;
    bool ok;
    std::size_t count;
    std::size_t pos;
    const char* slot;
  };
  // In ":A:B:1" the third item takes the colon at 4 and fails at 5, so the cursor returns to 4
  // with two labels counted. In the dotted name the last part, at 6, has no dot after it; three
  // items are counted and that part is left for the caller.
  const RepeatCase cases[] = {
      {":A:B:1", node_label, {}, true, 2, 4, "Ctx(NodeLabel,4..5:Pseudo(SymbolicNameString,5..5))@5"},
      {". a . b . 1", dot_name, {}, true, 2, 4, "Pseudo(SymbolicNameString,5..5)@5"},
      {". a . b . 1", dot_name, {.at_least = 3}, false, 2, 4, "Pseudo(SymbolicNameString,5..5)@5"},
      {"db.index.vector.queryNodes(", name_dot_unspaced, {}, true, 3, 6, "EF(SomethingElse,tok,7..8)@7"},
      {"db . index", name_dot_unspaced, {}, true, 0, 0, "EF(SomethingElse,tok,1..2)@1"},
      {":A:B", node_label, {.at_most = 1}, true, 1, 2, "empty"},
  };
  for (const RepeatCase& c : cases) {
    Fixture f(c.text);
    LoopState st;
    EXPECT_EQ(repeat(f.in, c.spec, c.item, &st), c.ok) << c.text;
    EXPECT_EQ(st.count, c.count) << c.text;
    EXPECT_EQ(f.in.pos(), c.pos) << c.text;
    EXPECT_EQ(f.slot(), c.slot) << c.text;
  }
}

// The semicolon at 5 is tried as a separator, but no statement follows it. The list ends with two
// items and the cursor back on that semicolon, ready for a caller that wants to match it.
TEST(KernelLoops, StatementListKeepsTheLastSeparatorForTheCaller) {
  Fixture f("RETURN 1; RETURN 2;");
  auto statement = [](Cursor& in) {
    return in_context(in, GrammarRule::Statement,
                      [](Cursor& c) { return expect_kw_return(c) && static_cast<bool>(expect_literal(c)); });
  };
  LoopState st;
  EXPECT_TRUE(separated(f.in, LoopSpec{}, expect_semicolon, statement, &st));
  EXPECT_EQ(st.count, 2u);
  EXPECT_EQ(f.in.pos(), 5u);
}

// An item that always succeeds without moving would never give the loop a failure to stop on, so
// the unmoved cursor has to end it. The empty match still counts as one item.
TEST(KernelLoops, ItemThatConsumesNothingEndsTheLoop) {
  Fixture f("a");
  LoopState st;
  EXPECT_TRUE(repeat(f.in, LoopSpec{}, [](Cursor&) { return true; }, &st));
  EXPECT_EQ(st.count, 1u);
}

// ---- sub-inputs and context -----------------------------------------------------

TEST(KernelNested, InnerErrorsMoveToTheOuterCursor) {
  Fixture f("x ( a b ) y");
  f.in.set_pos(1);
  const auto inner = group_inner_tokens(f.in, 1);
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 2u);
  // One name: the inner end test fails at inner position 1 ("b").
  auto one_name = [](Cursor& c) {
    c.errors().add_secondary(c.pos() + 1, ParseError{InternalError{QueryErrorKind::LexingFailure}});
    return expect_identifier_check(c);
  };
  // The context starts and fails on the outer cursor, which stays at the opening parenthesis,
  // hence its span 1..1. The secondary error survives because nothing rewinds here, unlike under
  // choice or maybe.
  EXPECT_FALSE(in_context(f.in, GrammarRule::Properties, [&](Cursor& c) { return nested(c, *inner, one_name); }));
  EXPECT_EQ(f.in.pos(), 1u);
  EXPECT_EQ(f.slot(), "Ctx(Properties,1..1:EF(EndOfInput,tok,1..2))@1");
  ASSERT_EQ(f.errors.secondary().size(), 1u);
  EXPECT_EQ(f.errors.secondary()[0].position, 1u);

  // Two names: success, no error left behind.
  Fixture g("x ( a b ) y");
  g.in.set_pos(1);
  // Two names use up the inner tokens, so the inner end test passes without recording anything.
  auto two = [](Cursor& c) { return expect_identifier_check(c) && expect_identifier_check(c); };
  EXPECT_TRUE(nested(g.in, *group_inner_tokens(g.in, 1), two));
  EXPECT_EQ(g.slot(), "empty");
}

TEST(KernelNested, ContextValueAndGroupDelimiters) {
  Fixture f("[ a ] )");
  auto group = [](Cursor& in) {
    // The opener yields the id of its group. It travels to the closing test through the context
    // value, so the inner rule needs no capture.
    auto id = expect_open_group(in, PunctKind::LBracket);
    if (!id) return false;
    return with_context_value(in, ContextRef::of(*id), [](Cursor& c) {
      const std::uint32_t* gid = c.context().get<std::uint32_t>();
      return gid != nullptr && expect_identifier_check(c) && expect_close_group(c, PunctKind::RBracket, *gid);
    });
  };
  EXPECT_TRUE(group(f.in));
  EXPECT_EQ(f.in.pos(), 3u);
  // The token is a closing parenthesis, so the bracket kind itself is missing and the error names
  // just the punctuation.
  EXPECT_FALSE(expect_close_group(f.in, PunctKind::RBracket, 1));
  EXPECT_EQ(f.slot(), "Pseudo(Punct(RBracket),3..4)@3");

  Fixture g("[ [ a ] ]");  // the inner closer is not the outer group's partner
  const std::uint32_t outer = *expect_open_group(g.in, PunctKind::LBracket);
  g.in.set_pos(3);
  // Position 3 holds a bracket of the right kind that belongs to the inner group, so the error
  // names the closer of the outer group by its id.
  EXPECT_FALSE(expect_close_group(g.in, PunctKind::RBracket, outer));
  EXPECT_EQ(g.slot(), fmt::format("Pseudo(GroupEndDelimiter(RBracket, {}),3..4)@3", outer));
}

// ---- the whole-parse driver -----------------------------------------------------

TEST(KernelRunParse, EndOfInputAndFallbackErrors) {
  const auto tokens = testing::tokens_of("RETURN 1 2");
  auto ret = [](Cursor& c) {
    // The empty optional is spelled out with its type because both returns of the lambda must
    // deduce the same one.
    if (!expect_kw_return(c)) return std::optional<LiteralValue>();
    return expect_literal(c);
  };
  // The rule succeeds after two of the three tokens. The unread token at 2 turns that into an
  // EndOfInput error, and the parsed value is dropped.
  auto leftover = run_parse(tokens, ret);
  EXPECT_FALSE(leftover.ok());
  EXPECT_FALSE(leftover.output);
  EXPECT_EQ(describe(leftover.errors), "EF(EndOfInput,tok,2..3)");

  // A further error already in the slot stays.
  auto ret_maybe_deeper = [](Cursor& c) {
    const bool ok = expect_kw_return(c) && static_cast<bool>(expect_literal(c));
    // The rewind restores position 2 but leaves the slot alone. The comma error at 3 is therefore
    // further than the end-of-input error at 2 and is the one reported.
    const SavePoint sp = c.save();
    c.set_pos(3);
    expect_comma(c);
    c.rewind(sp);
    return ok;
  };
  EXPECT_EQ(describe(run_parse(tokens, ret_maybe_deeper).errors), "EF(SomethingElse,end,3..3)");

  // With no error recorded at all, the driver makes up one with nothing expected or found, placed
  // where the cursor stopped, at 1.
  auto silent = [](Cursor& c) {
    c.advance();
    return false;
  };
  EXPECT_EQ(describe(run_parse(tokens, silent).errors), "EF(-,end,1..1)");

  auto ok = run_parse(testing::tokens_of("RETURN 1"), ret);
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.output, LiteralValue(IntegerLiteral{1, IntegerRadix::Decimal}));

  auto empty = run_parse(std::span<const Token>(), [](Cursor&) { return true; });
  EXPECT_TRUE(empty.ok());
}

// "end" in the expected text says that the input ran out where a closing parenthesis was wanted.
// That differs from EndOfInput, which says the end was wanted and a token was there.
TEST(KernelRunParse, EndOfInputInsideARuleIsAnOrdinaryLocatedError) {
  const auto tokens = testing::tokens_of("MATCH (");
  auto r = run_parse(tokens, [](Cursor& c) { return expect_kw_match(c) && expect_lparen(c) && expect_rparen(c); });
  EXPECT_EQ(describe(r.errors), "EF(SomethingElse,end,2..2)");
}

}  // namespace
}  // namespace zarn::ql::parser
