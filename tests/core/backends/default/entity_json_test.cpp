// Whole nodes and relationships as JSON.

#include "core/backends/default/entity_json.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/database.h"

namespace zarn::backend {
namespace {

// Each test gets its own seeded database and its own empty cache, since gtest builds a new fixture
// object per test. The cache counts in a test therefore come only from that test's calls.
class EntityJsonTest : public ::testing::Test {
 protected:
  // Ids are written out so the expected strings can hold fixed numbers. B has the lower label id
  // and the lower ordinal, so output in the order A, B cannot come from insertion or member order.
  void SetUp() override {
    // Node 7 carries labels B and A (group 2); relationship 3 goes 7 -> 8.
    exec("INSERT INTO label_type(id, type) VALUES (1, 'B'), (2, 'A');"
         "INSERT INTO label_group(id, signature, labels_json) VALUES (2, '1,2', '[\"A\",\"B\"]');"
         "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (2, 2, 1);"
         "INSERT INTO node(id, label_group_id) VALUES (7, 2), (8, 1);"
         "INSERT INTO edge_type(id, type) VALUES (1, 'KNOWS');"
         "INSERT INTO edge(id, from_node, to_node, type_id) VALUES (3, 7, 8, 1);"
         "INSERT INTO key_dict(id, name) VALUES (1, 'since'), (2, 'note');"
         "INSERT INTO edge_property(edge_id, key_id, value) VALUES (3, 1, 2020), (3, 2, 'a\"b');");
  }
  void exec(const char* sql) { sqlite::exec_batch(db_.connection(), sql); }

  Database db_ = Database::open_in_memory();
  EntityJsonCache cache_;
};

// The flag selects the form with the type marker. The two forms are cached in separate maps, so
// one call of each leaves one entry in both.
TEST_F(EntityJsonTest, NodeWithSortedLabelsAndNoProperties) {
  EXPECT_EQ(node_value_json(cache_, db_.connection(), 7, false),
            R"({"elementId":"7","identity":7,"labels":["A","B"],"properties":{}})");
  EXPECT_EQ(node_value_json(cache_, db_.connection(), 7, true),
            R"({"__zarn$type":"node","elementId":"7","identity":7,"labels":["A","B"],"properties":{}})");
  EXPECT_EQ(cache_.nodes.size(), 1u);
  EXPECT_EQ(cache_.marked_nodes.size(), 1u);
}

// The two kinds differ on an unknown id: node 9 still gives an object with empty labels and
// properties, while relationship 99 throws.
TEST_F(EntityJsonTest, MissingNodeIsEmptyMissingRelationshipFails) {
  EXPECT_EQ(node_value_json(cache_, db_.connection(), 9, false),
            R"({"elementId":"9","identity":9,"labels":[],"properties":{}})");
  EXPECT_THROW(relationship_value_json(cache_, db_.connection(), 99, false), EngineError);
}

// Keys come out in alphabetical order, so note precedes since although since has the lower key id.
// The integer 2020 stays unquoted, and the quote inside the text value is escaped.
TEST_F(EntityJsonTest, RelationshipWithProperties) {
  EXPECT_EQ(relationship_value_json(cache_, db_.connection(), 3, true),
            R"({"__zarn$type":"relationship","elementId":"3","end":8,"identity":3,)"
            R"("properties":{"note":"a\"b","since":2020},"start":7,"type":"KNOWS"})");
}

}  // namespace
}  // namespace zarn::backend
