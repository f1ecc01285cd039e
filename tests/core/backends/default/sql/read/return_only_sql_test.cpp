// Items of a RETURN without MATCH: the SQL text of the forms callers rely on,
// and the values SQLite computes from it.

#include "core/backends/default/sql/read/return_only_sql.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/scalar_sql_test_support.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql::read {
namespace {

using engine::ir::IRExpr;
using sql::testing::lowered_ir;
using types::testing::SqlFunctionTest;

// Checks expressions of a RETURN without graph data in three ways: by computed value, by SQL text
// and by the message of a refusal. value_of lowers Cypher, writes it as one SQL item and has
// SQLite evaluate that item through the base fixture. The text tests compare strings without
// running them, and the refusal tests need no database at all.
class ReturnOnlySql : public SqlFunctionTest {
 protected:
  // The item's value as JSON text (lists, maps, booleans) or as its SQL literal.
  std::string value_of(std::string_view cypher) {
    const std::string item = return_only_expr_sql(lowered_ir(cypher));
    // The subquery names the item v, so its text is written once although the CASE reads it three
    // times. Lists, maps and booleans arrive as blobs and become JSON text, which is why true is
    // expected as the quoted 'true' and the integer 3 stays bare.
    return query(fmt::format("SELECT CASE WHEN typeof(v) = 'blob' THEN zarn_value_to_json_text(v) ELSE v END "
                             "FROM (SELECT {} AS v)",
                             item));
  }
};

std::string refusal_of(std::string_view cypher) {
  try {
    return_only_expr_sql(lowered_ir(cypher));
    return "no failure";
  } catch (const EngineError& e) {
    return e.message();
  }
}

TEST_F(ReturnOnlySql, ComputesItemValues) {
  // Null counts as unknown: one false settles all() as false, but in single() the null could be a
  // second match beside true, so the answer is NULL.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"1 + 2", "3"},
      {"'a' + 1", "'a1'"},
      {"range(5, 1, -2)", "'[5,3,1]'"},
      {"all(x IN [false, null] WHERE x)", "'false'"},
      {"single(x IN [true, null] WHERE x)", "NULL"},
      {"coalesce(null, 2)", "2"},
      {"1 < 2", "'true'"},
      {"null = 1", "NULL"},
      {"null IS NULL", "'true'"},
      {"[1, 'a', [true], {k: 2.0}]", "'[1,\"a\",[true],{\"k\":2.0}]'"},
      {"[1.5, 2.0]", "'[1.5,2.0]'"},
      {"size([1, 2, 3])", "3"},
  };
  for (const auto& [cypher, expected] : cases) EXPECT_EQ(value_of(cypher), expected) << cypher;
}

TEST_F(ReturnOnlySql, ListComprehensions) {
  // An empty source gives an empty list, while a null or a string source gives NULL. A WHERE
  // result of 1 is not true, so [1, null] filtered by x keeps nothing.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"[x IN [1, 2, 3] | x * 10]", "'[10,20,30]'"},
      {"[x IN [1, 2, 3, 4] WHERE x % 2 = 0]", "'[2,4]'"},
      {"[x IN [1, 2, 3] WHERE x > 5 | x]", "'[]'"},
      {"[x IN [] | x]", "'[]'"},
      {"[x IN null | x]", "NULL"},
      {"[x IN 'abc' | x]", "NULL"},
      {"[x IN [true, null, 'a'] | x]", "'[true,null,\"a\"]'"},
      {"[x IN [1, null] WHERE x]", "'[]'"},
      // The inner x shadows the outer one; y reads the outer element.
      {"[x IN [[1, 2], [3]] | [x IN x | x + 1]]", "'[[2,3],[4]]'"},
      {"[y IN [1, 2] | [x IN [10] | x + y]]", "'[[11],[12]]'"},
  };
  for (const auto& [cypher, expected] : cases) EXPECT_EQ(value_of(cypher), expected) << cypher;
}

TEST_F(ReturnOnlySql, TextForms) {
  EXPECT_EQ(return_only_expr_sql(lowered_ir("[true, false]")),
            "CAST((X'03' || CAST((json_array(json('true'), json('false'))) AS BLOB)) AS BLOB)");
  // A literal passed directly must yield the same text as the lowered list above.
  EXPECT_EQ(return_only_literal_sql(ql::PrimV(std::vector<bool>{true, false})),
            "CAST((X'03' || CAST((json_array(json('true'), json('false'))) AS BLOB)) AS BLOB)");
  EXPECT_EQ(return_only_literal_sql(ql::PrimV(true)), "X'01'");
  EXPECT_EQ(return_only_literal_sql(ql::PrimV(ql::NullV{})), "NULL");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(return_only_expr_sql(lowered_ir("coalesce(null, 1)")).rfind("COALESCE(", 0), 0u);
  // Each nesting level needs its own alias, or the inner comprehension would hide the outer
  // element.
  const std::string nested = return_only_expr_sql(lowered_ir("[x IN [[1]] | [y IN x | y]]"));
  EXPECT_NE(nested.find(") AS __lc0\n"), std::string::npos) << nested;
  EXPECT_NE(nested.find(") AS __lc1\n"), std::string::npos) << nested;
  EXPECT_EQ(return_only_const_json_sql(lowered_ir("[1, {a: 'x'}]")), "json_array(1, json_object('a', 'x'))");
}

TEST(ReturnOnlySqlRefusals, GraphValuesAndUnboundVariables) {
  EXPECT_EQ(refusal_of("a + 1"), "a RETURN without MATCH cannot compute a");
  EXPECT_EQ(refusal_of("id(n)"), "a RETURN without MATCH cannot compute id(n)");
  EXPECT_EQ(refusal_of("[x IN [1] | n]").rfind("a RETURN without MATCH cannot compute ", 0), 0u);
  try {
    // rand() has no constant JSON form, so the list is refused because of its element.
    return_only_const_json_sql(lowered_ir("[rand()]"));
    ADD_FAILURE() << "no failure";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message().rfind("a RETURN without MATCH cannot compute the element ", 0), 0u) << e.message();
  }
}

}  // namespace
}  // namespace zarn::sql::read
