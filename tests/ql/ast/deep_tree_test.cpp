// Trees far deeper than any stack: left-deep operator chains such as
// 1+1+...+1 and NOT NOT ... a, which the grammar folds in a loop rather than
// by nesting. Every operation runs on a thread with a small stack, so any
// recursion over the depth would overflow at once.

#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ql/ast/column_name.h"
#include "ql/ast/debug_text.h"
#include "ql/ast/parse_construction.h"
#include "ql/ast/tree_builders.h"

namespace zarn::ql {
namespace {

using namespace zarn::ql::testing;

// Together with the stack size this leaves about 10 bytes per level (1,048,576 / 100,000), less
// than a call frame usually takes. Lowering the count or raising the stack would let a recursive
// version pass unnoticed.
constexpr int kTerms = 100'000;
constexpr std::size_t kSmallStack = 1 << 20;

// Runs body on a new thread with kSmallStack bytes of stack and waits for it to end. An ASSERT
// that fails inside body leaves just that body; the caller carries on after the join.
void run_on_small_stack(std::function<void()> body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer that pthread_create
  // takes; body travels through the void pointer instead.
  const auto entry = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  // The thread gets the address of this function's own parameter, so the join below must come
  // before returning or the thread would use a dead object.
  ASSERT_EQ(pthread_create(&thread, &attr, entry, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// 1+1+...+1, left-deep: ((1+1)+1)+...
Expression plus_chain(int terms) {
  // Starts with one term and adds the others, giving terms operands and terms - 1 operators;
  // plus_chain(3) is (1+1)+1.
  Expression e = int_lit(1);
  for (int i = 1; i < terms; ++i) e = binary(ArithmeticOp::Plus, std::move(e), int_lit(1));
  return e;
}

// Puts depth operators on top of the variable a; a depth of 0 gives the bare variable.
Expression not_chain(int depth) {
  Expression e = var("a");
  for (int i = 0; i < depth; ++i) e = unary(BooleanOp::Not, std::move(e));
  return e;
}

// The innermost left operand.
Expression& leftmost(Expression& e) {
  // Steps down with a pointer instead of recursion. The result refers into the tree passed in, so
  // it is valid just as long as that tree keeps its shape.
  Expression* current = &e;
  while (auto* op = std::get_if<ArithmeticExpr>(&current->node)) current = &*op->left;
  return *current;
}

TEST(DeepExpression, PlusChainIsCopiedComparedRenderedAndDestroyed) {
  run_on_small_stack([] {
    // Declared inside the body so that the destructors of both chains also run on the small stack.
    Expression chain = plus_chain(kTerms);
    Expression copy = chain;
    EXPECT_TRUE(copy == chain);
    // The change sits at the deepest point, so the comparison has to get to the bottom of the
    // chain to find it. The check on chain then shows that the copy did not share that node.
    leftmost(copy) = int_lit(2);
    EXPECT_FALSE(copy == chain);
    EXPECT_EQ(leftmost(chain), int_lit(1));

    const std::string text = debug_expression(chain);
    // rfind with position 0 can match just at the start, so this tests a prefix without searching
    // the long text.
    EXPECT_EQ(text.rfind("ArithmeticE(Plus(ArithmeticE(Plus(", 0), 0u);
    // Each term adds 15 characters and each of the 99,999 operators 21, so the whole text has
    // 3,599,979.
    EXPECT_EQ(text.size(), std::string("ValueE(IntV(1))").size() * kTerms +
                               std::string("ArithmeticE(Plus(, ))").size() * (kTerms - 1));
    EXPECT_EQ(simple_expression_text(chain), std::nullopt);
  });
}

TEST(DeepExpression, NotChainAndSubscriptChainSurvive) {
  run_on_small_stack([] {
    Expression nots = not_chain(kTerms);
    Expression copy = nots;
    EXPECT_TRUE(expression_eq(copy, nots));
    // 17 characters for each NOT plus 9 for the variable: 1,700,009.
    EXPECT_EQ(debug_expression(copy).size(),
              std::string("BooleanOpE(Not())").size() * kTerms + std::string("VarE(\"a\")").size());

    Expression subscripts = var("a");
    for (int i = 0; i < kTerms; ++i) subscripts = subscript(std::move(subscripts), int_lit(0));
    const auto text = simple_expression_text(subscripts);
    ASSERT_TRUE(text.has_value());
    // One character for a and three for each [0], so 300,001.
    EXPECT_EQ(text->size(), 1 + 3 * static_cast<std::size_t>(kTerms));

    // Inside clauses too: a chain under an ORDER BY and in a map value.
    ReturnClause ret;
    // The sort key is deep on the left operand and the map value below is deep on a unary operand,
    // so copying and comparing the clause must handle both shapes.
    ret.order_by.push_back(SortItem{plus_chain(kTerms), SortOrder::Desc});
    ret.exprs.push_back(MapE{[] {
      std::vector<MapEntry> entries;
      entries.push_back({"k", not_chain(kTerms)});
      return entries;
    }()});
    const Clause clause = ret;
    const Clause clause_copy = clause;
    EXPECT_TRUE(clause_copy == clause);
    EXPECT_GT(debug_clause(clause_copy).size(), static_cast<std::size_t>(kTerms));
  });
}

TEST(DeepParseExpr, InfixChainIsCopiedComparedRenderedAndDestroyed) {
  run_on_small_stack([] {
    ParseExpr chain = p_int(1);
    for (int i = 1; i < kTerms; ++i) chain = p_infix(InfixOperator::Plus, std::move(chain), p_int(1));
    ParseExpr copy = chain;
    EXPECT_TRUE(copy == chain);
    // p_infix leaves the spans empty, so the top node has the default span.
    EXPECT_EQ(span_of(copy), TokenSpan{});

    const auto text = expression_text(chain);
    ASSERT_TRUE(text.has_value());
    // 100,000 digits with a plus between neighbours and no spaces: 199,999 characters.
    EXPECT_EQ(text->size(), 2 * static_cast<std::size_t>(kTerms) - 1);

    // The chain is moved from here on; the later checks use the parenthesised tree.
    const ParseExpr parenthesised = p_paren(std::move(chain));
    EXPECT_TRUE(contains_parenthesised(parenthesised));
    const auto name = derive_column_name(parenthesised, plus_chain(3));
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->substr(0, 6), "(1+1+1");

    std::vector<PrefixToken> nots(kTerms, PrefixToken{PrefixOperator::Not, {}});
    const ParseExpr folded = fold_chain_expression(std::move(nots), p_var("x"));
    // Each NOT takes four characters with its space, and x takes one.
    EXPECT_EQ(expression_text(folded)->size(), 4 * static_cast<std::size_t>(kTerms) + 1);
  });
}

}  // namespace
}  // namespace zarn::ql
