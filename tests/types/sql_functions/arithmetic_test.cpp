// +, -, *, /, %, ^, sqrt(), ceil() and round().

#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::types::testing {
namespace {

using ArithmeticTest = SqlFunctionTest;

// The operand types choose the operation. NULL wins even over a list; two lists are joined; a list
// and any other value append or prepend that value, so a path becomes one nested element, [1,[]].
// A text joined to a number uses the number's text form. The chain works from the left: ('a', 1,
// 2) goes through 'a1' to 'a12', while (1, 2, 'a') adds 3 first and ends as '3a'.
TEST_F(ArithmeticTest, Addition) {
  // Integer overflow is an error here, where SQLite's own + would turn to a real. An infinity may
  // be added to a number or put in a list, but not joined to a text. One month after 2020-01-31 is
  // clamped to the last day of February, the 29th in that leap year. A chain of one argument hands
  // it back byte for byte, even a text that is not valid UTF-8, and a chain of none gives NULL.
  expect_cases({
      {"zarn_cypher_plus(1, 2)", "3"},
      {"zarn_cypher_plus(9223372036854775807, 1)", "error: ArithmeticError: Integer numeric overflow"},
      {"zarn_cypher_plus(-9223372036854775808, -1)", "error: ArithmeticError: Integer numeric overflow"},
      {"zarn_cypher_plus(1, 0.5)", "1.5"},
      {"zarn_value_to_json_text(zarn_cypher_plus(tagged(3, '[1]'), 2))", "'[1,2]'"},
      {"zarn_value_to_json_text(zarn_cypher_plus(2, tagged(3, '[1]')))", "'[2,1]'"},
      {"zarn_value_to_json_text(zarn_cypher_plus(tagged(3, '[1]'), tagged(3, '[2,3]')))", "'[1,2,3]'"},
      {"zarn_value_to_json_text(zarn_cypher_plus(tagged(3, '[1]'), 'a'))", "'[1,\"a\"]'"},
      // Booleans, maps, nodes, relationships and paths add to nothing.
      {"zarn_cypher_plus(X'01', 1)", "error: TypeError: addition operands must be numeric, string, list or temporal"},
      {"zarn_cypher_plus(tagged(50, '{\"a\":1}'), 'x')", "error: TypeError: addition operands must be numeric, string, list or temporal"},
      {"zarn_cypher_plus(X'8031', 1)", "error: TypeError: addition operands must be numeric, string, list or temporal"},
      {"zarn_cypher_plus(tagged(53, '[]'), 1)", "error: TypeError: addition operands must be numeric, string, list or temporal"},
      {"zarn_value_to_json_text(zarn_cypher_plus(tagged(3, '[1]'), tagged(53, '[]')))", "'[1,[]]'"},
      {"zarn_cypher_plus(NULL, tagged(3, '[1]'))", "NULL"},
      {"zarn_cypher_plus('a', 'b')", "'ab'"},
      // A text and a number concatenate, the number in its text form.
      {"zarn_cypher_plus('a', 1)", "'a1'"},
      {"zarn_cypher_plus(1, 'a')", "'1a'"},
      {"zarn_cypher_plus('1', 1)", "'11'"},
      {"zarn_cypher_plus(' 2 ', -3)", "' 2 -3'"},
      {"zarn_cypher_plus('a', 1.0)", "'a1.0'"},
      {"zarn_cypher_plus(0.5, 'a')", "'0.5a'"},
      {"zarn_cypher_plus_chain('a', 1, 2)", "'a12'"},
      {"zarn_cypher_plus_chain(1, 2, 'a')", "'3a'"},
      {"zarn_cypher_plus(9e999, 1)", "9e999"},
      {"zarn_cypher_plus(X'83', 1)", "X'83'"},
      {"zarn_cypher_plus('a', 9e999)", "error: ArgumentError: non-canonical value: non-finite floats are not canonical"},
      {"zarn_value_to_json_text(zarn_cypher_plus(tagged(3, '[1]'), 9e999))", "'[1,9e999]'"},
      {"zarn_cypher_plus(tagged(50, '{'), 1)", "error: ArgumentError: The JSON document has an improper structure: missing or superfluous commas, braces, "
       "missing keys, etc."},
      {"zarn_value_to_display_text(zarn_cypher_plus(tagged(16, '2020-01-31'), tagged(21, 'P1M')))",
       "'2020-02-29'"},
      {"zarn_cypher_plus(tagged(16, '2020-01-31'), 1)", "error: TypeError: unsupported temporal arithmetic operands"},
      {"zarn_cypher_plus_chain()", "NULL"},
      {"zarn_cypher_plus_chain(CAST(X'FF' AS TEXT)) = CAST(X'FF' AS TEXT)", "1"},
      {"zarn_cypher_plus_chain(1, 2, 3)", "6"},
      {"zarn_cypher_plus_chain('a', 'b', 'c')", "'abc'"},
      {"zarn_value_to_json_text(zarn_cypher_plus_chain(1, tagged(3, '[2]'), 3))", "'[1,2,3]'"},
  });
}

// Two integers divide as integers, cut toward zero, so -7 / 2 is -3; one real operand makes the
// division real. That also decides what a zero divisor does: 1 / 0 fails, 1.0 / 0 is infinite and
// 0.0 / 0 is NaN, the blob X'83'. The left operand is looked at first: NULL / 'x' is NULL, but 'x'
// / NULL is a type error.
TEST_F(ArithmeticTest, DivisionAndPower) {
  // Infinities are checked by comparing with 1e308. The smallest integer has no positive
  // counterpart in 64 bits, so dividing it by -1 and taking its abs() both overflow. Powers, roots
  // and ceil() give reals even for integer input, while abs() keeps the type. A negative base with
  // a fractional exponent gives NaN, not a real root, and NaN compared with a number is false, not
  // NULL.
  expect_cases({
      {"zarn_cypher_div(7, 2)", "3"},
      {"zarn_cypher_div(-7, 2)", "-3"},
      {"zarn_cypher_div(7, 2.0)", "3.5"},
      {"zarn_cypher_div(1.0, 0) > 1e308", "1"},
      {"zarn_cypher_div(-1, 0.0) < -1e308", "1"},
      {"zarn_cypher_div(1, 0)", "error: ArithmeticError: Integer division by zero"},
      {"zarn_cypher_div(0, 0)", "error: ArithmeticError: Integer division by zero"},
      {"zarn_cypher_div(0.0, 0)", "X'83'"},
      {"zarn_cypher_div(-9223372036854775808, -1)", "error: ArithmeticError: Integer numeric overflow"},
      {"zarn_cypher_div(NULL, 'x')", "NULL"},
      {"zarn_cypher_div('x', NULL)", "error: TypeError: division operands must be numeric"},
      {"zarn_cypher_div(1, X'01')", "error: TypeError: division operands must be numeric"},
      {"zarn_value_to_display_text(zarn_cypher_div(tagged(21, 'P2D'), 2))", "'P1D'"},
      {"zarn_cypher_lt(zarn_cypher_div(0, 0.0), 1)", "0"},
      {"zarn_cypher_pow(2, 3)", "8.0"},
      {"zarn_cypher_pow(-8, 1.0 / 3)", "X'83'"},
      {"zarn_cypher_pow(NULL, 'x')", "NULL"},
      {"zarn_cypher_pow(2, 'x')", "error: TypeError: division operands must be numeric"},
      {"zarn_cypher_sqrt(16)", "4.0"},
      {"zarn_cypher_sqrt(-1)", "X'83'"},
      {"zarn_cypher_sqrt(NULL)", "NULL"},
      {"zarn_cypher_sqrt('a')", "error: TypeError: sqrt() argument must be numeric"},
      {"zarn_cypher_abs(-3)", "3"},
      {"zarn_cypher_abs(-2.5)", "2.5"},
      {"zarn_cypher_abs(-0.0)", "0.0"},
      {"zarn_cypher_abs(zarn_cypher_div(0.0, 0))", "X'83'"},
      {"zarn_cypher_abs(-9223372036854775808)", "error: ArithmeticError: Integer numeric overflow"},
      {"zarn_cypher_abs(NULL)", "NULL"},
      {"zarn_cypher_abs('a')", "error: TypeError: abs() argument must be numeric"},
      {"zarn_cypher_ceil(2.0)", "2.0"},
      {"zarn_cypher_ceil(-1.5)", "-1.0"},
      {"zarn_cypher_ceil(3)", "3.0"},
      {"zarn_cypher_ceil(NULL)", "NULL"},
      {"zarn_cypher_ceil('abc')", "error: TypeError: ceil() argument must be numeric"},
  });
}

// Cypher's remainder, not SQLite's %: the dividend's sign, reals kept, NaN
// for a zero float divisor, a failure for a zero integer one.
TEST_F(ArithmeticTest, Remainder) {
  // The quotient is cut toward zero: -7 is -3 * 2 - 1, so the remainder is -1, and a negative
  // divisor does not change the sign. The smallest integer modulo -1 is reported as overflow,
  // although its neighbour gives 0, because the division behind it does not fit in 64 bits. An
  // infinite dividend has no remainder, but an infinite divisor leaves 5 as it is, now a real.
  expect_cases({
      {"zarn_cypher_mod(7, 2)", "1"},
      {"zarn_cypher_mod(-7, 2)", "-1"},
      {"zarn_cypher_mod(7, -2)", "1"},
      {"zarn_cypher_mod(5.5, 2)", "1.5"},
      {"zarn_cypher_mod(-5.5, 2)", "-1.5"},
      {"zarn_cypher_mod(7, 2.5)", "2.0"},
      {"typeof(zarn_cypher_mod(6, 2.0))", "'real'"},
      {"zarn_cypher_mod(-9223372036854775808, -1)", "error: ArithmeticError: Integer numeric overflow"},
      {"zarn_cypher_mod(-9223372036854775807, -1)", "0"},
      {"zarn_cypher_mod(5, 0)", "error: ArithmeticError: Integer modulo by zero"},
      {"zarn_cypher_mod(5.0, 0)", "X'83'"},
      {"zarn_cypher_mod(5.0, 0.0)", "X'83'"},
      {"zarn_cypher_mod(9e999, 2)", "X'83'"},
      {"zarn_cypher_mod(5, 9e999)", "5.0"},
      {"zarn_cypher_mod(NULL, 2)", "NULL"},
      {"zarn_cypher_mod(2, NULL)", "NULL"},
      {"zarn_cypher_mod('a', 2)", "error: TypeError: modulo operands must be numeric"},
      {"zarn_cypher_mod(2, X'01')", "error: TypeError: modulo operands must be numeric"},
  });
}

// - and * behind the SQL operators' numeric fast path: the same results for
// numbers, NaN kept, and a type error for anything else.
TEST_F(ArithmeticTest, SubtractionAndMultiplication) {
  // NaN is stored as a blob, which SQLite's own operators would coerce to a number, so it has to
  // be recognised before they see it. Stored booleans are blobs as well and get the type error.
  // SQLite would also turn an overflowing integer result into a real, where these functions fail:
  // 0 minus the smallest integer would be 2^63, one too large. NULL on the left is answered before
  // the other operand's type is checked.
  expect_cases({
      {"zarn_cypher_sub(7, 2)", "5"},
      {"zarn_cypher_sub(7, 2.5)", "4.5"},
      {"zarn_cypher_mul(3, 4)", "12"},
      {"zarn_cypher_mul(1.5, 2)", "3.0"},
      {"zarn_cypher_mul(9223372036854775807, 2)", "error: ArithmeticError: Integer numeric overflow"},
      {"zarn_cypher_sub(-9223372036854775808, 1)", "error: ArithmeticError: Integer numeric overflow"},
      {"zarn_cypher_sub(0, -9223372036854775808)", "error: ArithmeticError: Integer numeric overflow"},
      {"zarn_cypher_mul(X'83', 2)", "X'83'"},
      {"zarn_cypher_sub(NULL, 'a')", "NULL"},
      {"zarn_cypher_mul(2, NULL)", "NULL"},
      {"zarn_cypher_mul('a', 2)", "error: TypeError: multiplication operands must be numeric"},
      {"zarn_cypher_mul(2, tagged(3, '[1]'))", "error: TypeError: multiplication operands must be numeric"},
      {"zarn_cypher_sub(X'01', 1)", "error: TypeError: subtraction operands must be numeric"},
  });
}

// The two forms break ties differently. Without a precision a half goes up, so -2.5 becomes -2.0;
// with one it goes away from zero, so -0.25 at one digit becomes -0.3.
TEST_F(ArithmeticTest, Rounding) {
  // Integers come back as reals. A fractional precision is cut, 2.9 to 2, and 400 digits, whose
  // power of ten is beyond the double range, leave the value unchanged. A NULL value is answered
  // before the precision is checked, so round(NULL, -1) is NULL and no error.
  expect_cases({
      {"zarn_cypher_round(2.5)", "3.0"},
      {"zarn_cypher_round(-2.5)", "-2.0"},
      {"zarn_cypher_round(-0.25, 1)", "-0.3"},
      {"zarn_cypher_round(0.25, 1)", "0.3"},
      {"zarn_cypher_round(7)", "7.0"},
      {"zarn_cypher_round(1.5, 400)", "1.5"},
      {"zarn_cypher_round(3.14159, 2.9)", "3.14"},
      {"zarn_cypher_round(NULL, -1)", "NULL"},
      {"zarn_cypher_round(1, NULL)", "NULL"},
      {"zarn_cypher_round(1, -1)", "error: ArgumentError: InvalidArgumentValue: round() precision must be non-negative"},
      {"zarn_cypher_round('a')", "error: TypeError: round() value must be numeric"},
      {"zarn_cypher_round(1, 'a')", "error: TypeError: round() precision must be numeric"},
      {"zarn_cypher_round(1, 9e999)", "error: TypeError: round() precision must be numeric"},
  });
}

}  // namespace
}  // namespace zarn::types::testing
