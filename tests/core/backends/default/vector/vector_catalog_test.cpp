// Vector catalog rows and the queue of entities to recompute.

#include <gtest/gtest.h>

#include "core/backends/default/vector/vector_catalog.h"
#include "vector_fixture.h"

namespace zarn::backend::vector::test {
namespace {

// Checks how catalog rows are read into specs and how an index moves through its states. Rows are
// written by SQL through the fixture, then read back by name, by kind or as a list; malformed rows
// are refused at load time. The state calls and the queue of dirty entities both work on the
// database, so each test runs its steps in order and looks at the stored rows after them.
class VectorCatalogTest : public VectorFixture {};

TEST_F(VectorCatalogTest, ReadsRowsInNameOrderAndRefusesUnknownKinds) {
  EXPECT_FALSE(any_vector_index_exists(conn()));
  // Row "b" is inserted before "a", so the listing below can only pass if it sorts by name.
  add_vector_index("b", 2, R"(["embedding"])", "", "[]", "RELATIONSHIP");
  add_vector_index("a", 3, R"(["title","body"])", "e", R"(["Doc"])");
  EXPECT_TRUE(node_vector_index_exists(conn()));
  EXPECT_TRUE(vector_index_exists_for_kind(conn(), VectorKindSelector::Relationship));
  const auto specs = list_vector_indexes(conn());
  ASSERT_EQ(specs.size(), 2U);
  EXPECT_EQ(specs[0].index_name, "a");
  EXPECT_EQ(specs[0].properties, (std::vector<std::string>{"title", "body"}));
  EXPECT_EQ(specs[0].labels, (std::vector<std::string>{"Doc"}));
  EXPECT_EQ(specs[0].embedder, "e");
  EXPECT_EQ(specs[1].entity_kind, EntityKind::Relationship);
  EXPECT_FALSE(load_vector_index_spec(conn(), "missing").has_value());
  // An empty object is valid JSON, so the row parses but still fails for not being an array.
  exec("UPDATE zarn_vector_index_catalog SET labels_json = '{}' WHERE index_name = 'a'");
  EXPECT_EQ(failure_of([&] { load_vector_index_spec(conn(), "a"); }),
            refusal("labels_json: expected a JSON array of strings"));
  // The schema holds no other kind; a file of another writer might.
  exec("PRAGMA ignore_check_constraints = ON");
  // Kinds are matched with their case: 'NODE' loads, while 'node' is refused instead of being
  // taken for a node index.
  exec("UPDATE zarn_vector_index_catalog SET entity_kind = 'node' WHERE index_name = 'b'");
  EXPECT_EQ(failure_of([&] { load_vector_index_spec(conn(), "b"); }), refusal("unsupported vector entity_kind 'node'"));
}

TEST_F(VectorCatalogTest, StatesMoveAndTheQueueFillsAndClears) {
  const auto a = add_node({}, {});
  const auto b = add_node({}, {});
  add_vector_index("idx", 2, R"(["embedding"])");
  EXPECT_FALSE(vector_index_has_dirty(conn(), "idx"));
  EXPECT_TRUE(list_vector_dirty_ids(conn(), "idx").empty());
  mark_all_vector_dirty(conn(), spec_of("idx"));
  // Marking a second time neither fails nor queues an entity twice; the list still holds each id
  // once.
  mark_all_vector_dirty(conn(), spec_of("idx"));
  EXPECT_EQ(list_vector_dirty_ids(conn(), "idx"), (std::vector<std::int64_t>{a, b}));
  clear_vector_dirty(conn(), "idx");
  EXPECT_FALSE(vector_index_has_dirty(conn(), "idx"));

  // Starting from 4 makes the step visible: going online raises the generation to 5 and stores the
  // token passed in.
  exec("UPDATE zarn_vector_index_catalog SET generation = 4");
  mark_vector_failed(conn(), "idx", "broken");
  EXPECT_EQ(rows("SELECT state || '|' || failure_message FROM zarn_vector_index_catalog"), "FAILED|broken");
  mark_vector_online(conn(), "idx", "g0000000000000005");
  EXPECT_EQ(vector_state("idx"), "ONLINE|5|g0000000000000005");
  mark_vector_populating(conn(), "idx");
  // Going online in place returns from populating without a new sidecar, so generation 5 and its
  // token stay as they were. No failure message remains after the sequence either.
  mark_vector_online_in_place(conn(), "idx");
  EXPECT_EQ(vector_state("idx"), "ONLINE|5|g0000000000000005");
  EXPECT_EQ(rows("SELECT failure_message IS NULL FROM zarn_vector_index_catalog"), "1");
}

}  // namespace
}  // namespace zarn::backend::vector::test
