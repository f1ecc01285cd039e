/*
 * Parses deeply nested parentheses with a toy grammar and checks that the parser refuses with a
 * NestingTooDeep error instead of running out of stack. Two limits are at work, the number of
 * guarded entries and the stack bytes left. The first test switches the stack check off with a
 * zero minimum, and the thread test puts the count limit out of reach, so each limit is seen
 * acting alone.
 */
#include "ql/parser/kernel/depth_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "kernel_test_support.h"
#include "toy_grammar.h"

namespace zarn::ql::parser {
namespace {

using testing::describe;
using testing::nested_parens;
using testing::tokens_of;
using testing::Toy;

// The grammar object is captured by reference, so its call counter can be read after the parse.
ParseOutcome<int> parse_toy(const std::vector<Token>& tokens, Toy& toy, ParseLimits limits = {}) {
  return run_parse(tokens, [&toy](Cursor& c) { return toy.expr<Mode::Emit>(c); }, limits);
}

TEST(KernelDepthGuard, LimitGivesALocatedNestingError) {
  for (const bool groups : {false, true}) {
    Toy toy{.memo = true, .use_groups = groups};
    const ParseLimits limits{.max_depth = 10, .min_stack_bytes = 0};
    auto nine = parse_toy(tokens_of(nested_parens(9)), toy, limits);  // ten guarded entries
    EXPECT_TRUE(nine.ok()) << describe(nine.errors);
    EXPECT_EQ(nine.output, 9);
    // One more pair needs an eleventh entry. It is refused at token 10, which gives the span
    // 10..11.
    auto ten = parse_toy(tokens_of(nested_parens(10)), toy, limits);
    EXPECT_FALSE(ten.ok());
    EXPECT_EQ(describe(ten.errors), "TooDeep(10..11)") << "groups=" << groups;
  }
}

TEST(KernelDepthGuard, HundredThousandLevelsFailCleanly) {
  const auto tokens = tokens_of(nested_parens(100000));
  for (const bool groups : {false, true}) {
    Toy toy{.memo = true, .use_groups = groups};
    auto r = parse_toy(tokens, toy);
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(r.errors.size(), 1u);
    const auto* deep = r.errors[0].as<NestingTooDeep>();
    ASSERT_NE(deep, nullptr) << describe(r.errors);
    EXPECT_EQ(deep->limit, ParseLimits{}.max_depth);
    // The refused entries stop further descent: work stays near the limit.
    EXPECT_LT(toy.atom_calls, 4 * ParseLimits{}.max_depth);
  }
}

TEST(KernelDepthGuard, GuardReleasesDepthOnExit) {
  testing::Fixture f("1");
  {
    // The inner scope matters: the depth is given back when the guard is destroyed.
    DepthGuard outer(f.in);
    EXPECT_TRUE(outer);
    EXPECT_EQ(f.run.depth(), 1u);
  }
  EXPECT_EQ(f.run.depth(), 0u);
}

// On a thread with a small stack the remaining-stack check refuses before the
// count limit does; the parse fails with the same error instead of crashing.
TEST(KernelDepthGuard, SmallThreadStackIsRespected) {
  struct Job {
    std::vector<Token> tokens;
    std::string result;
  } job{tokens_of(nested_parens(50000)), {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1024 * 1024);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    Toy toy{.memo = false};
    EXPECT_GT(remaining_stack_bytes(), 0u);
    // The count limit of 2^30 is far above the 50000 levels of the input, so only the stack check
    // can refuse.
    auto r = parse_toy(j->tokens, toy, ParseLimits{.max_depth = 1u << 30});
    j->result = r.errors.empty() ? "ok" : (r.errors.back().as<NestingTooDeep>() ? "too deep" : describe(r.errors));
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
  // The job lives on this stack and the thread writes its result, so the join must come before the
  // read.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.result, "too deep");
}

}  // namespace
}  // namespace zarn::ql::parser
