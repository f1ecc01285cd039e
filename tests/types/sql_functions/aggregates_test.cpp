// min, max, collect and the percentiles, over small tables.

#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::types::testing {
namespace {

class AggregatesTest : public SqlFunctionTest {
 protected:
  // The aggregate over the rows of a VALUES list: x is the first column,
  // column2 the second where there is one.
  std::string over(const std::string& aggregate, const std::string& values) {
    // SQLite names the columns of a VALUES list column1, column2 and so on. The star passes them
    // along beside x, so an aggregate may name column2 when the rows have one.
    return query("SELECT " + aggregate + " FROM (SELECT column1 AS x, * FROM (VALUES " + values + "))");
  }
};

// Results are compared as SQL literals, so a test can tell 1 from 1.0 and a text from a blob. The
// second column is only filler here.
TEST_F(AggregatesTest, MinAndMaxOrderBySortKeyAndKeepTheValue) {
  EXPECT_EQ(over("zarn_cypher_min(x)", "(3, 0), (1, 0), (2, 0)"), "1");
  EXPECT_EQ(over("zarn_cypher_max(x)", "('b', 0), ('a', 0)"), "'b'");
  // Equal sort keys: the first value received stays (1 is not replaced by 1.0).
  EXPECT_EQ(over("zarn_cypher_min(x)", "(1, 0), (1.0, 0)"), "1");
  // The tie rule holds for max too: 1.0 came first and stays.
  EXPECT_EQ(over("zarn_cypher_max(x)", "(1.0, 0), (1, 0)"), "1.0");
  EXPECT_EQ(over("zarn_cypher_min(x)", "(NULL, 0), (NULL, 0)"), "NULL");
  // Strings sort before numbers in Cypher's order of classes.
  EXPECT_EQ(over("zarn_cypher_min(x)", "(1, 0), ('a', 0)"), "'a'");
  // One-byte blobs are stored booleans, and true ranks above false.
  EXPECT_EQ(over("zarn_cypher_max(x)", "(X'01', 0), (X'00', 0)"), "X'01'");
  // The integer is 2^53 + 1, which no double can hold. Compared as doubles the two would tie and
  // the first, 9007199254740992.0, would stay.
  EXPECT_EQ(over("zarn_cypher_max(x)", "(9007199254740992.0, 0), (9007199254740993, 0)"), "9007199254740993");
  // An aggregate without GROUP BY still returns one row when its input has none.
  EXPECT_EQ(query("SELECT zarn_cypher_min(x) FROM (SELECT 1 AS x WHERE 0)"), "NULL");
  EXPECT_EQ(over("zarn_cypher_min(x)", "(X'', 0)"), "X''");
}

TEST_F(AggregatesTest, Collect) {
  EXPECT_EQ(over("zarn_value_to_json_text(zarn_cypher_collect(x))", "(1, 0), (NULL, 0), ('x', 0)"),
            "'[1,\"x\"]'");
  // With nothing but nulls the result is an empty list, not NULL as for min and max. The same
  // holds for no rows at all.
  EXPECT_EQ(over("zarn_cypher_collect(x)", "(NULL, 0)"), "X'035B5D'");
  EXPECT_EQ(query("SELECT zarn_cypher_collect(x) FROM (SELECT 1 AS x WHERE 0)"), "X'035B5D'");
  // Stored values enter the list by meaning: the blob as true, 2.0 with its fraction, the tagged
  // list as a nested list and not as a string.
  EXPECT_EQ(over("zarn_value_to_json_text(zarn_cypher_collect(x))", "(X'01', 0), (2.0, 0), (tagged(3, '[1]'), 0)"),
            "'[true,2.0,[1]]'");
  // An infinity is a value of the list: a number beyond the double range;
  // NaN its marked object.
  EXPECT_EQ(over("zarn_value_to_json_text(zarn_cypher_collect(x))", "(9e999, 0), (X'83', 0)"),
            "'[9e999,{\"__zarn$type\":\"nan\"}]'");
  // DISTINCT: equal values (1 and 1.0, [1] and [1.0]) once, the first kept.
  EXPECT_EQ(over("zarn_value_to_json_text(zarn_cypher_collect_distinct(x))",
                 "(tagged(3, '[1.0]'), 0), (1, 0), (NULL, 0), (tagged(3, '[1]'), 0), (1.0, 0), ('1', 0)"),
            "'[[1.0],1,\"1\"]'");
  EXPECT_EQ(over("zarn_cypher_collect_distinct(x)", "(NULL, 0)"), "X'035B5D'");
}

TEST_F(AggregatesTest, Percentiles) {
  const std::string one_to_four = "(1, 0.5), (2, 0.5), (3, 0.5), (4, 0.5)";
  // Interpolates between neighbours: position 0.5 * (4 - 1) = 1.5 lies halfway between 2 and 3.
  EXPECT_EQ(over("zarn_cypher_percentile_cont(x, column2)", one_to_four), "2.5");
  // percentileDisc returns the chosen element itself: an integer stays one.
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, column2)", one_to_four), "2");
  // The rows are sorted first. The rank is 0.5 * 3 = 1.5 rounded up to 2, so the second of 1, 2, 3
  // is chosen.
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, 0.5)", "(3), (1), (2)"), "2");
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, 0)", "(3), (1), (2)"), "1");
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, 1)", "(3), (1), (2)"), "3");
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, 0.5)", "(3), (1.5), (2.5)"), "2.5");
  // Rank 0.6 * 3 = 1.8 rounds up to 2, and the integer 2 keeps its type among reals.
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, 0.6)", "(3), (1.5), (2)"), "2");
  // Position 0.25 * 2 = 0.5 lies halfway between 10 and 20.
  EXPECT_EQ(over("zarn_cypher_percentile_cont(x, 0.25)", "(30), (10), (20)"), "15.0");
  EXPECT_EQ(over("zarn_cypher_percentile_cont(x, 0.9)", "(7)"), "7.0");
  EXPECT_EQ(over("zarn_cypher_percentile_cont(x, 0.5)", "(4), (NULL), (1), (3), (2)"), "2.5");
  EXPECT_EQ(over("zarn_cypher_percentile_cont(x, NULL)", "(1), (2)"), "NULL");
  // A row whose percentile is NULL is dropped before its value is checked, so the text raises no
  // type error and only 2 counts.
  EXPECT_EQ(over("zarn_cypher_percentile_cont(x, column2)", "(1, NULL), (2, 0.5), ('skipped', NULL)"), "2.0");
  EXPECT_EQ(query("SELECT zarn_cypher_percentile_cont(x, 0.5) FROM (SELECT 1 AS x WHERE 0)"), "NULL");
}

