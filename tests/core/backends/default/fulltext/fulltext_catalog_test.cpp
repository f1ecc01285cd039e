// Catalog rows as specs: validation, loading, listing, state marks.

#include <gtest/gtest.h>

#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "fulltext_fixture.h"

namespace zarn::backend::fulltext::test {
namespace {

// The tests on catalog rows use this fixture for its open database. The validation and path tests
// use plain TEST, because they work on values alone.
class FulltextCatalogTest : public FulltextFixture {};

// Rules are checked in a fixed order: name, then properties, then analyzer. The last case breaks
// all three and must report the name.
TEST(FulltextSpecValidation, ReportsTheFirstBrokenRule) {
  struct Case {
    const char* name;
    std::vector<std::string> properties;
    const char* analyzer;
    const char* message;  // "" when valid
  };
  // Blank means more than ASCII spaces: a name made only of U+3000, the ideographic space, is
  // refused too. The analyzer match is case-sensitive, and 'default' is accepted beside
  // 'standard'.
  const Case cases[] = {
      {"docs", {"title"}, "standard", ""},
      {"docs", {"*", "title"}, "default", ""},
      {"   ", {"title"}, "standard", "fulltext index name cannot be empty"},
      {"\u3000", {"title"}, "standard", "fulltext index name cannot be empty"},
      {"docs", {}, "standard", "fulltext index requires at least one property or n.*"},
      {"docs", {"title", " "}, "standard", "fulltext index property name cannot be empty"},
      {"docs", {"title"}, "Standard", "unsupported fulltext analyzer 'Standard'; supported analyzer is 'standard'"},
      {"", {}, "Standard", "fulltext index name cannot be empty"},
  };
  for (const Case& c : cases) {
    FulltextIndexSpec spec{c.name, {}, c.properties, c.analyzer, "{}", EntityKind::Node};
    // A valid case must expect "" itself. Passing "" through refusal would give "Index error: ",
    // which failure_of does not return for a call that succeeds.
    const std::string expected = *c.message == '\0' ? "" : refusal(c.message);
    EXPECT_EQ(failure_of([&] { validate_fulltext_index_spec(spec); }), expected) << c.name;
  }
}

// The star counts at any position in the list, here after a named property. Without it, only
// listed names are wanted.
TEST(FulltextSpecValidation, StarAnywhereIndexesEveryTextProperty) {
  FulltextIndexSpec star{"docs", {}, {"title", "*"}, "standard", "{}", EntityKind::Node};
  EXPECT_TRUE(star.indexes_all_text());
  EXPECT_TRUE(star.wants_property("anything"));
  FulltextIndexSpec listed{"docs", {}, {"title"}, "standard", "{}", EntityKind::Node};
  EXPECT_FALSE(listed.wants_property("body"));
}

// The directory name is the lower-case hex of the name's UTF-8 bytes. D, o, c, s give 44 6f 63 73,
// the slash 2f and ü the two bytes c3 bc, so a slash in a name adds no directory level.
TEST(FulltextSidecarPaths, HexOfTheNameUnderTheRoot) {
  EXPECT_EQ(fulltext_sidecar_root("/data/g.db"), "/data/g.db.zarn-fts");
  EXPECT_EQ(fulltext_sidecar_dir("/data/g.db.zarn-fts", "Docs/ü"), "/data/g.db.zarn-fts/446f63732fc3bc");
}

// Zeta is stored before alpha, so getting alpha first shows that the list is ordered by name and
// not by insertion.
TEST_F(FulltextCatalogTest, LoadsRowsAndListsThemByName) {
  add_index("zeta", "RELATIONSHIP", R"(["KNOWS"])", R"(["note"])");
  add_index("alpha", "NODE", "[]", R"(["*","title"])");
  const auto alpha = load_fulltext_index_spec(conn(), "alpha");
  ASSERT_TRUE(alpha.has_value());
  EXPECT_EQ(alpha->entity_kind, EntityKind::Node);
  EXPECT_TRUE(alpha->indexes_all_text());
  EXPECT_EQ(alpha->options_json, "{}");
  // An unknown name is an empty optional, not an error; callers must test it before they
  // dereference.
  EXPECT_FALSE(load_fulltext_index_spec(conn(), "missing").has_value());
  const auto specs = list_fulltext_indexes(conn());
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].index_name, "alpha");
  EXPECT_EQ(specs[1].index_name, "zeta");
  // For a relationship index, the labels field holds relationship types.
  EXPECT_EQ(specs[1].labels, std::vector<std::string>{"KNOWS"});
  EXPECT_EQ(specs[1].entity_kind, EntityKind::Relationship);
}

