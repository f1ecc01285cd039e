// toBoolean(), toInteger(), toFloat(), toString(), the canonical stored form,
// and the rendering functions.

#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::types::testing {
namespace {

using ConversionTest = SqlFunctionTest;

// A text that is no number gives NULL, while a type that cannot be converted is an error. Texts
// may hold a fraction or an exponent and are cut toward zero, so '-4.9' gives -4; a leading blank
// is not skipped.
TEST_F(ConversionTest, ToIntegerAndToFloat) {
  // A real far outside the integer range gives NULL, but 2^63, just one past the largest integer,
  // is clamped to it. No text converts to an infinity, neither 'inf' nor '1e999'. Booleans become
  // 1 and 0 as integers but are refused as floats.
  expect_cases({
      {"zarn_cypher_to_integer('42')", "42"},
      {"zarn_cypher_to_integer('+42')", "42"},
      {"zarn_cypher_to_integer('4.9')", "4"},
      {"zarn_cypher_to_integer('-4.9')", "-4"},
      {"zarn_cypher_to_integer(' 42')", "NULL"},
      {"zarn_cypher_to_integer('1e3')", "1000"},
      {"zarn_cypher_to_integer('abc')", "NULL"},
      {"zarn_cypher_to_integer(1e300)", "NULL"},
      {"zarn_cypher_to_integer(9223372036854775808.0)", "9223372036854775807"},
      {"zarn_cypher_to_integer(-9.9)", "-9"},
      {"zarn_cypher_to_integer(X'01')", "1"},
      {"zarn_cypher_to_integer(X'00')", "0"},
      {"zarn_cypher_to_integer(NULL)", "NULL"},
      {"zarn_cypher_to_integer(CAST(X'FF' AS TEXT))", "NULL"},
      {"zarn_cypher_to_integer(tagged(16, '2020-01-01'))",
       "error: TypeError: InvalidArgumentValue: toInteger() expects a boolean, numeric, string, or null"},
      {"zarn_cypher_to_float('1.5')", "1.5"},
      {"zarn_cypher_to_float('.5')", "0.5"},
      {"zarn_cypher_to_float('inf')", "NULL"},
      {"zarn_cypher_to_float('1e999')", "NULL"},
      {"zarn_cypher_to_float('x1')", "NULL"},
      {"zarn_cypher_to_float(3)", "3.0"},
      {"zarn_cypher_to_float(X'01')",
       "error: TypeError: InvalidArgumentValue: toFloat() expects a numeric, string, or null"},
  });
}

// Only the exact lower-case words count as booleans; 'TRUE' gives NULL, and a number is a type
// error.
TEST_F(ConversionTest, ToBooleanAndToString) {
  // toString() drops the fraction of a whole real, so 3.0 becomes '3', whereas joining 1.0 to a
  // text keeps it. Lists and infinities have no string form here and fail.
  expect_cases({
      {"zarn_cypher_to_boolean('TRUE')", "NULL"},
      {"zarn_cypher_to_boolean('true')", "X'01'"},
      {"zarn_cypher_to_boolean('false')", "X'00'"},
      {"zarn_cypher_to_boolean(X'00')", "X'00'"},
      {"zarn_cypher_to_boolean(NULL)", "NULL"},
      {"zarn_cypher_to_boolean(1)",
       "error: TypeError: InvalidArgumentValue: toBoolean() expects a boolean, string, or null"},
      {"zarn_cypher_to_string(X'00')", "'false'"},
      {"zarn_cypher_to_string(3)", "'3'"},
      {"zarn_cypher_to_string(3.0)", "'3'"},
      {"zarn_cypher_to_string(0.5)", "'0.5'"},
      {"zarn_cypher_to_string('x')", "'x'"},
      {"zarn_cypher_to_string(tagged(16, '2020-01-01'))", "'2020-01-01'"},
      {"zarn_cypher_to_string(tagged(3, '[1]'))",
       "error: TypeError: InvalidArgumentValue: toString() expects a scalar, temporal, or null"},
      {"zarn_cypher_to_string(9e999)",
       "error: TypeError: InvalidArgumentValue: toString() expects a scalar, temporal, or null"},
  });
}

// One real makes the whole list Float64, and an exponent counts as real: [-0, 1e2] is stored as
// 0.0 and 100.0, the zero without its sign. Numbers are little-endian. Two booleans share one
// byte, the first in the lowest bit. Mixed lists, lists with a null and malformed ones keep their
// JSON text, spaces included, while a list of texts is rewritten without them. An integer too
// large for 64 bits fails and does not become a real.
TEST_F(ConversionTest, CanonicalPropertyValue) {
  // 0x37: Int64 list, 0x38: Float64 list (count and null count, then values).
  expect_cases({
      {"zarn_cypher_canonical_property_value(tagged(3, '[1, 2, 3]'))",
       "X'370300000000000000010000000000000002000000000000000300000000000000'"},
      {"hex(zarn_cypher_canonical_property_value(tagged(48, ' [1, 2.5] ')))",
       "'380200000000000000000000000000F03F0000000000000440'"},
      {"hex(zarn_cypher_canonical_property_value(tagged(3, '[-0, 1e2]')))",
       "'38020000000000000000000000000000000000000000005940'"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[]'))", "X'035B5D'"},
      // Only texts or only booleans: the String and Bool lists of list literals.
      {"zarn_cypher_canonical_property_value(tagged(3, '[\"a\"]'))", "X'315B2261225D'"},
      {"zarn_cypher_canonical_property_value(tagged(48, '[\"a\\u0000\", \"b\"]'))",
       "X'315B22615C7530303030222C2262225D'"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[true, false]'))", "X'36020000000000000001'"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[true, \"a\"]'))", "X'035B747275652C202261225D'"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[\"a\", null]'))", "X'035B2261222C206E756C6C5D'"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[1, \"a\"]'))", "X'035B312C202261225D'"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[1e999]'))", "X'035B31653939395D'"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[01]'))", "X'035B30315D'"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[99999999999999999999]'))",
       "error: ArgumentError: number too large to fit in target type"},
      {"zarn_cypher_canonical_property_value(tagged(3, '[-99999999999999999999]'))",
       "error: ArgumentError: number too small to fit in target type"},
      {"zarn_cypher_canonical_property_value(tagged(3, '{\"a\":1}'))", "X'037B2261223A317D'"},
      {"zarn_cypher_canonical_property_value(1.5)", "1.5"},
      {"zarn_cypher_canonical_property_value('[1]')", "'[1]'"},
  });
}

