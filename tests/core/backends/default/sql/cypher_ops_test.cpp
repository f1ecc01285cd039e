// Cypher operators as SQL: the text they write and what SQLite makes of it
// with the registered functions.

#include "core/backends/default/sql/cypher_ops.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/predicate_literals.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql {
namespace {

using types::testing::SqlFunctionTest;
using CypherOps = SqlFunctionTest;

// Counts matches that may overlap, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa". The part must not be empty, as an empty part matches at every
// position.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Builds n operands that are all the literal 1, so the sum of a chain equals its length and a lost
// or doubled operand shows up in the result.
std::vector<std::string> ones(std::size_t n) { return std::vector<std::string>(n, "1"); }

TEST_F(CypherOps, ComparisonAndArithmeticForms) {
  EXPECT_EQ(cypher_eq_sql("a", "b"), "zarn_cypher_eq((a), (b))");
  EXPECT_EQ(cypher_ordered_cmp_sql("a", "<=", "b"), "zarn_cypher_lte((a), (b))");
  EXPECT_EQ(cypher_mod_sql("a", "b"), "zarn_cypher_mod((a), (b))");
  EXPECT_EQ(temporal_operand_test_sql("x"),
            "typeof(x) = 'blob' AND substr((x), 1, 1) IN (X'10', X'11', X'12', X'13', X'14', X'15')");
  // Only two texts, or two numbers of which at least one is real, are added inline. Two integers
  // fall through to zarn_cypher_plus like mixed types do; SQLite's own + would turn an integer
  // overflow into a real.
  EXPECT_EQ(cypher_plus_sql("a", "b"),
            "(CASE\n"
            "            WHEN (a) IS NULL OR (b) IS NULL THEN NULL\n"
            "            WHEN typeof(a) = 'text' AND typeof(b) = 'text'\n"
            "                THEN ((a) || (b))\n"
            "            WHEN typeof(a) IN ('integer','real') AND typeof(b) IN ('integer','real') AND "
            "(typeof(a) = 'real' OR typeof(b) = 'real')\n"
            "                THEN ((a) + (b))\n"
            "            ELSE zarn_cypher_plus(a, b)\n"
            "        END)");
  // The operator is checked while the SQL text is built, so the error comes before SQLite sees
  // anything. ADD_FAILURE is reached only when the call returns normally.
  try {
    (void)cypher_ordered_cmp_sql("a", "=<", "b");
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Internal);
    EXPECT_EQ(e.message(), "unsupported Cypher ordered comparison operator: =<");
  }
}

TEST_F(CypherOps, ArithmeticFollowsCypher) {
  // Both are SQL fragments, not values: they are pasted into the operators below and evaluated by
  // SQLite. Taking one day from 1 March 2020 must give 29 February, as 2020 is a leap year.
  const std::string date = "zarn_cypher_temporal_from_string('date', '2020-03-01')";
  const std::string day = "zarn_cypher_temporal_from_string('duration', 'P1D')";
  // Each pair holds an SQL expression and the literal, or the error text, it must yield. Several
  // results differ from plain SQLite: '1' + 1 is the text '11' and not 2, 5.5 modulo 2 keeps its
  // fraction as 1.5, and an integer division by zero is an error instead of NULL. The remainder
  // takes the sign of the dividend, so -7 modulo 2 is -1.
  expect_cases({
      {cypher_plus_sql("'a'", "'b'"), "'ab'"},
      {cypher_plus_sql("1", "2.5"), "3.5"},
      {cypher_plus_sql("NULL", "'a'"), "NULL"},
      {cypher_plus_sql("'a'", "1"), "'a1'"},
      {cypher_plus_sql("1", "'a'"), "'1a'"},
      {cypher_plus_sql("'1'", "1"), "'11'"},
      {cypher_plus_sql("'a'", "1.0"), "'a1.0'"},
      {"zarn_value_to_json_text(" + cypher_plus_sql("tagged(3, '[1]')", "2") + ")", "'[1,2]'"},
      {cypher_sub_sql("7", "2.5"), "4.5"},
      {"zarn_value_to_display_text(" + cypher_sub_sql(date, day) + ")", "'2020-02-29'"},
      {cypher_mul_sql("NULL", "2"), "NULL"},
      {cypher_div_sql("7", "2"), "3"},
      {cypher_div_sql("0", "0.0"), "X'83'"},
      {cypher_div_sql("1", "0"), "error: ArithmeticError: Integer division by zero"},
      {cypher_mod_sql("5.5", "2"), "1.5"},
      {cypher_mod_sql("-7", "2"), "-1"},
      {cypher_mod_sql("5", "0.0"), "X'83'"},
      {cypher_mod_sql("5", "0"), "error: ArithmeticError: Integer modulo by zero"},
      {cypher_mul_sql("'a'", "2"), "error: TypeError: multiplication operands must be numeric"},
      {"zarn_value_to_display_text(" + cypher_mul_sql(day, "2") + ")", "'P2D'"},
      {cypher_pow_sql("2", "10"), "1024.0"},
      {cypher_ordered_cmp_sql("1", ">", "'a'"), "NULL"},
      {cypher_ne_sql("1", "1.0"), "0"},
  });
}

