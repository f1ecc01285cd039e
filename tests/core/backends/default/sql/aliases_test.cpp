// Generated column aliases: sanitised names and hashed aliases.

#include "core/backends/default/sql/aliases.h"

#include <gtest/gtest.h>

#include "core/backends/default/sql/hashed_alias.h"

namespace zarn::sql {
namespace {

TEST(Aliases, SanitiseOneUnderscorePerCharacter) {
  EXPECT_EQ(sanitize_alias(""), "a");
  EXPECT_EQ(sanitize_alias("é-x"), "a__x");
  EXPECT_EQ(sanitize_alias("first name"), "afirst_name");
  EXPECT_EQ(node_prop_alias("first name"), "np_afirst_name");
  EXPECT_EQ(node_prop_alias("_x"), "np_a_x");
  EXPECT_EQ(edge_prop_alias("since"), "ep_asince");
  EXPECT_EQ(agg_alias("count(n)"), "agg_acount_n_");
}

TEST(HashedAliases, SipHashOfTheNameKeepsLookAlikesApart) {
  EXPECT_EQ(np_hashed_alias("name"), "np_name_313907108b3ca7c0");
  EXPECT_EQ(hashed_alias("gf_", "n_v3_name"), "gf_n_v3_name_3526cd1a9207c3ac");
  EXPECT_EQ(np_hashed_alias("1st name"), "np__1st_name_62f398f5316a1053");
  EXPECT_EQ(np_hashed_alias(""), "np___30406ea523c53def");
  EXPECT_TRUE(ep_hashed_alias("since").starts_with("ep_since_"));
  EXPECT_TRUE(agg_hashed_alias("é").starts_with("agg___"));
  // "a.b" and "a_b" sanitise alike; the hash tells them apart.
  const std::string dotted = np_hashed_alias("a.b");
  const std::string underscored = np_hashed_alias("a_b");
  EXPECT_EQ(dotted.substr(0, 7), "np_a_b_");
  EXPECT_EQ(underscored.substr(0, 7), "np_a_b_");
  EXPECT_NE(dotted, underscored);
  // Names longer than one 8-byte block, and of an exact block length.
  EXPECT_NE(np_hashed_alias("abcdefg"), np_hashed_alias("abcdefgh"));
  EXPECT_NE(np_hashed_alias("abcdefghijklmnop"), np_hashed_alias("abcdefghijklmnopq"));
}

}  // namespace
}  // namespace zarn::sql
