// Constant arguments taken from analysed expressions.
#include "core/engine/ir/constant_args.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/engine_error.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

TEST(IrConstantArgs, LiteralsAsStoredValues) {
  EXPECT_EQ(prim_to_property_value(ql::NullV{}).kind(), types::ValueKind::Null);
  EXPECT_EQ(prim_to_property_value(std::string("x")), types::PropertyValue(std::string("x")));
  // An empty vector still decides the list's element type: no integers become an empty Ints list,
  // not an untyped one.
  EXPECT_EQ(prim_to_property_value(std::vector<std::int64_t>{}),
            types::make_list(types::ListValue{types::ListValue::Ints{}}));
  EXPECT_EQ(prim_to_property_value(std::vector<bool>{true, false}),
            types::make_list(types::ListValue{types::ListValue::Bools{true, false}}));
}

// Runs the call and gives the message of its EngineError. If nothing is thrown the text is "no
// error", so a refusal that goes missing shows up as a plain mismatch. Other exception types pass
// through and fail the test.
std::string constant_message(const std::function<void()>& run) {
  try {
    run();
  } catch (const EngineError& e) {
    return e.message();
  }
  return "no error";
}

TEST(IrConstantArgs, IntegerArguments) {
  EXPECT_EQ(range_bound_constant(cypher_expr("3")), 3);
  // Constant arithmetic is folded first, 6 - 10 = -4, and a negative bound is accepted.
  EXPECT_EQ(range_bound_constant(cypher_expr("2 * 3 - 10")), -4);
  for (const char* refused : {"1.5", "a", "$p", "'x'"}) {
    EXPECT_EQ(constant_message([&] { range_bound_constant(cypher_expr(refused)); }),
              "range() in UNWIND expects integer arguments")
        << refused;
  }

  EXPECT_EQ(require_nonneg_int_literal(cypher_expr("0"), "options.limit", "queryNodes"), 0);
  // "2 + 3" is refused although it is constant and non-negative: this check wants a bare literal,
  // unlike range_bound_constant above, which folds.
  for (const char* refused : {"-1", "1.5", "$p", "2 + 3"}) {
    EXPECT_EQ(constant_message([&] {
                require_nonneg_int_literal(cypher_expr(refused), "options.limit", "queryNodes");
              }),
              "queryNodes options.limit must be a non-negative integer literal")
        << refused;
  }
}

TEST(IrConstantArgs, NumbersAsDoubles) {
  EXPECT_EQ(fold_to_f64(cypher_expr("1 + 2")), 3.0);
  EXPECT_EQ(fold_to_f64(cypher_expr("0.25 * 2")), 0.5);
  // What can't be folded to a number, a string or an expression with a variable, gives nullopt
  // instead of an exception.
  EXPECT_EQ(fold_to_f64(cypher_expr("'x'")), std::nullopt);
  EXPECT_EQ(fold_to_f64(cypher_expr("a + 1")), std::nullopt);
}

}  // namespace
}  // namespace zarn::engine::ir
