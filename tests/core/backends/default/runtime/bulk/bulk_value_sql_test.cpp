// The value SQL of the bulk scripts, run on a connection with the registered
// functions: typed equality (1 finds 1.0, never '1'), blobs equal after
// canonicalisation, row values in their stored form.
#include <gtest/gtest.h>

#include <string>

#include "core/backends/default/runtime/bulk/bulk_value_sql.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::runtime::bulk::value_sql_test {

class BulkValueSqlTest : public types::testing::SqlFunctionTest {};

TEST_F(BulkValueSqlTest, JoinedValuesCompareWithinOneFamily) {
  exec("CREATE TABLE p(value); INSERT INTO p VALUES (1);");
  // The table holds the canonical form of the list while the cases look for it in its plain tagged
  // form, so a match needs the generated SQL to canonicalise the searched value.
  const std::string canonical_list = "zarn_cypher_canonical_property_value(tagged(48, '[1,2]'))";
  exec(("CREATE TABLE l(value); INSERT INTO l VALUES (" + canonical_list + ");").c_str());
  struct Case {
    std::string table;
    std::string value;
    const char* expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"p", "1.0", "1"},
           {"p", "'1'", "0"},
           {"p", "2", "0"},
           {"l", "tagged(48, '[1,2]')", "1"},
           {"l", "tagged(48, '[1,3]')", "0"},
           {"l", "'[1,2]'", "0"},
       }) {
    EXPECT_EQ(query("SELECT " + joined_value_eq_sql(c.value, "x") + " FROM " + c.table + " AS x"), c.expected)
        << c.table << " " << c.value;
  }
}

TEST_F(BulkValueSqlTest, RowValuesReadTheSourceRow) {
  exec("CREATE TABLE src(a, t); INSERT INTO src VALUES (2, 'x');");
  // The generated SQL reads its columns through the alias b, so each query must name the source
  // table b. The parts are joined in order, t then a dash then a, and the number 2 becomes text:
  // x-2.
  const BulkValue concat = BulkConcat{{BulkColumn{"t"}, types::StoredCell(types::CellText{"-"}), BulkColumn{"a"}}};
  EXPECT_EQ(query("SELECT " + bulk_value_sql(concat) + " FROM src AS b"), "'x-2'");
  EXPECT_EQ(query("SELECT " + bulk_value_sql(BulkValue{BulkColumn{"a"}}) + " FROM src AS b"), "2");
  EXPECT_EQ(query("SELECT " + value_class_sql("b.a") + " FROM src AS b"), "'number'");
  EXPECT_EQ(query("SELECT " + value_class_sql("b.t") + " FROM src AS b"), "'text'");
  // A map is not storable: the ordinary writer's TypeError.
  EXPECT_NE(eval(canonical_value_sql("tagged(48, '{\"a\":1}')")).find("error"), std::string::npos);
}

TEST_F(BulkValueSqlTest, NodePropertyReadsOneKey) {
  exec("CREATE TABLE node_property(node_id, key_id, value); INSERT INTO node_property VALUES (5, 2, 'v'), (5, 3, 'w');");
  EXPECT_EQ(eval(node_prop_sql("5", 3)), "'w'");
  // A key the node does not have reads as NULL. Without a key id the SQL is the bare word NULL,
  // with no lookup at all, which is why the text itself is compared.
  EXPECT_EQ(eval(node_prop_sql("5", 4)), "NULL");
  EXPECT_EQ(node_prop_sql("5", std::nullopt), "NULL");
}

}  // namespace zarn::runtime::bulk::value_sql_test
