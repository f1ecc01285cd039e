// Substituting WITH aliases into the RETURN after it, and the questions
// that decide whether that fold is sound.
#include "core/engine/ir/with_fold.h"

#include <gtest/gtest.h>

#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::where_expr;

// Built on the first call and shared by the tests, so it must stay unchanged. c stands for a sum,
// which shows whether a replacement keeps its own grouping.
const AliasExpressions& fold_aliases() {
  static const AliasExpressions aliases{{"x", where_expr("n.name")}, {"c", where_expr("a + 1")}};
  return aliases;
}

TEST(IrWithFold, SubstitutesAliasesWhereTheWalkGoes) {
  // A replacement goes in as one subtree, hence the parentheses in n.name + (a + 1); without them
  // the expected text would parse as (n.name + a) + 1. CASE and list comprehensions are not
  // entered, so aliases inside them stay as written.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x + c", "n.name + (a + 1)"},
      {"toUpper(x) AS y", "toUpper(n.name) AS y"},
      {"{k: [x, l[c]]}", "{k: [n.name, l[a + 1]]}"},
      {"x.k", "n.name.k"},
      {"s[c..]", "s[a + 1..]"},
      {"CASE WHEN x = 1 THEN c END", "CASE WHEN x = 1 THEN c END"},
      {"[i IN l | x]", "[i IN l | x]"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(substitute_aliases(where_expr(input), fold_aliases()), where_expr(expected)) << input;
  }
  // A sort key that is just an alias is kept, while an alias inside a larger key is replaced.
  EXPECT_EQ(substitute_sort_expr(where_expr("x"), fold_aliases()), where_expr("x"));
  EXPECT_EQ(substitute_sort_expr(where_expr("-x"), fold_aliases()), where_expr("-n.name"));
}

TEST(IrWithFold, FoldQuestions) {
  EXPECT_TRUE(expr_mentions_var(where_expr("1 + size(a)"), "a"));
  EXPECT_TRUE(expr_mentions_var(where_expr("n.a"), "a"));  // the key is walked as a name
  // CASE is not entered here either, so false does not prove that the name is absent.
  EXPECT_FALSE(expr_mentions_var(where_expr("CASE WHEN a = 1 THEN 1 END"), "a"));

  // Function names are matched without regard to case.
  EXPECT_TRUE(expr_has_aggregate_call(where_expr("1 + Count(x)")));
  EXPECT_TRUE(expr_has_aggregate_call(where_expr("percentileDisc(x, 0.5)")));
  EXPECT_FALSE(expr_has_aggregate_call(where_expr("size(l)")));

  const std::unordered_set<std::string> names{"a"};
  // With the flag set, a variable standing alone, with or without an alias, does not count as a
  // use. Inside a property access or a call it does. With the flag off, the lone variable counts
  // as well.
  EXPECT_FALSE(expr_uses_vars_nested(where_expr("a"), names, true));
  EXPECT_FALSE(expr_uses_vars_nested(where_expr("a AS z"), names, true));
  EXPECT_TRUE(expr_uses_vars_nested(where_expr("a"), names, false));
  EXPECT_TRUE(expr_uses_vars_nested(where_expr("a.x"), names, true));
  EXPECT_TRUE(expr_uses_vars_nested(where_expr("size(a)"), names, true));
  EXPECT_FALSE(expr_uses_vars_nested(where_expr("b + 1"), names, true));
}

TEST(IrWithFold, SortListsCompareAfterSubstitution) {
  const auto sort = [](std::string_view text, ql::SortOrder order) {
    return ql::SortItem{where_expr(text), order};
  };
  using ql::SortOrder;
  EXPECT_TRUE(sort_lists_equal_substituted({}, {}, fold_aliases()));
  // Substitution turns x + 1 into n.name + 1, so the lists match. In the next check x stands
  // alone, is kept by the sort rule above and so differs from n.name. Direction and length must
  // agree too.
  EXPECT_TRUE(sort_lists_equal_substituted({sort("x + 1", SortOrder::Asc)},
                                           {sort("n.name + 1", SortOrder::Asc)}, fold_aliases()));
  EXPECT_FALSE(sort_lists_equal_substituted({sort("x", SortOrder::Asc)},
                                            {sort("n.name", SortOrder::Asc)}, fold_aliases()));
  EXPECT_FALSE(sort_lists_equal_substituted({sort("a", SortOrder::Asc)},
                                            {sort("a", SortOrder::Desc)}, fold_aliases()));
  EXPECT_FALSE(sort_lists_equal_substituted({sort("a", SortOrder::Asc)}, {}, fold_aliases()));
}

}  // namespace
}  // namespace zarn::engine::ir