// Short chains have their own forms: no operands give NULL, one is only put in parentheses, and
// two give exactly the text of cypher_plus_sql.
TEST_F(CypherOps, PlusChains) {
  EXPECT_EQ(cypher_plus_chain_sql({}), "NULL");
  EXPECT_EQ(cypher_plus_chain_sql(std::vector<std::string>{"x"}), "(x)");
  EXPECT_EQ(cypher_plus_chain_sql(std::vector<std::string>{"a", "b"}), cypher_plus_sql("a", "b"));
  // The inline sum needs every operand after the first to be real, so that each addition is done
  // in reals from the start. A chain such as 1 + 2 + 3 of integers goes to zarn_cypher_plus_chain
  // instead.
  EXPECT_EQ(cypher_plus_chain_sql(std::vector<std::string>{"a", "b", "c"}),
            "(CASE WHEN (a) IS NULL OR (b) IS NULL OR (c) IS NULL THEN NULL "
            "WHEN typeof(a) = 'text' AND typeof(b) = 'text' AND typeof(c) = 'text' THEN ((a) || (b) || (c)) "
            "WHEN typeof(a) IN ('integer','real') AND typeof(b) = 'real' AND typeof(c) = 'real' "
            "THEN ((a) + (b) + (c)) ELSE zarn_cypher_plus_chain(a, b, c) END)");
  // Each operand is written a fixed number of times, however long the chain.
  EXPECT_EQ(occurrences(cypher_plus_chain_sql(ones(100)), "zarn_cypher_plus_chain("), 1u);
  // One call takes up to 100 operands; the 101st makes a second call necessary.
  EXPECT_EQ(occurrences(cypher_plus_chain_sql(ones(101)), "zarn_cypher_plus_chain("), 2u);
  // Allows fewer than 100 characters per operand on average. Nesting cypher_plus_sql would break
  // this at once, since it writes its left operand seven times and each level would multiply the
  // text again.
  EXPECT_LT(cypher_plus_chain_sql(ones(101)).size(), 101u * 100);

  // An empty list in the middle of 101 operands tests evaluation from left to right across the
  // split. The first 50 ones add up to 50, which joins the list as one element, and the 50 ones
  // after it are appended singly: 1 + 50 = 51 elements.
  std::vector<std::string> mixed = ones(101);
  mixed[50] = "tagged(3, '[]')";
  // 299 letters and the digit 7 make 300 characters, so every operand must be joined exactly once
  // although the last one is a number.
  std::vector<std::string> texts(300, "'a'");
  texts[299] = "7";
  // The order of evaluation shows in 'a' + 1 + 2, which must be 'a12'; adding the numbers first
  // would give 'a3'. A single NULL operand makes the whole chain NULL.
  expect_cases({
      {cypher_plus_chain_sql(ones(3)), "3"},
      {cypher_plus_chain_sql(std::vector<std::string>{"'a'", "1", "2"}), "'a12'"},
      {cypher_plus_chain_sql(std::vector<std::string>{"1", "NULL", "2"}), "NULL"},
      {cypher_plus_chain_sql(ones(100)), "100"},
      {cypher_plus_chain_sql(ones(101)), "101"},
      {"zarn_cypher_size(" + cypher_plus_chain_sql(mixed) + ")", "51"},
      {"length(" + cypher_plus_chain_sql(texts) + ")", "300"},
  });
}

TEST_F(CypherOps, ListMembership) {
  EXPECT_EQ(cypher_in_list_sql("x", "l"), "zarn_cypher_in_list((x), (l))");
  const auto in = [](std::string_view x, std::string_view list) { return cypher_in_list_sql(x, list); };
  // A NULL element leaves a failed search undecided: 5 in [1, NULL] is NULL, while 1 is found and
  // gives 1. An empty list has nothing to compare, so even NULL gives 0. A right side that is not
  // a list gives NULL. Numbers match across types, as 2.0 does with 2, but the boolean X'01' does
  // not match the number 1.
  expect_cases({
      {in("5", "json_array(1, NULL)"), "NULL"},
      {in("1", "json_array(1, NULL)"), "1"},
      {in("5", "json_array()"), "0"},
      {in("NULL", "json_array()"), "0"},
      {in("5", "5"), "NULL"},
      {in("5", "NULL"), "NULL"},
      {in("2.0", "tagged(3, '[1,2]')"), "1"},
      {in("3", "X'37020000000000000001000000000000000200000000000000'"), "0"},
      {in("'b'", "tagged(3, '[\"a\",\"b\"]')"), "1"},
      {in("tagged(3, '[1]')", "tagged(3, '[[1],[2]]')"), "1"},
      // JSON booleans come out as stored booleans and compare as booleans.
      {in("X'01'", "json_array(json('true'))"), "1"},
      {in("X'00'", "json_array(json('true'), json('false'))"), "1"},
      {in("X'01'", "json_array(1)"), "0"},
      {bool_blob_sql(in("X'01'", "tagged(3, '[true]')")), "X'01'"},
  });
}

