// Equality, ordering and three-valued boolean logic.

#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::types::testing {
namespace {

using ComparisonTest = SqlFunctionTest;

// Tags: 3 JSON value, 20 datetime (0x14), 21 duration (0x15), 50 map,
// 51 node, 52 relationship, 53 path, 128 node reference, 131 NaN.
TEST_F(ComparisonTest, Equality) {
  // Different types are unequal, not unknown, so '1' against 1 gives 0. Lists compare element by
  // element: a null on both sides leaves the answer open, but 1 against 2 settles it as false
  // despite the null beside it. Nodes and relationships count by identity within their kind, and
  // paths by the identities along them, with id accepted for identity; labels, types and other
  // members are ignored. A malformed entity or path fails even against a plain number.
  expect_cases({
      {"zarn_cypher_eq(1, 1.0)", "1"},
      {"zarn_cypher_eq(1.0, 1)", "1"},
      {"zarn_cypher_eq(NULL, NULL)", "NULL"},
      {"zarn_cypher_eq(1, NULL)", "NULL"},
      {"zarn_cypher_eq(X'83', X'83')", "0"},
      {"zarn_cypher_ne(X'83', X'83')", "1"},
      {"zarn_cypher_ne(NULL, 1)", "NULL"},
      {"zarn_cypher_ne(1, 2)", "1"},
      {"zarn_cypher_eq(1, X'01')", "0"},
      {"zarn_cypher_eq(X'01', X'01')", "1"},
      {"zarn_cypher_eq('1', 1)", "0"},
      {"zarn_cypher_eq('a', 'a')", "1"},
      {"zarn_cypher_eq(9e999, 9e999)", "0"},
      {"zarn_cypher_eq(tagged(3, '[1, null]'), tagged(3, '[1, null]'))", "NULL"},
      {"zarn_cypher_eq(tagged(3, '[1, null]'), tagged(3, '[2, null]'))", "0"},
      {"zarn_cypher_eq(tagged(3, '[1, 2]'), tagged(3, '[1.0, 2]'))", "1"},
      {"zarn_cypher_eq(tagged(3, '{\"a\":1}'), tagged(50, '{\"a\":1.0}'))", "1"},
      {"zarn_cypher_eq(tagged(3, '{\"a\":1}'), tagged(50, '{\"b\":1}'))", "0"},
      {"zarn_cypher_eq(tagged(3, '1'), 1)", "0"},
      {"zarn_cypher_eq(tagged(51, '{\"identity\":7}'), tagged(51, '{\"identity\":7,\"labels\":[]}'))", "1"},
      {"zarn_cypher_eq(tagged(51, '{\"identity\":7}'), tagged(52, '{\"identity\":7}'))", "0"},
      {"zarn_cypher_eq(tagged(51, '{}'), 1)", "error: ArgumentError: entity JSON payload is missing identity"},
      {"zarn_cypher_eq(tagged(53, '{}'), 1)", "error: ArgumentError: path JSON payload must be an array"},
      {"zarn_cypher_eq(tagged(53, '[{\"identity\":1,\"labels\":[]},{\"identity\":2,\"type\":\"R\"},"
       "{\"identity\":3,\"labels\":[\"X\"]}]'), tagged(53, '[{\"id\":1,\"labels\":[\"A\"]},"
       "{\"id\":2,\"type\":\"S\"},{\"id\":3,\"labels\":[]}]'))",
       "1"},
      {"zarn_cypher_eq(tagged(128, '7'), tagged(128, '7'))", "1"},
      // Temporal values are equal only byte for byte: the same instant at two offsets is not.
      {"zarn_cypher_eq(tagged(20, '2020-01-01T10:00:00+01:00'), tagged(20, '2020-01-01T09:00:00Z'))", "0"},
      {"zarn_cypher_lte(tagged(20, '2020-01-01T10:00:00+01:00'), tagged(20, '2020-01-01T09:00:00Z'))", "1"},
      {"zarn_cypher_lte(tagged(20, '2020-01-01T09:00:00Z'), tagged(20, '2020-01-01T10:00:00+01:00'))", "1"},
  });
}

// Comparing an integer with a real must not go through a double. The largest integer, 2^63 - 1,
// would round up to 2^63 and tie with 9223372036854775808.0, though it is smaller. The smallest is
// exactly -2^63, so it equals its real form and exceeds the next double below. The rule applies
// inside lists as well, and the sort keys must agree with it, or min and max would rank values
// differently from these operators.
TEST_F(ComparisonTest, IntegersAndFloatsCompareExactlyLikeTheSortKey) {
  // 9007199254740993 (2^53 + 1) has no double; rounding it would make it equal 2^53.
  expect_cases({
      {"zarn_cypher_eq(9007199254740993, 9007199254740992.0)", "0"},
      {"zarn_cypher_eq(9007199254740992, 9007199254740992.0)", "1"},
      {"zarn_cypher_gt(9007199254740993, 9007199254740992.0)", "1"},
      {"zarn_cypher_lt(9007199254740992.0, 9007199254740993)", "1"},
      {"zarn_cypher_gte(9007199254740992.0, 9007199254740993)", "0"},
      {"zarn_cypher_lt(9223372036854775807, 9223372036854775808.0)", "1"},
      {"zarn_cypher_gt(-9223372036854775808, -9223372036854777856.0)", "1"},
      {"zarn_cypher_eq(-9223372036854775808, -9223372036854775808.0)", "1"},
      {"zarn_cypher_lt(2, 2.5)", "1"},
      {"zarn_cypher_gt(-2, -2.5)", "1"},
      {"zarn_cypher_eq(tagged(3, '[9007199254740993]'), tagged(3, '[9007199254740992.0]'))", "0"},
      {"zarn_cypher_lt(tagged(3, '[9007199254740992.0]'), tagged(3, '[9007199254740993]'))", "1"},
  });
  // The same verdicts as the sort keys' byte order.
  expect_cases({
      {"zarn_cypher_sort_key(9007199254740993) > zarn_cypher_sort_key(9007199254740992.0)", "1"},
      {"zarn_cypher_sort_key(9007199254740992) = zarn_cypher_sort_key(9007199254740992.0)", "1"},
  });
}

// NULL means that two values have no order: text against number, date against datetime, and
// durations even when equal. NaN does belong with the numbers, so against a number or another NaN
// it gives a plain false, and only against a text is it NULL.
TEST_F(ComparisonTest, Ordering) {
  // Texts and lists are ordered by their first difference, and a prefix comes before the longer
  // one: [1, 2] is below [1, 2, 0] but above [1, 1, 9]. A list whose deciding elements are maps
  // has no order. A date is validated before the types are compared, so a bad one fails against 1
  // instead of giving NULL. Unlike in the equality test, a JSON number compares as a plain number,
  // so tagged 2 is below 3.
  expect_cases({
      {"zarn_cypher_lt(1, 2.5)", "1"},
      {"zarn_cypher_lt('a', 1)", "NULL"},
      {"zarn_cypher_lt(X'83', 1)", "0"},
      {"zarn_cypher_gte(1, X'83')", "0"},
      {"zarn_cypher_lt(X'83', X'83')", "0"},
      {"zarn_cypher_lt(X'83', 'a')", "NULL"},
      {"zarn_cypher_lt(NULL, 1)", "NULL"},
      {"zarn_cypher_lte(X'00', X'01')", "1"},
      {"zarn_cypher_gt(X'00', X'01')", "0"},
      {"zarn_cypher_lt('abc', 'abd')", "1"},
      {"zarn_cypher_lt('ab', 'abc')", "1"},
      {"zarn_cypher_gte('b', 'abc')", "1"},
      {"zarn_cypher_lt(tagged(21, 'P1D'), tagged(21, 'P2D'))", "NULL"},
      {"zarn_cypher_gte(tagged(21, 'P1D'), tagged(21, 'P1D'))", "NULL"},
      {"zarn_cypher_lt(tagged(16, '2020-01-01'), tagged(16, '2020-01-02'))", "1"},
      {"zarn_cypher_lt(tagged(16, '2020-01-01'), tagged(19, '2020-01-02T00:00:00'))", "NULL"},
      {"zarn_cypher_lt(tagged(16, 'nope'), 1)",
       "error: ArgumentError: invalid temporal value: invalid date"},
      {"zarn_cypher_lt(tagged(3, '[1, 2]'), tagged(3, '[1, 2, 0]'))", "1"},
      {"zarn_cypher_gt(tagged(3, '[1, 2]'), tagged(3, '[1, 1, 9]'))", "1"},
      {"zarn_cypher_lt(tagged(3, '[1, {\"a\":1}]'), tagged(3, '[1, {\"a\":2}]'))", "NULL"},
      {"zarn_cypher_lt(tagged(3, '2'), 3)", "1"},
      {"zarn_cypher_lt(tagged(50, '{}'), tagged(50, '{}'))", "NULL"},
      {"zarn_cypher_lt(tagged(128, '1'), tagged(128, '2'))", "NULL"},
  });
}

// Unknown stays unknown unless the other operand settles the result alone: false for AND, true for
// OR. XOR always needs both. The cases with odd operands pair them with the value that settles
// nothing, true for AND and false for OR, because otherwise the result would not show that the
// operand was taken as unknown. X'0101' is such an operand, having two bytes where a stored
// boolean has one.
TEST_F(ComparisonTest, ThreeValuedLogic) {
  // t = X'01', f = X'00', n = NULL.
  expect_cases({
      {"zarn_cypher_bool_and(X'01', X'01')", "X'01'"}, {"zarn_cypher_bool_and(X'01', X'00')", "X'00'"},
      {"zarn_cypher_bool_and(X'01', NULL)", "NULL"},   {"zarn_cypher_bool_and(X'00', NULL)", "X'00'"},
      {"zarn_cypher_bool_and(NULL, X'00')", "X'00'"},  {"zarn_cypher_bool_and(NULL, NULL)", "NULL"},
      {"zarn_cypher_bool_and(X'00', X'00')", "X'00'"},
      {"zarn_cypher_bool_or(X'01', NULL)", "X'01'"},   {"zarn_cypher_bool_or(NULL, X'01')", "X'01'"},
      {"zarn_cypher_bool_or(X'00', NULL)", "NULL"},    {"zarn_cypher_bool_or(X'00', X'00')", "X'00'"},
      {"zarn_cypher_bool_or(X'00', X'01')", "X'01'"},  {"zarn_cypher_bool_or(NULL, NULL)", "NULL"},
      {"zarn_cypher_bool_xor(X'01', X'00')", "X'01'"}, {"zarn_cypher_bool_xor(X'01', X'01')", "X'00'"},
      {"zarn_cypher_bool_xor(X'00', X'00')", "X'00'"}, {"zarn_cypher_bool_xor(X'01', NULL)", "NULL"},
      {"zarn_cypher_bool_xor(NULL, X'00')", "NULL"},
      {"zarn_cypher_bool_not(X'01')", "X'00'"},        {"zarn_cypher_bool_not(X'00')", "X'01'"},
      {"zarn_cypher_bool_not(NULL)", "NULL"},
      // Only stored booleans count; anything else is unknown.
      {"zarn_cypher_bool_and(1, X'01')", "NULL"},      {"zarn_cypher_bool_or(X'0101', X'00')", "NULL"},
      {"zarn_cypher_bool_not('true')", "NULL"},
  });
}

}  // namespace
}  // namespace zarn::types::testing
