#include "ql/ast/shared_box.h"

#include <gtest/gtest.h>

#include <string>

#include "ql/ast/tree_builders.h"

namespace zarn::ql {
namespace {

using namespace zarn::ql::testing;

TEST(SharedBox, CopiesShareUntilOneIsChanged) {
  SharedBox<std::string> a(std::string("x"));
  SharedBox<std::string> b = a;
  EXPECT_EQ(&*a, &*b);
  b.edit() += "y";
  EXPECT_EQ(*a, "x");
  EXPECT_EQ(*b, "xy");
  const std::string* own = &*b;
  b.edit() += "z";  // no longer shared: changed in place
  EXPECT_EQ(&*b, own);
  EXPECT_EQ(*b, "xyz");
  EXPECT_EQ(*a, "x");
}

// Copying a parse tree shares its children instead of copying them.
TEST(SharedBox, ParseTreeCopiesShareSubtrees) {
  const ParseExpr tree = p_infix(InfixOperator::Plus, p_var("a"), p_infix(InfixOperator::Minus, p_int(1), p_var("b")));
  const ParseExpr copy = tree;
  EXPECT_EQ(copy, tree);
  EXPECT_EQ(&*std::get<InfixOperation>(copy.node).right, &*std::get<InfixOperation>(tree.node).right);
}

}  // namespace
}  // namespace zarn::ql
