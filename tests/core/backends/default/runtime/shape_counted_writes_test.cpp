// Row-by-row writes keep the graph-shape counters as the staged writer
// does: nodes per label, relationships per label pair, property values per
// label, storage class and blob tag; node MERGE by one property.
#include "core/backends/default/runtime/shape_counted_writes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "base/sqlite_handle.h"
#include "core/database.h"

namespace zarn::runtime::shape_counted_writes_test {

// Rows of a query as "a|b,c|d".
std::string dump(sqlite3* db, const std::string& sql) {
  // Columns are joined by | and rows by commas, so one string comparison covers both the values
  // and the number of rows. No rows give "".
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  std::string out;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (!out.empty()) out += ",";
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      out += (i > 0 ? "|" : "") + std::string(sqlite::column_text(stmt.get(), i));
    }
  }
  return out;
}

class ShapeCountedWritesTest : public ::testing::Test {
 protected:
  // Only the dictionaries are filled, under fixed ids that the tests can pass directly. No node
  // exists yet, so the first node created in a test gets id 1.
  void SetUp() override {
    sqlite::exec_batch(db(), "INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'B'), (3, 'C'), (5, 'E');"
                             "INSERT INTO key_dict(id, name) VALUES (7, 'k'), (8, 'j');"
                             "INSERT INTO edge_type(id, type) VALUES (4, 'T');");
  }
  sqlite3* db() { return database_.connection(); }
  // Label id 0 is the row for nodes without a label.
  std::string node_scope() { return dump(db(), "SELECT label_id, owner_count FROM graph_shape_node_scope ORDER BY 1"); }
  std::string node_properties() {
    return dump(db(), "SELECT label_id, key_id, storage_class, tag, present_count FROM graph_shape_node_property "
                      "ORDER BY 1, 2, 3, 4");
  }

  Database database_ = Database::open_in_memory();
};

TEST_F(ShapeCountedWritesTest, NodesCountOncePerDistinctLabel) {
  insert_node_with_shape(db(), {});
  // The repeated 3 must count once, and the order must not matter: the labels are stored as the
  // group {1,3}.
  insert_node_with_shape(db(), {3, 1, 3});
  insert_node_with_shape(db(), {1});
  // Label 1 belongs to the second and third node, label 3 only to the second, and the node without
  // labels is counted under 0.
  EXPECT_EQ(node_scope(), "0|1,1|2,3|1");
  EXPECT_EQ(dump(db(), "SELECT count(*) FROM label_group"), "3");  // {}, {1,3}, {1}
}

TEST_F(ShapeCountedWritesTest, RelationshipsCountPerEndpointLabelPair) {
  const std::int64_t from = insert_node_with_shape(db(), {1, 2});
  const std::int64_t to = insert_node_with_shape(db(), {5});
  const std::int64_t bare = insert_node_with_shape(db(), {});
  // One relationship counts once for each pair of a source label and a target label. {1, 2} to {5}
  // gives the pairs 1 to 5 and 2 to 5.
  insert_edge_with_shape(db(), from, to, 4);
  // A loop on a node without labels counts once, under the pair 0 and 0.
  insert_edge_with_shape(db(), bare, bare, 4);
  EXPECT_EQ(dump(db(), "SELECT type_id, source_label_id, target_label_id, owner_count FROM graph_shape_edge_scope "
                       "ORDER BY 1, 2, 3"),
            "4|0|0|1,4|1|5|1,4|2|5|1");
}

TEST_F(ShapeCountedWritesTest, PropertyCountsFollowTheStoredValue) {
  // Two labels make each value count in two rows, so a change applied to only one label would
  // show.
  const std::int64_t node = insert_node_with_shape(db(), {1, 2});
  struct Step {
    types::StoredCell value;
    const char* counts;
  };
  // The steps overwrite the same property in turn, so each write has to take the old value out of
  // the counters before adding the new one. If integer weren't taken out, the second step would
  // show integer and text rows side by side. A blob has its byte in hex as the tag, while numbers
  // and text leave the tag empty.
  const Step steps[] = {
      {std::int64_t{3}, "1|7|integer||1,2|7|integer||1"},
      {types::CellText{"x"}, "1|7|text||1,2|7|text||1"},
      {types::CellText{"y"}, "1|7|text||1,2|7|text||1"},  // same class: net unchanged
      {types::CellBlob{std::string(1, '\x01')}, "1|7|blob|01|1,2|7|blob|01|1"},
      {types::CellBlob{std::string(1, '\x00')}, "1|7|blob|00|1,2|7|blob|00|1"},
      {std::monostate{}, ""},  // removed: the rows reach 0 and go
  };
  for (const Step& step : steps) {
    write_node_properties(db(), node, {PropertyWrite{step.value, 7}});
    EXPECT_EQ(node_properties(), step.counts);
  }
  // Writing null deletes the stored row and doesn't keep a null value.
  EXPECT_EQ(dump(db(), "SELECT count(*) FROM node_property"), "0");
}

TEST_F(ShapeCountedWritesTest, MergeFindsOrCreatesThenWrites) {
  NodeMergeSpec spec;
  spec.label_id = 1;
  spec.key_id = 7;
  spec.value = types::CellText{"a"};
  // The label to search by and the labels for a new node are separate fields, so both are set.
  spec.create_labels = {1};
  spec.writes = {PropertyWrite{std::int64_t{1}, 8}};
  // The database has no nodes, so the merge creates node 1 and returns its id.
  EXPECT_EQ(merge_node_by_property(db(), NodeLookup(spec)), std::vector<std::int64_t>{1});  // creates
  spec.writes = {PropertyWrite{std::int64_t{2}, 8}};
  EXPECT_EQ(merge_node_by_property(db(), NodeLookup(spec)), std::vector<std::int64_t>{1});  // finds it, rewrites j
  // The value a under key 7 comes from the merge property itself, as writes names only key 8. The
  // second merge replaced 1 by 2 under that key and added no row.
  EXPECT_EQ(dump(db(), "SELECT node_id, key_id, value FROM node_property ORDER BY 1, 2"), "1|7|a,1|8|2");
  EXPECT_EQ(node_properties(), "1|7|text||1,1|8|integer||1");

  spec.value = std::monostate{};  // no match is possible: a new node without the merge property
  spec.writes = {};
  // Null equals nothing, so even a repeated merge with it would create another node.
  merge_node_by_property(db(), NodeLookup(spec));
  EXPECT_EQ(node_scope(), "1|2");
  // The two rows of node 1 are still the only ones, so the new node got no property.
  EXPECT_EQ(dump(db(), "SELECT count(*) FROM node_property"), "2");
}

TEST_F(ShapeCountedWritesTest, CreateManyNodesWritesBothLists) {
  // The two property lists must both reach each of the three nodes.
  create_nodes_with_properties(db(), NodeCreateSpec{{2}, {PropertyWrite{std::int64_t{1}, 7}},
                                                    {PropertyWrite{types::CellText{"x"}, 8}}},
                               3);
  EXPECT_EQ(node_scope(), "2|3");
  // Each counter goes up by the number of nodes, not by one per call.
  EXPECT_EQ(node_properties(), "2|7|integer||3,2|8|text||3");
}

}  // namespace zarn::runtime::shape_counted_writes_test
