// Calls of the registered SQL functions, temporal constructors and rand().

#include "core/backends/default/sql/function_calls.h"

#include <gtest/gtest.h>

#include "core/backends/default/sql/temporal_calls.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql {
namespace {

using types::testing::SqlFunctionTest;
using FunctionCalls = SqlFunctionTest;

// Continues behind the inserted text, so a replacement that contains the searched text is not
// replaced again. The searched text must not be empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(FunctionCalls, ArgumentForms) {
  EXPECT_EQ(cypher_size_sql("x"), "zarn_cypher_size(x)");
  EXPECT_EQ(json_sql("x"), "json(zarn_value_to_json_text(x))");
  EXPECT_EQ(value_to_json_text_paren_sql("a + 1"), "zarn_value_to_json_text((a + 1))");
  // A missing bound is written as NULL, and the two trailing flags tell which bounds were given:
  // here 1 for the start and 0 for the end. The substring call instead leaves a missing length out
  // altogether.
  EXPECT_EQ(cypher_list_slice_sql("l", "1", std::nullopt), "zarn_cypher_list_slice((l), (1), (NULL), 1, 0)");
  EXPECT_EQ(cypher_substring_sql("s", "1", std::nullopt), "zarn_cypher_substring((s), (1))");
  EXPECT_EQ(cypher_substring_sql("s", "1", "2"), "zarn_cypher_substring((s), (1), (2))");
  // The statement clock is read from a temp table, so calls within one statement can share the
  // same instant. The realtime clock calls a function instead, and a time zone is added as one
  // more argument.
  EXPECT_EQ(cypher_temporal_current_sql("datetime", TemporalClock::Statement, std::nullopt),
            "zarn_cypher_temporal_current('datetime', (SELECT epoch_millis FROM temp.__zarn_stmt_clock LIMIT 1))");
  EXPECT_EQ(cypher_temporal_current_sql("time", TemporalClock::Realtime, "'+01:00'"),
            "zarn_cypher_temporal_current('time', zarn_cypher_realtime_millis(), ('+01:00'))");
  // Map keys become quoted text literals, each followed by its value expression in parentheses, so
  // the pairs keep the order in which they were given.
  EXPECT_EQ(cypher_temporal_from_map_sql("date", {{"year", "y"}, {"month", "m"}}),
            "zarn_cypher_temporal_from_map('date', 'year', (y), 'month', (m))");
  EXPECT_EQ(cypher_temporal_truncate_sql("date", "'month'", "d", {{"day", "2"}}),
            "zarn_cypher_temporal_truncate('date', ('month'), (d), 'day', (2))");
}

TEST_F(FunctionCalls, EvaluateAsCypher) {
  // Temporal results are compared through their display text. A map without a day falls on the
  // first of the month, so year 2024 and month 2 give 2024-02-01. From 1 to 31 January there are
  // 30 days.
  expect_cases({
      {cypher_list_slice_sql("tagged(3, '[1,2,3]')", "1", std::nullopt), "X'035B322C335D'"},
      {trim_sql("'  a '"), "'a'"},
      {lower_sql("NULL"), "NULL"},
      {lower_sql("'AbC'"), "'abc'"},
      {cypher_to_string_sql("X'01'"), "'true'"},
      {value_to_display_text_sql(cypher_temporal_from_string_sql("date", "'2020-01-31'")), "'2020-01-31'"},
      {value_to_display_text_sql(cypher_temporal_from_map_sql("date", {{"year", "2024"}, {"month", "2"}})),
       "'2024-02-01'"},
      {value_to_display_text_sql(cypher_duration_between_sql(
           "inDays", cypher_temporal_from_string_sql("date", "'2020-01-01'"),
           cypher_temporal_from_string_sql("date", "'2020-01-31'"))),
       "'P30D'"},
      {value_to_display_text_sql(cypher_datetime_fromepochmillis_sql("0")), "'1970-01-01T00:00Z'"},
  });
}

// rand() stays below 1 even for the largest value random() can return, where
// (random() + 2^63) / 2^64 rounds up to exactly 1.0.
TEST_F(FunctionCalls, RandIsBelowOne) {
  // The generated text is tested with random() swapped for fixed integers, which makes the edge
  // values repeatable: the largest, the smallest, -1 and 0. Both the smallest and 0 must give
  // exactly 0.0. The last case keeps the real random() and checks the range over 1000 rows.
  const std::string rand = cypher_rand_sql();
  expect_cases({
      {replace_all(rand, "random()", "9223372036854775807") + " < 1.0", "1"},
      {replace_all(rand, "random()", "(-1)") + " < 1.0", "1"},
      {replace_all(rand, "random()", "(-9223372036854775807 - 1)"), "0.0"},
      {replace_all(rand, "random()", "0"), "0.0"},
      {"typeof(" + rand + ")", "'real'"},
      {"(SELECT min(r) >= 0.0 AND max(r) < 1.0 FROM (SELECT " + rand +
           " AS r FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000) "
           "SELECT i FROM c)))",
       "1"},
  });
  // Confirms the rounding that the expression has to avoid. As a double, 2^63 - 1 becomes 2^63, so
  // the sum is 2^64 and the quotient exactly 1.0.
  EXPECT_EQ(eval("(9223372036854775807 + 9223372036854775808.0) / 18446744073709551616.0"), "1.0");
}

}  // namespace
}  // namespace zarn::sql
