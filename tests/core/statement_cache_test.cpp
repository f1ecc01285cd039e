#include "core/statement_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zarn {
namespace {

SharedScript script_named(const std::string& name) {
  auto script = std::make_shared<CheckedScript>();
  script->statements.push_back(CheckedStatement{ql::PragmaStatement{name, std::nullopt}, false, {}});
  return script;
}

TEST(StatementCache, KeepsTheMostRecentlyUsedTexts) {
  StatementCache cache;
  for (int i = 0; i < 64; ++i) cache.insert("t" + std::to_string(i), script_named(std::to_string(i)));
  EXPECT_EQ(cache.size(), 64u);
  ASSERT_TRUE(cache.lookup("t0"));  // t0 becomes the most recent; t1 is now the oldest
  cache.insert("t64", script_named("64"));
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_TRUE(cache.contains("t0"));
  EXPECT_FALSE(cache.contains("t1"));
  EXPECT_TRUE(cache.contains("t2"));
  cache.insert("t65", script_named("65"));
  EXPECT_FALSE(cache.contains("t2"));
  EXPECT_TRUE(cache.contains("t64"));
}

TEST(StatementCache, HitsShareTheCachedScriptKeyedByExactText) {
  StatementCache cache;
  const SharedScript cached = script_named("a");
  cache.insert("RETURN 1", cached);
  EXPECT_EQ(cache.lookup("RETURN 1"), cached);  // the same object, not a copy
  EXPECT_EQ(cache.lookup("RETURN 1"), cached);
  EXPECT_FALSE(cache.lookup("return 1"));
  EXPECT_FALSE(cache.lookup("RETURN 1 "));

  const SharedScript replacement = script_named("b");
  cache.insert("RETURN 1", replacement);
  EXPECT_EQ(cache.lookup("RETURN 1"), replacement);
  EXPECT_EQ(cache.size(), 1u);
  // A holder keeps its script after the cache lets go of it.
  EXPECT_EQ(std::get<ql::PragmaStatement>(cached->statements[0].statement).name, "a");
}

}  // namespace
}  // namespace zarn
