// The block dictionary built from a block's collected names, and the
// dictionary ensure of the fast write paths.

#include "core/backends/default/catalog/block_dictionary.h"

#include <gtest/gtest.h>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/catalog/label_groups.h"
#include "core/backends/default/catalog/catalog_fixture.h"

namespace zarn::backend::catalog {
namespace {

using BlockDictionaryTest = CatalogFixture;

// With writes left unset, names the database lacks must resolve to kMissingId instead of being
// created.
TEST_F(BlockDictionaryTest, ReadOnlyBlockInsertsNothing) {
  BlockNames names;
  names.labels.note_read("Ghost");
  names.keys.note_read("age");
  names.entity_variables = {"n"};
  const BlockDictionary dict = build_block_dictionary(conn(), cache(), names);
  EXPECT_EQ(dict.label_ids.at("Ghost"), kMissingId);
  // The missing id has an empty group list of its own, so code that goes from a label to its
  // groups needs no special case for unknown labels.
  EXPECT_TRUE(dict.label_groups.at(kMissingId).empty());
  EXPECT_EQ(dict.key_ids.at("age"), kMissingId);
  // Entity variables become key names only in a writing block; here "n" is not even looked up.
  EXPECT_FALSE(dict.key_ids.contains("n"));
  EXPECT_TRUE(dict.np_text_indexes.empty());
  EXPECT_TRUE(statements_starting("INSERT").empty());
}

// Once a block writes, keys it merely reads and its entity variables are inserted too. Labels are
// treated differently: one that is only read stays missing.
TEST_F(BlockDictionaryTest, WritingBlockEnsuresReadKeysAndVariables) {
  BlockNames names;
  names.writes = true;
  names.labels.note_write("New");
  names.labels.note_read("Removed");  // REMOVE of a label that does not exist
  names.keys.note_write("name");
  names.keys.note_read("score");  // only returned
  names.edge_types.note_write("KNOWS");
  names.entity_variables = {"r", "m"};
  const BlockDictionary dict = build_block_dictionary(conn(), cache(), names);
  // The written key comes first, followed by the variables and the read key; the variables were
  // given as r, m but come out as m, r.
  EXPECT_EQ(block_key_names_to_ensure(names), (std::vector<std::string>{"name", "m", "r", "score"}));
  for (const char* key : {"name", "score"}) EXPECT_GT(dict.key_ids.at(key), 0) << key;
  // Checked in the table itself, which shows that the variables were stored as keys.
  EXPECT_EQ(count("SELECT count(*) FROM key_dict WHERE name IN ('m', 'r')"), 2);
  EXPECT_GT(dict.label_ids.at("New"), 0);
  EXPECT_EQ(dict.label_ids.at("Removed"), kMissingId);
  EXPECT_GT(dict.edge_type_ids.at("KNOWS"), 0);
}

TEST_F(BlockDictionaryTest, LabelGroupsAndTextIndexes) {
  const auto ids = label_ids_ensure(conn(), cache(), {"A"});
  const auto group = label_group_ensure(conn(), {ids.at("A")});
  const auto key = key_ids_ensure(conn(), cache(), {"email"}).at("email");
  // Two kinds of index are registered, but only the np_txt_full_eq row may show up in
  // np_text_indexes; the ep_num row for key 77 must be left out.
  exec("INSERT INTO zarn_index_meta(kind, key_id, index_name) VALUES ('np_txt_full_eq', " + std::to_string(key) +
       ", 'ix_email'), ('ep_num', 77, 'other')");
  BlockNames names;
  names.labels.note_read("A");
  const BlockDictionary dict = build_block_dictionary(conn(), cache(), names);
  EXPECT_EQ(dict.label_groups.at(ids.at("A")), std::vector<std::int64_t>{group});
  EXPECT_EQ(dict.np_text_indexes, (std::map<std::int64_t, std::string>{{key, "ix_email"}}));
}

// The second block does not write, so it can get a real id only from the row the first one
// inserted.
TEST_F(BlockDictionaryTest, SecondBlockSeesTheFirstBlocksRows) {
  BlockNames first;
  first.writes = true;
  first.keys.note_write("k");
  const auto one = build_block_dictionary(conn(), cache(), first);
  BlockNames second;
  second.keys.note_read("k");
  EXPECT_EQ(build_block_dictionary(conn(), cache(), second).key_ids.at("k"), one.key_ids.at("k"));
}

TEST_F(BlockDictionaryTest, FastPathEnsureAndLookups) {
  // Repeated names are not merged: both items come back in order with their own values, sharing
  // one key id.
  const auto items = ensure_key_dict_names(
      db_.store(), {KeyItem{"a", types::StoredCell(std::int64_t{1})}, KeyItem{"a", types::StoredCell(std::int64_t{2})}});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].key_id, items[1].key_id);
  EXPECT_EQ(items[1].value, types::StoredCell(std::int64_t{2}));

  const NodeLookupSpec spec{"Fresh", "email", types::StoredCell(types::CellText{"x@y"})};
  // The cached variant only looks: an unknown label gives no id and leaves no row behind.
  // resolve_node_lookup below creates what is missing.
  const NodeLookupIds cached = resolve_node_lookup_cached(db_.store(), spec);
  EXPECT_FALSE(cached.label_id.has_value());
  EXPECT_EQ(count("SELECT count(*) FROM label_type WHERE type='Fresh'"), 0);

  const NodeLookupIds ensured = resolve_node_lookup(db_.store(), spec);
  ASSERT_TRUE(ensured.label_id && ensured.key_id);
  EXPECT_FALSE(ensured.text_index.has_value());
  exec("INSERT INTO zarn_index_meta(kind, key_id, index_name) VALUES ('np_txt_full_eq', " +
       std::to_string(*ensured.key_id) + ", 'ix')");
  EXPECT_EQ(resolve_node_lookup_cached(db_.store(), spec).text_index, "ix");
  // Same label and key as before, but an integer value: the text index is offered for text values
  // only.
  const NodeLookupSpec number{"Fresh", "email", types::StoredCell(std::int64_t{3})};
  EXPECT_FALSE(resolve_node_lookup_cached(db_.store(), number).text_index.has_value());

  // The result holds one id per item, in input order, so the repeated "X" appears at positions 0
  // and 2.
  const auto bulk = resolve_bulk_node_items(db_.store(), BulkNodeItems{{"X", "Y", "X"}, {}}, {});
  EXPECT_EQ(bulk.label_ids.size(), 3u);
  EXPECT_EQ(bulk.label_ids[0], bulk.label_ids[2]);
}

// A write the file refuses keeps SQLite's code, so the host reads an I/O
// failure rather than a fault of the library.
TEST_F(BlockDictionaryTest, FastPathDatabaseFailuresKeepTheirKind) {
  exec("PRAGMA query_only = 1");
  const std::string message =
      failure_of([&] { ensure_key_dict_names(db_.store(), {KeyItem{"new", types::StoredCell()}}); });
  exec("PRAGMA query_only = 0");
  EXPECT_EQ(message, "I/O error: attempt to write a readonly database");
}

}  // namespace
}  // namespace zarn::backend::catalog
