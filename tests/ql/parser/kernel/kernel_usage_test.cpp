// The usage example of kernel.h, compiled, plus the recovery pieces.
#include "ql/parser/kernel/kernel.h"

#include <gtest/gtest.h>

#include "kernel_test_support.h"

namespace zarn::ql::parser {
namespace {

using testing::describe;
using testing::Fixture;
using testing::tokens_of;

template <Mode M>
Result<M, std::string> expression(Cursor& in) {
  if constexpr (M == Mode::Emit) {
    return expect_identifier(in);
  } else {
    return expect_identifier_check(in);
  }
}

struct ListOf {
  std::vector<std::string> items;
  std::uint64_t start, end;
};

// Parses a bracketed list in either mode. The opener's group id is kept for the closing test, so
// the list can end only at the partner of its own bracket.
template <Mode M>
Result<M, ListOf> list_literal(Cursor& in) {
  return in_context(in, GrammarRule::ListLiteral, [](Cursor& c) -> Result<M, ListOf> {
    const std::size_t start = c.pos();
    auto open = expect_open_group(c, PunctKind::LBracket);
    if (!open) return fail<M, ListOf>();
    auto items = separated(c, LoopSpec{}, expect_comma, expression<M>);
    if (!items || !expect_close_group(c, PunctKind::RBracket, *open)) return fail<M, ListOf>();
    // The end is read after the closer has matched, so it is exclusive: "[a, b]" has five tokens
    // and ends at 5.
    return succeed<M, ListOf>([&](auto list) { return ListOf{std::move(list), start, c.pos()}; }, items);
  });
}

TEST(KernelUsage, ListLiteralInBothModes) {
  const auto tokens = tokens_of("[a, b]");
  auto emitted = run_parse(tokens, list_literal<Mode::Emit>);
  ASSERT_TRUE(emitted.ok());
  EXPECT_EQ(emitted.output->items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(emitted.output->end, 5u);
  EXPECT_TRUE(run_parse(tokens, list_literal<Mode::Check>).ok());

  // The item after the comma fails at 3, so the loop steps back to the comma at 2 and succeeds
  // with one item. The closer is then refused at 2, but the error at 3 is further and stays
  // inside. The context span ends at the cursor, 2, not at the inner error.
  const auto bad = tokens_of("[a, 1]");
  const std::string emit_errors = describe(run_parse(bad, list_literal<Mode::Emit>).errors);
  EXPECT_EQ(emit_errors, "Ctx(ListLiteral,0..2:EF(SomethingElse,tok,3..4))");
  EXPECT_EQ(describe(run_parse(bad, list_literal<Mode::Check>).errors), emit_errors);
}

TEST(KernelPieces, TrailingChecksRecoveryAndSkipping) {
  Fixture f("a ;");
  auto r = emit_then_check(f.in, expect_identifier, expect_semicolon);
  EXPECT_EQ(r, "a");
  Fixture g("a b");
  EXPECT_FALSE(emit_then_check(g.in, expect_identifier, expect_semicolon));

  Fixture s("a b ;");
  // The skip takes as many tokens as its maximum allows, here two. The semicolon is checked after
  // the slice is cut and is not part of it.
  auto slice = slice_then_check(s.in, [](Cursor& c) { return skip_tokens(c, 0, 2); }, expect_semicolon);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->size(), 2u);

  // The query fails on its second token; the recovery reads the whole input.
  Fixture q("MATCH 1");
  auto query = [](Cursor& c) { return expect_kw_match(c) && expect_identifier_check(c); };
  EXPECT_TRUE(recovering_then_check(q.in, query, [](Cursor& c) { return skip_tokens(c, 1); }, expect_end));
  EXPECT_EQ(q.in.pos(), 2u);
  // The query's wrapped error lost to the skip's end-of-input try, further on.
  EXPECT_EQ(q.slot(), "EF(Any,end,2..2)@2");
  Fixture q2("MATCH 1");
  // The recovery needs five tokens and runs out after two, so the whole rule fails.
  EXPECT_FALSE(recovering_then_check(q2.in, query, [](Cursor& c) { return skip_tokens(c, 5); }, expect_end));
  EXPECT_EQ(q2.slot(), "EF(Any,end,2..2)@2");
  Fixture q3("MATCH 1");
  // The recovery starts again at the query's first token: it skips MATCH and the literal satisfies
  // the trailing check. As the skip stops at its maximum of one, it never tries the end, and the
  // query's own wrapped error stays.
  EXPECT_TRUE(recovering_then_check(q3.in, query, [](Cursor& c) { return skip_tokens(c, 0, 1); }, expect_any_token_check));
  EXPECT_EQ(q3.slot(), "Ctx(RegularQuery,0..1:EF(SomethingElse,tok,1..2))@1");

  Fixture e("");
  EXPECT_FALSE(skip_tokens(e.in, 1));
  EXPECT_EQ(e.slot(), "EF(Any,end,0..0)@0");

  Fixture i("x");
  // Splitting an empty list counts as an internal fault: it fails and marks the run as failed. A
  // list with items is still split on the same run afterwards.
  EXPECT_FALSE(split_first_item(i.in, std::vector<int>{}));
  EXPECT_TRUE(i.run.aborted());
  auto split = split_first_item(i.in, std::vector<int>{1, 2, 3});
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, 1);
  EXPECT_EQ(split->second, (std::vector<int>{2, 3}));
}

// The inner fault is swallowed by maybe and the identifier then matches, yet the run keeps its
// failed mark. The driver must look at that mark, or a broken rule would pass as a successful
// parse.
TEST(KernelRunParse, InternalFaultFailsTheRunWithAnInternalError) {
  const auto tokens = tokens_of("x");
  auto r = run_parse(tokens, [](Cursor& c) {
    maybe(c, [](Cursor& in) { return in_context(in, GrammarRule::Atom, [](Cursor&) { return false; }); });
    return expect_identifier_check(c);  // the rule itself succeeds
  });
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.output);
  EXPECT_EQ(describe(r.errors), "Internal(ParserFailedWithEmptyErrorList)");
}

}  // namespace
}  // namespace zarn::ql::parser