// A row that cannot be turned into a spec must throw, and the message names the column or value at
// fault.
TEST_F(FulltextCatalogTest, UnreadableRowsFailToLoad) {
  struct Case {
    const char* kind;
    const char* labels;
    const char* properties;
    const char* message_start;
  };
  // The first case is valid JSON whose element is not a string, the second is not valid JSON, and
  // the third has the right word in the wrong case.
  const Case cases[] = {
      {"NODE", "[1]", R"(["title"])", "labels_json: "},
      {"NODE", "[]", "{", "properties_json: "},
      {"node", "[]", R"(["title"])", "unsupported fulltext entity_kind 'node'"},
  };
  for (const Case& c : cases) {
    // Every case stores the name docs, which is the primary key, so the table is dropped and made
    // anew each time.
    exec("DROP TABLE zarn_fulltext_index_catalog");
    // A table without the CHECK constraint, so rows the DDL never writes can be stored.
    exec("CREATE TABLE zarn_fulltext_index_catalog(index_name TEXT PRIMARY KEY, entity_kind TEXT, labels_json TEXT, "
         "properties_json TEXT, analyzer TEXT, options_json TEXT DEFAULT '{}', state TEXT, generation INTEGER "
         "DEFAULT 0, failure_message TEXT)");
    add_index("docs", c.kind, c.labels, c.properties);
    const std::string message = failure_of([&] { load_fulltext_index_spec(conn(), "docs"); });
    // rfind with position 0 can match only at the start, so this is a prefix test. The text after
    // the prefix is printed on failure but not compared.
    EXPECT_EQ(message.rfind(refusal(c.message_start), 0), 0u) << message;
  }
}

// A database without the catalog table answers false, as an empty catalog does, instead of raising
// an SQL error.
TEST_F(FulltextCatalogTest, ExistenceNeverQueriesAMissingTable) {
  EXPECT_FALSE(any_fulltext_index_exists(conn()));
  add_index("docs", "NODE", "[]", R"(["title"])");
  EXPECT_TRUE(any_fulltext_index_exists(conn()));
  exec("DROP TABLE zarn_fulltext_index_catalog");
  EXPECT_FALSE(any_fulltext_index_exists(conn()));
}

// Each ONLINE mark adds one to the generation, so two marks give 2. A failure stores its message
// and leaves 2, and the next ONLINE mark gives 3 and sets the message back to NULL.
TEST_F(FulltextCatalogTest, OnlineRaisesTheGenerationAndFailedKeepsIt) {
  add_index("docs", "NODE", "[]", R"(["title"])");
  mark_fulltext_online(conn(), "docs");
  mark_fulltext_online(conn(), "docs");
  EXPECT_EQ(state_of("docs"), "ONLINE|2");
  mark_fulltext_failed(conn(), "docs", "disk full");
  EXPECT_EQ(rows("SELECT state, generation, failure_message FROM zarn_fulltext_index_catalog"), "FAILED|2|disk full");
  mark_fulltext_online(conn(), "docs");
  EXPECT_EQ(rows("SELECT state, generation, failure_message FROM zarn_fulltext_index_catalog"), "ONLINE|3|NULL");
}

}  // namespace
}  // namespace zarn::backend::fulltext::test
