/*
 * Checks that the plan cache holds 64 texts, evicts the least recently used one, and hands out
 * copies found by exact text.
 */
#include "core/plan_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace zarn {
namespace {

std::vector<engine::EngineStatement> statements_named(const std::string& name) {
  return {ql::PragmaStatement{name, std::nullopt}};
}

TEST(PlanCache, KeepsTheMostRecentlyUsedTexts) {
  PlanCache cache;
  for (int i = 0; i < 64; ++i) cache.insert("t" + std::to_string(i), statements_named(std::to_string(i)));
  EXPECT_EQ(cache.size(), 64u);
  ASSERT_TRUE(cache.lookup("t0"));  // t0 becomes the most recent; t1 is now the oldest
  cache.insert("t64", statements_named("64"));
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_TRUE(cache.contains("t0"));
  EXPECT_FALSE(cache.contains("t1"));
  EXPECT_TRUE(cache.contains("t2"));
  // The contains("t2") just above did not count as a use: t2 is still the oldest and goes now.
  cache.insert("t65", statements_named("65"));
  EXPECT_FALSE(cache.contains("t2"));
  EXPECT_TRUE(cache.contains("t64"));
}

TEST(PlanCache, HitsAreCopiesKeyedByExactText) {
  PlanCache cache;
  cache.insert("RETURN 1", statements_named("a"));
  auto hit = cache.lookup("RETURN 1");
  ASSERT_TRUE(hit);
  // Alters only the caller's copy; the lookup below must still find the name "a".
  std::get<ql::PragmaStatement>((*hit)[0]).name = "changed";
  EXPECT_EQ(*cache.lookup("RETURN 1"), statements_named("a"));
  EXPECT_FALSE(cache.lookup("return 1"));
  EXPECT_FALSE(cache.lookup("RETURN 1 "));
}

}  // namespace
}  // namespace zarn
