// Label groups: creation by signature, the cache and its queries.

#include "core/backends/default/catalog/label_groups.h"

#include <gtest/gtest.h>

#include "core/backends/default/catalog/catalog_fixture.h"
#include "core/transaction.h"

namespace zarn::backend::catalog {
namespace {

// Adds two shortcuts: one creates a label and returns its id, the other reads a single text value
// straight from the database.
class LabelGroupsTest : public CatalogFixture {
 protected:
  std::int64_t label(const std::string& name) { return label_ids_ensure(conn(), cache(), {name}).at(name); }
  std::string text(const std::string& sql) {
    sqlite::StmtHandle stmt = sqlite::prepare(conn(), sql);
    sqlite3_step(stmt.get());
    const auto* t = sqlite3_column_text(stmt.get(), 0);
    // NULL becomes a visible marker. The text belongs to the statement, so it is copied into the
    // returned string before the handle is destroyed.
    return t == nullptr ? "<null>" : reinterpret_cast<const char*>(t);
  }
};

TEST_F(LabelGroupsTest, EnsureBySortedSignature) {
  for (int i = 0; i < 6; ++i) label("L" + std::to_string(i));
  const std::int64_t three = label("Three"), seven = label("Seven\"q");
  ASSERT_LT(three, seven);
  // The ids are given out of order and with a repeat. The signature must still be ascending and
  // free of duplicates, with ordinals 0 and 1 for the members.
  const std::int64_t group = label_group_ensure(conn(), {seven, three, seven});
  const std::string signature = std::to_string(three) + "," + std::to_string(seven);
  EXPECT_EQ(text("SELECT signature FROM label_group WHERE id = " + std::to_string(group)), signature);
  EXPECT_EQ(text("SELECT labels_json FROM label_group WHERE id = " + std::to_string(group)),
            R"(["Three","Seven\"q"])");
  EXPECT_EQ(text("SELECT group_concat(type_id || ':' || ordinal, ' ') FROM label_group_member WHERE group_id = " +
                 std::to_string(group)),
            std::to_string(three) + ":0 " + std::to_string(seven) + ":1");
  EXPECT_EQ(statements_starting(R"(SAVEPOINT "label_group_ensure")").size(), 1u);

  const auto groups_before = count("SELECT count(*) FROM label_group");
  // The same set in another order has the same signature, so the existing group is returned and no
  // row is added.
  EXPECT_EQ(label_group_ensure(conn(), {three, seven}), group);
  EXPECT_EQ(count("SELECT count(*) FROM label_group"), groups_before);
}

// No labels at all still gives a group, with id 1 and an empty label list, and adds no member
// rows.
TEST_F(LabelGroupsTest, EmptySetIsTheDefaultGroup) {
  const auto members = count("SELECT count(*) FROM label_group_member");
  EXPECT_EQ(label_group_ensure(conn(), {}), 1);
  EXPECT_EQ(text("SELECT labels_json FROM label_group WHERE id = 1"), "[]");
  EXPECT_EQ(count("SELECT count(*) FROM label_group_member"), members);
}

// No label has the id 4242 here, so the call must fail without leaving a group row behind.
TEST_F(LabelGroupsTest, UnknownLabelWritesNothing) {
  const auto groups = count("SELECT count(*) FROM label_group");
  EXPECT_NE(failure_of([&] { label_group_ensure(conn(), {4242}); }), "no failure");
  EXPECT_EQ(count("SELECT count(*) FROM label_group"), groups);
}

// A group matches when it holds all the labels asked for, extra ones allowed: {b, a} finds gab and
// gabc but not ga, which lacks b.
TEST_F(LabelGroupsTest, GroupsWithAllLabels) {
  const auto a = label("A"), b = label("B"), c = label("C"), unused = label("Unused");
  const auto ga = label_group_ensure(conn(), {a});
  const auto gab = label_group_ensure(conn(), {a, b});
  const auto gabc = label_group_ensure(conn(), {c, b, a});
  // Created by statements of the same connection: visible without a refresh call.
  EXPECT_EQ(label_groups_with_all_labels(cache(), conn(), {b, a}), (std::vector<std::int64_t>{gab, gabc}));
  EXPECT_EQ(label_group_id_lookup(cache(), conn(), a), (std::vector<std::int64_t>{ga, gab, gabc}));
  EXPECT_TRUE(label_groups_with_all_labels(cache(), conn(), {a, unused}).empty());
  // An empty request matches nothing, although every group would hold all of zero labels.
  EXPECT_TRUE(label_groups_with_all_labels(cache(), conn(), {}).empty());
  EXPECT_TRUE(label_group_id_lookup(cache(), conn(), unused).empty());
  // Members are cached in ascending id order, even though this group was requested as c, b, a.
  EXPECT_EQ(cache().state().label_group_members.at(gabc), (std::vector<std::int64_t>{a, b, c}));
  // The lookups above have already loaded the groups, so an explicit refresh finds nothing new.
  EXPECT_EQ(label_group_cache_refresh(cache(), conn()), 0u);
}

TEST_F(LabelGroupsTest, RolledBackGroupsLeaveTheCache) {
  const auto a = label("A");
  auto tx = Transaction::begin(db_);
  const auto b = label("B");
  const auto gab = label_group_ensure(conn(), {a, b});
  // The lookup loads the group into the cache inside the transaction, which gives the rollback
  // something to remove. Label a was created earlier and outlives it.
  ASSERT_EQ(label_group_id_lookup(cache(), conn(), a), std::vector<std::int64_t>{gab});
  tx->rollback();
  EXPECT_TRUE(label_group_id_lookup(cache(), conn(), a).empty());
  EXPECT_FALSE(cache().state().label_group_members.contains(gab));
}

}  // namespace
}  // namespace zarn::backend::catalog