TEST_F(CypherOps, StringPredicatesNeedTwoTexts) {
  const auto pred = [](std::string_view l, std::string_view r, StringPredicate kind) {
    return cypher_string_pred_sql(l, r, kind);
  };
  // A side that is not text gives NULL and is not converted, so 1 does not contain '1'. An empty
  // part matches, a part longer than the text does not, and 'é' checks that a suffix of several
  // bytes is found.
  expect_cases({
      {pred("'abc'", "''", StringPredicate::StartsWith), "1"},
      {pred("'abc'", "'ab'", StringPredicate::StartsWith), "1"},
      {pred("'abc'", "'b'", StringPredicate::StartsWith), "0"},
      {pred("'abc'", "'abcd'", StringPredicate::EndsWith), "0"},
      {pred("'abc'", "'bc'", StringPredicate::EndsWith), "1"},
      {pred("'aé'", "'é'", StringPredicate::EndsWith), "1"},
      {pred("'abc'", "'b'", StringPredicate::Contains), "1"},
      {pred("1", "'1'", StringPredicate::Contains), "NULL"},
      {pred("NULL", "'1'", StringPredicate::Contains), "NULL"},
  });
}

TEST_F(CypherOps, RemainingBinaryOperators) {
  // Booleans go in and come out as the blobs X'01' and X'00'. With a NULL on the right, AND stays
  // NULL because the answer depends on it, while OR is already decided by the true left side.
  expect_cases({
      {cypher_concat_sql("'a'", "'b'"), "'ab'"},
      {cypher_bool_and_sql("X'01'", "NULL"), "NULL"},
      {cypher_bool_or_sql("X'01'", "NULL"), "X'01'"},
      {cypher_bool_xor_sql("X'01'", "X'01'"), "X'00'"},
  });
}

TEST_F(CypherOps, PredicateLiterals) {
  using V = ql::PrimV;
  // A NULL in a pattern matches no property, so the test is a constant false rather than a
  // comparison.
  EXPECT_EQ(pattern_prop_literal_sql("np_pp", V(ql::NullV{})), "0=1");
  // Both number classes are accepted and 2.0 is written as 2, so a stored 2 and a stored 2.0 both
  // match. The typeof test keeps other storage classes out of the comparison.
  EXPECT_EQ(pattern_prop_literal_sql("np_pp", V(2.0)),
            "typeof(np_pp.value) IN ('integer','real') AND np_pp.value = CAST(2 AS NUMERIC)");
  EXPECT_EQ(pattern_prop_literal_sql("ep_pp", V(std::string("it's"))),
            "typeof(ep_pp.value) = 'text' AND ep_pp.value = 'it''s'");
  // The canonical form is tried only for literals whose first byte is X'17' or X'30'. For X'01'
  // that branch is false, so the direct comparison decides.
  EXPECT_EQ(pattern_prop_literal_sql("np_pp", V(true)),
            "typeof(np_pp.value) = 'blob' AND (np_pp.value = X'01' OR (typeof(X'01') = 'blob' AND "
            "substr(X'01', 1, 1) IN (X'17', X'30') AND np_pp.value = zarn_cypher_canonical_property_value(X'01')))");
  EXPECT_EQ(existential_literal_sql(V(false)), "X'00'");
  EXPECT_EQ(existential_literal_sql(V(0.5)), "0.5");
  EXPECT_EQ(existential_literal_sql(V(std::int64_t{-4})), "-4");
  EXPECT_EQ(existential_literal_sql(V(ql::NullV{})), "NULL");
  // Runs the body and returns the message of its EngineError, or "no error" when nothing is
  // thrown. The kind must be InvalidQuery here, because a list literal is the query's mistake and
  // not an internal one.
  const auto message_of = [](auto&& body) {
    try {
      body();
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
      return e.message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message_of([] { (void)pattern_prop_literal_sql("np_pp", V(std::vector<std::int64_t>{1})); }),
            "pattern predicate property values must be scalar literals");
  EXPECT_EQ(message_of([] { (void)existential_literal_sql(V(std::vector<std::string>{})); }),
            "existential subquery WHERE currently supports scalar literals only");
}

}  // namespace
}  // namespace zarn::sql
