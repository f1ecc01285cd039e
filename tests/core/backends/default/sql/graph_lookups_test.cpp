// Lookups on the graph tables, stored-value tests and dictionary ids, run
// against the real schema.

#include "core/backends/default/sql/graph_lookups.h"

#include <gtest/gtest.h>

#include "core/backends/default/schema.h"
#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/stored_value_tests.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql {
namespace {

using types::testing::SqlFunctionTest;

// Node 1 (:Person:Admin {name: 'Ann', age: 41, ok: true}), node 2 without
// labels or properties, relationship 1 (1)-[:KNOWS {since: 2001}]->(2).
class GraphLookups : public SqlFunctionTest {
 protected:
  // The tables must exist before the rows go in. Node 2 points to label group 1, which is not
  // inserted here, and the tests rely on that group reading as no labels.
  void SetUp() override {
    SqlFunctionTest::SetUp();
    schema::create_graph_schema(db_);
    exec("INSERT INTO key_dict(id, name) VALUES (1, 'name'), (2, 'age'), (3, 'since'), (4, 'ok');"
         "INSERT INTO label_type(id, type) VALUES (1, 'Person'), (2, 'Admin');"
         "INSERT INTO label_group(id, signature, labels_json) VALUES (2, '1,2', '[\"Admin\",\"Person\"]');"
         "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (2, 2, 1);"
         "INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 1);"
         "INSERT INTO node_property VALUES (1, 1, 'Ann'), (1, 2, 41), (1, 4, X'01');"
         "INSERT INTO edge_type(id, type) VALUES (1, 'KNOWS');"
         "INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1);"
         "INSERT INTO edge_property VALUES (1, 3, 2001);");
  }
};

TEST_F(GraphLookups, EntityLookupsById) {
  // An unknown node and a NULL id differ: labels of node 99 are an empty list, labels of NULL are
  // NULL. Keys come out sorted by name and not by id, so age (2) stands before name (1). A missing
  // key makes the id subquery NULL, and the property lookup then gives NULL too. The name with a
  // quote in it checks the escaping.
  expect_cases({
      {edge_type_name_sql("1"), "'KNOWS'"},
      {edge_type_name_sql("NULL"), "NULL"},
      {cypher_type_edge_id_sql("tagged(129, '1')"), "'KNOWS'"},
      {"zarn_value_to_json_text(" + node_keys_sql("1") + ")", "'[\"age\",\"name\",\"ok\"]'"},
      {"zarn_value_to_json_text(" + node_keys_sql("2") + ")", "'[]'"},
      {node_keys_sql("NULL"), "NULL"},
      {"zarn_value_to_json_text(" + edge_keys_sql("1") + ")", "'[\"since\"]'"},
      {"zarn_value_to_json_text(" + node_labels_sql("1") + ")", "'[\"Admin\",\"Person\"]'"},
      {"zarn_value_to_json_text(" + node_labels_sql("2") + ")", "'[]'"},
      {"zarn_value_to_json_text(" + node_labels_sql("99") + ")", "'[]'"},
      {node_labels_sql("NULL"), "NULL"},
      {node_labels_sql_v2("1"), "'[\"Admin\",\"Person\"]'"},
      {"zarn_value_to_json_text(" + labels_value_sql("2") + ")", "'[]'"},
      {node_has_label_by_name_sql("1", "Admin"), "1"},
      {node_has_label_by_name_sql("2", "Admin"), "0"},
      {node_has_label_by_name_sql("1", "Ad'min"), "0"},
      {node_property_value_sql("1", key_id_subquery_sql("age")), "41"},
      {node_property_value_sql("1", key_id_subquery_sql("missing")), "NULL"},
      {edge_property_value_sql("1", key_id_by_name_sql("'since'")), "2001"},
      {tag_entity_json_sql("'{\"identity\":1}'", "node"), "'{\"identity\":1,\"__zarn$type\":\"node\"}'"},
  });
  // The key is quoted inside the JSON path, and the object expression is put in parentheses.
  EXPECT_EQ(tag_entity_json_sql("o", "node"), "json_set((o), '$.\"__zarn$type\"', 'node')");
}

TEST_F(GraphLookups, StoredValueTestsGuardTheStorageClass) {
  // Counts the property rows that pass a test. The table holds one text, one number and one
  // boolean blob, so a count of 1 means that only the row of the right storage class got through.
  const auto count = [&](const std::string& test) {
    return query("SELECT count(*) FROM node_property np WHERE " + test);
  };
  EXPECT_EQ(count(numeric_value_cmp_sql("np", ">", "40")), "1");  // 'Ann' > 40 in SQLite, not here
  EXPECT_EQ(count(text_value_eq_sql("np", "'Ann'")), "1");
  EXPECT_EQ(count(text_value_in_sql("np", "('Ann', 'Bob')")), "1");
  EXPECT_EQ(count(bool_value_eq_sql("np", "X'01'")), "1");
  EXPECT_EQ(count(bool_value_eq_sql("np", "X'00'")), "0");
  // Only the first twelve characters are compared. A short text such as 'Ann' is covered whole,
  // but longer texts that share their first twelve characters pass as well, so this test alone
  // does not prove equality.
  EXPECT_EQ(count(text_prefix12_eq_sql("np", "'Ann'")), "1");
  EXPECT_EQ(text_prefix12_eq_sql("np", "?3"), "substr(np.value,1,12) = substr(?3,1,12)");
  // This form takes no alias and names node_property itself, so the query below reads the table
  // without one instead of using count.
  EXPECT_EQ(text_value_cmp_sql(">=", "'A'"), "typeof(node_property.value) = 'text' AND node_property.value >= 'A'");
  // SQLite sorts blobs after texts, so X'01' >= 'A' holds without the guard and the count would be
  // 2.
  EXPECT_EQ(query("SELECT count(*) FROM node_property WHERE " + text_value_cmp_sql(">=", "'A'")), "1");
}

// Knows one label and one relationship type. Every other name gives nullopt, which sends the
// callers down the path that looks the id up by name.
struct FixedIds : DictionaryIdLookup {
  std::optional<std::int64_t> label_type_id(std::string_view label) const override {
    if (label == "Person") return 1;
    return std::nullopt;
  }
  std::optional<std::int64_t> edge_type_id(std::string_view type) const override {
    if (type == "KNOWS") return 1;
    return std::nullopt;
  }
};

TEST_F(GraphLookups, DictionaryIdsCachedOrByName) {
  const FixedIds ids;
  // A known id is written straight into the SQL. An unknown one becomes a subquery on the
  // dictionary table, with quotes in the name doubled.
  EXPECT_EQ(label_type_id_sql(ids, "Person"), "1");
  EXPECT_EQ(label_type_id_sql(ids, "It's"), "(SELECT id FROM label_type WHERE type = 'It''s')");
  EXPECT_EQ(edge_type_id_sql(ids, "KNOWS"), "1");
  EXPECT_EQ(edge_type_id_sql(ids, "LIKES"), "(SELECT id FROM edge_type WHERE type = 'LIKES')");
  // Admin is missing from FixedIds but present in the table, so its subquery finds 2. Nobody is in
  // neither, and a scalar subquery without rows gives NULL rather than an error.
  expect_cases({
      {label_type_id_sql(ids, "Admin"), "2"},
      {label_type_id_sql(ids, "Nobody"), "NULL"},
      {key_id_subquery_sql("since"), "3"},
  });
}

}  // namespace
}  // namespace zarn::sql
