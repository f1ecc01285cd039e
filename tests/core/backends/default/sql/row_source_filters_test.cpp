// Pushed-down row-source field tests and the OPTIONAL MATCH WHERE columns.

#include "core/backends/default/sql/row_source_filters.h"

#include <gtest/gtest.h>

#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql {
namespace {

using types::testing::SqlFunctionTest;

// Checks the condition that compares a row field with a literal, and the column chosen for a
// variable of an OPTIONAL MATCH WHERE. The fixture stores sixteen values in a column without a
// declared type, so each keeps its storage class, and matches lists the rows that the condition
// selects. Column choices are compared as text only.
class BindFieldTest : public SqlFunctionTest {
 protected:
  void SetUp() override {
    SqlFunctionTest::SetUp();
    exec("CREATE TABLE src(i INTEGER PRIMARY KEY, f);"
         "INSERT INTO src(f) VALUES (X'01'), (X'00'), (2), (0), (0.0), ('TRUE'), ('1'), ('false'), ('0'), "
         "('x'), (NULL), (1.5), ('1.5'), (7), ('7'), ('it''s')");
  }
  // The row numbers the test matches, e.g. "1,3".
  std::string matches(const ql::PrimV& literal) {
    // An empty result means that the literal has no pushed-down form, which is different from a
    // condition that matches no row.
    const auto test = bind_field_literal_test_sql("f", literal);
    if (!test) return "not pushed";
    return query("SELECT group_concat(i) FROM (SELECT i FROM src WHERE " + *test + " ORDER BY i)");
  }
};

TEST_F(BindFieldTest, MatchesLiteralsAcrossStorageClasses) {
  using V = ql::PrimV;
  // Any nonzero number counts as true, but only the texts 'true' and '1' do, in any case. So the
  // number 7 in row 14 matches and the text '7' in row 15 does not.
  EXPECT_EQ(matches(V(true)), "'1,3,6,7,12,14'");
  EXPECT_EQ(matches(V(false)), "'2,4,5,8,9'");
  // The cast to NUMERIC lets a number match its text form too: rows 14 and 15 hold 7 and '7'.
  EXPECT_EQ(matches(V(std::int64_t{7})), "'14,15'");
  EXPECT_EQ(matches(V(1.5)), "'12,13'");
  EXPECT_EQ(matches(V(std::string("it's"))), "'16'");
  EXPECT_EQ(matches(V(ql::NullV{})), "not pushed");
  EXPECT_EQ(matches(V(std::vector<std::int64_t>{1})), "not pushed");
  EXPECT_EQ(bind_field_literal_test_sql(std::nullopt, V(true)), std::nullopt);
  EXPECT_EQ(*bind_field_literal_test_sql("s.\"f\"", V(std::int64_t{-2})), "CAST(s.\"f\" AS NUMERIC) = -2");
  EXPECT_EQ(*bind_field_literal_test_sql("f", V(true)),
            "(\n"
            "  (typeof(f) = 'blob' AND (\n"
            "        lower(zarn_value_to_json_text(f)) IN ('true','1')\n"
            "  ))\n"
            "  OR (typeof(f) IN ('integer','real') AND CAST(f AS NUMERIC) <> 0)\n"
            "  OR (typeof(f) = 'text' AND lower(f) IN ('true','1'))\n"
            ")");
}

TEST(OptionalWhereColumn, FirstRuleThatApplies) {
  // a has a column of its own, while m is found only through its m__id entry. n and r, missing
  // from the map, get the __id suffix as graph variables; x keeps its plain name.
  const std::map<std::string, std::string, std::less<>> columns = {{"a", "b.\"col_a\""}, {"m__id", "b.\"m_id\""}};
  const std::vector<std::string> nodes = {"n"};
  const std::vector<std::string> edges = {"r"};
  EXPECT_EQ(optional_where_var_column_sql("a", columns, nodes, edges), "b.\"col_a\"");
  EXPECT_EQ(optional_where_var_column_sql("a__id", columns, nodes, edges), "b.\"a__id\"");
  EXPECT_EQ(optional_where_var_column_sql("m", columns, nodes, edges), "b.\"m_id\"");
  EXPECT_EQ(optional_where_var_column_sql("n", columns, nodes, edges), "b.\"n__id\"");
  EXPECT_EQ(optional_where_var_column_sql("r", columns, nodes, edges), "b.\"r__id\"");
  EXPECT_EQ(optional_where_var_column_sql("x", columns, nodes, edges), "b.\"x\"");
  // A name that is already quoted is used as it stands, not quoted a second time.
  EXPECT_EQ(optional_where_var_column_sql("\"q\"\"x\"", columns, nodes, edges), "b.\"q\"\"x\"");
}

}  // namespace
}  // namespace zarn::sql
