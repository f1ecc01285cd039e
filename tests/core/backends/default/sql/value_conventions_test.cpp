// Cypher values in generated SQL: tagged blobs, references, stored booleans
// and constant list elements, as text and as SQLite evaluates them.

#include <gtest/gtest.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/bool_list_elements.h"
#include "core/backends/default/sql/const_json_element.h"
#include "core/backends/default/sql/tagged_values.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql {
namespace {

using types::testing::SqlFunctionTest;
using ValueConventions = SqlFunctionTest;

TEST_F(ValueConventions, TaggedBlobsAndReferences) {
  // The inner CAST turns an integer id into its decimal digits before they become bytes. The outer
  // CAST is needed because SQLite's || yields text, even when both operands are blobs.
  EXPECT_EQ(runtime_node_ref_sql("b.n__id"), "CAST((X'80' || CAST((CAST((b.n__id) AS TEXT)) AS BLOB)) AS BLOB)");
  EXPECT_EQ(runtime_edge_ref_sql("e0.id"), "CAST((X'81' || CAST((CAST((e0.id) AS TEXT)) AS BLOB)) AS BLOB)");
  EXPECT_EQ(tagged_blob_sql(0x35, "x"), "CAST((X'35' || CAST((x) AS BLOB)) AS BLOB)");
  EXPECT_EQ(tag_byte_literal(), "X'83'");
  EXPECT_EQ(tag_byte_literal(0x03), "X'03'");
  // Evaluated, the reference to path 12 is the tag byte 82 followed by the digits 31 32. NULL
  // passes through both || and CAST, so a missing value stays NULL instead of becoming a bare tag.
  expect_cases({
      {json_value_blob_sql("NULL"), "NULL"},
      {json_value_blob_sql("'[1,2]'"), "X'035B312C325D'"},
      {runtime_path_ref_sql("12"), "X'823132'"},
      {runtime_node_ref_sql("NULL"), "NULL"},
  });
}

TEST_F(ValueConventions, StoredBooleansAndSqlTruth) {
  // Decoding is strict: the integer 1 and the blob X'02' both give NULL. Encoding follows SQL
  // truth, so 5 becomes X'01', and NULL stays NULL in both directions.
  expect_cases({
      {bool_blob_to_int_sql("X'01'"), "1"},
      {bool_blob_to_int_sql("X'00'"), "0"},
      {bool_blob_to_int_sql("1"), "NULL"},
      {bool_blob_to_int_sql("X'02'"), "NULL"},
      {bool_blob_to_int_sql("NULL"), "NULL"},
      {bool_blob_sql("NULL"), "NULL"},
      {bool_blob_sql("0"), "X'00'"},
      {bool_blob_sql("5"), "X'01'"},
      {bool_blob_sql("1 = 1"), "X'01'"},
  });
}

TEST_F(ValueConventions, BooleanListElementsPerConsumer) {
  const std::vector<bool> items = {true, false};
  using Texts = std::vector<std::string>;
  // SQLite has no boolean type, so a plain true inside json_array would come out as 1;
  // json('true') keeps it a JSON boolean.
  EXPECT_EQ(bool_list_elements_sql(items, BoolElementForm::JsonArrayItem), (Texts{"json('true')", "json('false')"}));
  EXPECT_EQ(bool_list_elements_sql(items, BoolElementForm::StoredValue), (Texts{"X'01'", "X'00'"}));
  EXPECT_EQ(bool_list_elements_sql(items, BoolElementForm::BareText), (Texts{"true", "false"}));
  const auto cells = bool_list_stored_cells(items);
  ASSERT_TRUE(cells);
  // The zero byte is built with an explicit length, because the literal "\0" read as a C string
  // would give an empty blob.
  EXPECT_EQ(*cells, (std::vector<types::StoredCell>{types::CellBlob{"\x01"}, types::CellBlob{std::string(1, '\0')}}));
}

// Constants inside json_array: JSON booleans, and floats that keep their
// fraction ([1.0] is not [1]).
TEST_F(ValueConventions, ConstantJsonElements) {
  using V = ql::PrimV;
  EXPECT_EQ(const_json_element_sql(V(std::vector<double>{1.0, 2.5})), "json_array(1.0, 2.5)");
  EXPECT_EQ(const_json_element_sql(V(std::vector<bool>{})), "json_array()");
  EXPECT_EQ(const_json_element_sql(V(std::string("it's"))), "'it''s'");
  // The outer json_array shows which JSON type the element has when evaluated, so a list gains a
  // second pair of brackets: {1.0} gives [[1.0]]. Expected texts are SQL literals, hence the
  // doubled quote in a''b.
  const auto json_of = [](const V& v) { return "json_array(" + const_json_element_sql(v) + ")"; };
  expect_cases({
      {json_of(V(std::vector<double>{1.0})), "'[[1.0]]'"},
      {json_of(V(2.0)), "'[2.0]'"},
      {json_of(V(true)), "'[true]'"},
      {json_of(V(ql::NullV{})), "'[null]'"},
      {json_of(V(std::int64_t{-3})), "'[-3]'"},
      {json_of(V(std::vector<bool>{true, false})), "'[[true,false]]'"},
      {json_of(V(std::vector<std::int64_t>{1, 2})), "'[[1,2]]'"},
      {json_of(V(std::vector<std::string>{"a'b"})), "'[[\"a''b\"]]'"},
  });
}

}  // namespace
}  // namespace zarn::sql