// What a property write stores: the canonical value, or a type error for
// values no property can hold.
TEST_F(ConversionTest, StorablePropertyValue) {
  // For maps, nested lists and node references, whatever the tag they arrive under.
  const std::string refused =
      "error: TypeError: InvalidPropertyType: a property value must be a boolean, number, string, temporal value, "
      "or a list of them";
  // For numbers with no finite value. This is stricter than the canonical form, which leaves
  // [1e999] as JSON.
  const std::string non_finite = "error: ArgumentError: non-canonical value: non-finite floats are not canonical";
  // Brackets and braces inside strings are not nesting: '["[{a}]", 1]' is accepted, and an escaped
  // quote does not end its string. A plain text such as '{' is a string and passes unchanged, as
  // does NULL.
  expect_cases({
      {"zarn_cypher_storable_property_value(tagged(3, '[1, 2, 3]'))",
       "X'370300000000000000010000000000000002000000000000000300000000000000'"},
      {"zarn_cypher_storable_property_value(tagged(3, '[\"[{a}]\", 1]'))", "X'035B225B7B617D5D222C20315D'"},
      {"zarn_cypher_storable_property_value(tagged(3, '[\"a\\\"[\"]'))", "X'315B22615C225B225D'"},
      // NaN and the infinities have no stored form, alone or in a list.
      {"zarn_cypher_storable_property_value(tagged(3, '[\"a\", 9.0e+999]'))", non_finite},
      {"zarn_cypher_storable_property_value(tagged(48, '[1, -1e999]'))", non_finite},
      {"zarn_cypher_storable_property_value(9e999)", non_finite},
      {"zarn_cypher_storable_property_value(X'83')", non_finite},
      {"zarn_cypher_storable_property_value('{')", "'{'"},
      {"zarn_cypher_storable_property_value(NULL)", "NULL"},
      {"zarn_cypher_storable_property_value(tagged(3, '[{\"num\": 1}]'))", refused},
      {"zarn_cypher_storable_property_value(tagged(48, '[1, [2]]'))", refused},
      {"zarn_cypher_storable_property_value(tagged(3, '{\"a\": 1}'))", refused},
      {"zarn_cypher_storable_property_value(tagged(50, '{}'))", refused},
      {"zarn_cypher_storable_property_value(tagged(128, '7'))", refused},
  });
}

// The JSON form keeps 2.0 a real and quotes texts, while the display form shortens it to 2 and
// shows NULL as the word null. The outer single quotes, and the doubled one in it''s, belong to
// the SQL literal.
TEST_F(ConversionTest, RenderingFunctions) {
  // Equal sort keys do not imply equality: 1 and a JSON value 1 share a key, yet zarn_cypher_eq
  // calls them different. An empty blob has no tag to read and cannot be rendered.
  expect_cases({
      {"zarn_value_to_json_text(2.0)", "'2.0'"},
      {"zarn_value_to_display_text(2.0)", "'2'"},
      {"zarn_value_to_json_text('it''s')", "'\"it''s\"'"},
      {"zarn_value_to_json_text(X'01')", "'true'"},
      {"zarn_value_to_json_text(X'')", "error: ArgumentError: empty input"},
      {"zarn_value_to_json_text(tagged(51, '{\"identity\":1}'))", "'{\"identity\":1}'"},
      {"zarn_value_to_display_text(NULL)", "'null'"},
      {"zarn_cypher_sort_key(NULL)", "X'0B'"},
      {"zarn_cypher_sort_key(1) = zarn_cypher_sort_key(1.0)", "1"},
      {"zarn_cypher_sort_key(1) = zarn_cypher_sort_key(tagged(3, '1'))", "1"},
  });
}

}  // namespace
}  // namespace zarn::types::testing
