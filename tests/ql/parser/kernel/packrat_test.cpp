#include "ql/parser/kernel/packrat.h"

#include <gtest/gtest.h>

#include "kernel_test_support.h"
#include "toy_grammar.h"

namespace zarn::ql::parser {
namespace {

using testing::describe;
using testing::nested_parens;
using testing::tokens_of;
using testing::Toy;

template <Mode M>
std::string outcome_of(const std::vector<Token>& tokens, Toy& toy) {
  auto r = run_parse(tokens, [&toy](Cursor& c) { return toy.expr<M>(c); });
  if constexpr (M == Mode::Emit) {
    if (r.output) return "ok " + std::to_string(*r.output);
  } else {
    if (r.output) return "ok";
  }
  return describe(r.errors);
}

// Memoising changes nothing observable: same outputs, same errors, in both
// modes, for accepted and rejected inputs alike.
TEST(KernelPackrat, ReplayMatchesRunning) {
  const char* inputs[] = {"((1))", "((1)).a", "((1).a)", "((1)", "((1) 2)", "((1)).", "(((1)).b).c", "", "(a)"};
  for (const char* text : inputs) {
    const auto tokens = tokens_of(text);
    for (const bool groups : {false, true}) {
      Toy plain{.memo = false, .use_groups = groups};
      Toy memo{.memo = true, .use_groups = groups};
      EXPECT_EQ(outcome_of<Mode::Emit>(tokens, memo), outcome_of<Mode::Emit>(tokens, plain)) << text;
      Toy plain_check{.memo = false, .use_groups = groups};
      EXPECT_EQ(outcome_of<Mode::Check>(tokens, memo), outcome_of<Mode::Check>(tokens, plain_check)) << text;
    }
  }
}

TEST(KernelPackrat, NestingCostsLinearTime) {
  const auto shallow = tokens_of(nested_parens(12));
  Toy plain;
  Toy memo{.memo = true};
  EXPECT_EQ(outcome_of<Mode::Emit>(shallow, plain), "ok 12");
  EXPECT_EQ(outcome_of<Mode::Emit>(shallow, memo), "ok 12");
  EXPECT_GT(plain.atom_calls, 4000u);  // 2^12: each level reads its inside twice
  EXPECT_LE(memo.atom_calls, 13u);

  Toy deep{.memo = true};
  EXPECT_EQ(outcome_of<Mode::Emit>(tokens_of(nested_parens(400)), deep), "ok 400");
  EXPECT_LE(deep.atom_calls, 401u);
}

TEST(KernelPackrat, EntriesAreKeptPerModeAndInput) {
  testing::Fixture f("(1)");
  Toy toy{.memo = true};
  EXPECT_EQ(toy.expr<Mode::Emit>(f.in), 1);
  f.in.set_pos(0);
  EXPECT_TRUE(toy.expr<Mode::Check>(f.in));
  EXPECT_EQ(f.in.pos(), 3u);
  EXPECT_EQ(f.run.memo().size(), 4u);  // two positions, two modes
}

// Outcomes that reach no further than the cell's cheap_reach are run again
// rather than stored; longer ones are stored.
TEST(KernelPackrat, CheapOutcomesAreNotStored) {
  static constexpr MemoCell kCell{"two_tokens_are_cheap", 2};
  const auto consume = [](std::size_t n) {
    return [n](Cursor& c) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!expect_literal(c)) return false;
      }
      return true;
    };
  };
  testing::Fixture f("1 2 3 4");
  EXPECT_TRUE(memoised(f.in, kCell, consume(1)));  // consumed 1
  EXPECT_EQ(f.run.memo().size(), 0u);
  f.in.set_pos(1);
  EXPECT_FALSE(memoised(f.in, kCell, consume(4)));  // failed at the end of input, 3 tokens on
  EXPECT_EQ(f.run.memo().size(), 1u);
  f.in.set_pos(0);
  EXPECT_TRUE(memoised(f.in, kCell, consume(3)));  // consumed 3
  EXPECT_EQ(f.run.memo().size(), 2u);
  EXPECT_EQ(f.in.pos(), 3u);
}

}  // namespace
}  // namespace zarn::ql::parser