TEST_F(AggregatesTest, PercentileFailures) {
  EXPECT_EQ(over("zarn_cypher_percentile_cont(x, 1.5)", "(1)"),
            "error: ArgumentError: NumberOutOfRange: percentile must be between 0.0 and 1.0");
  // The percentile is an ordinary argument passed with each row, so a change from 0.5 to 0.6
  // inside a group has to be caught.
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, column2)", "(1, 0.5), (2, 0.6)"),
            "error: ArgumentError: percentile argument must be constant within an aggregation group");
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, 0.5)", "(1), ('a')"),
            "error: ArgumentError: TypeError: percentile value must be numeric");
  // SQLite reads 9e999 as infinity, which is numeric but still refused.
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, 0.5)", "(1), (9e999)"),
            "error: ArgumentError: TypeError: percentile value must be a finite number");
  EXPECT_EQ(over("zarn_cypher_percentile_disc(x, 'a')", "(1)"),
            "error: ArgumentError: TypeError: percentile value must be numeric");
}

TEST_F(AggregatesTest, GroupsKeepTheirOwnState) {
  exec("CREATE TABLE t(g, x); INSERT INTO t VALUES (1, 5), (2, 'b'), (1, 3), (2, 'a'), (1, NULL);");
  // Group 1 receives 5, 3 and NULL, giving 3/[5,3]; group 2 receives b and a. The lists keep
  // arrival order, and the inner ORDER BY fixes the order in which group_concat joins the groups.
  EXPECT_EQ(query("SELECT group_concat(m, ',') FROM (SELECT zarn_value_to_display_text(zarn_cypher_min(x)) "
                  "|| '/' || zarn_value_to_display_text(zarn_cypher_collect(x)) AS m FROM t GROUP BY g ORDER BY g)"),
            "'3/[5,3],a/[\"b\",\"a\"]'");
}

}  // namespace
}  // namespace zarn::types::testing
