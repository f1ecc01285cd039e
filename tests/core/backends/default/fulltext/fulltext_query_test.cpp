// Searching a sidecar into the result table.

#include "core/backends/default/fulltext/fulltext_query.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_rebuild.h"
#include "core/backends/default/fulltext/sidecar_identity.h"
#include "fulltext_fixture.h"

namespace zarn::backend::fulltext::test {
namespace {

// All tests search the same three nodes through the docs index, which is built and at generation 1
// when a test starts.
class FulltextQueryTest : public FulltextFixture {
 protected:
  void SetUp() override {
    // The base call opens the database and has to come first. The nodes then get the ids 1, 2 and
    // 3; the spice node has no member of its own, so tests write its id as 3.
    FulltextFixture::SetUp();
    strong_ = add_node({}, {{"title", "'worm worm worm'"}});
    weak_ = add_node({}, {{"title", "'worm and a great deal of sand besides'"}});
    add_node({}, {{"title", "'spice'"}});
    add_index("docs", "NODE", "[]", R"(["title"])");
    rebuild_and_mark_online(conn(), root(), *load_fulltext_index_spec(conn(), "docs"));
  }

  // The root directory exists by now because SetUp built a sidecar in it. Nothing is appended to
  // the text, as a newline would become part of the identity.
  void write_identity(std::string_view file, const std::string& text) {
    std::ofstream(std::filesystem::path(root()) / file, std::ios::binary) << text;
  }

  std::int64_t strong_ = 0;
  std::int64_t weak_ = 0;
};

// The strong node holds only the word worm, three times; the weak one has it once among eight
// words. The limit applies after ranking, so k = 1 keeps the strong node.
TEST_F(FulltextQueryTest, BetterScoresComeFirst) {
  EXPECT_EQ(search("docs", "worm"), std::to_string(strong_) + "," + std::to_string(weak_));
  EXPECT_EQ(search("docs", "worm", 1), std::to_string(strong_));
  // Reads the table left by the search with k = 1, hence the single row.
  EXPECT_EQ(rows("SELECT typeof(score), score > 0 FROM temp.__zarn_fts_results"), "real|1");
  EXPECT_EQ(search("docs", "spice OR sand"), "3," + std::to_string(weak_));
  EXPECT_EQ(search("docs", "title:sand"), std::to_string(weak_));
}

// The kind is checked against the catalog row, so a query for relationships cannot read node ids
// as relationship ids.
TEST_F(FulltextQueryTest, RefusesUnknownAndMismatchedIndexes) {
  EXPECT_EQ(failure_of([&] { search("x", "worm"); }), refusal("fulltext index 'x' does not exist"));
  EXPECT_EQ(failure_of([&] { search("docs", "worm", 10, EntityKind::Relationship); }),
            refusal("fulltext index 'docs' indexes nodes, but this query expects a relationship index"));
}

// Searches that find rows run before the no-match and k = 0 cases, so rows left over from them
// would show up in the result.
TEST_F(FulltextQueryTest, EveryCallLeavesAFreshTable) {
  search("docs", "worm");
  EXPECT_EQ(search("docs", "nothing"), "");
  search("docs", "worm");
  EXPECT_EQ(search("docs", "worm", 0), "");
  EXPECT_EQ(search("docs", ""), "");
}

// The chosen name is also that of a graph table. The result goes to the temp schema, so main keeps
// its 3 nodes while temp holds the 2 matches. Both names need their schema, because a bare one
// would resolve to temp.
TEST_F(FulltextQueryTest, ResultTableNeverReplacesAGraphTable) {
  run_fulltext_query(conn(), root(), {"docs", "worm", 10, "node", EntityKind::Node});
  EXPECT_EQ(rows("SELECT count(*) FROM main.node"), "3");
  EXPECT_EQ(rows("SELECT count(*) FROM temp.node"), "2");
}

TEST_F(FulltextQueryTest, AMissingSidecarIsRebuiltUnlessManagedOutside) {
  // No identity files exist yet, so the search may rebuild the sidecar itself, which raises the
  // generation from 1 to 2.
  std::filesystem::remove_all(sidecar_dir("docs"));
  EXPECT_EQ(search("docs", "spice"), "3");
  EXPECT_EQ(state_of("docs"), "ONLINE|2");

  std::filesystem::remove_all(sidecar_dir("docs"));
  // A required identity means the sidecar is managed elsewhere. The ready one is equal, so the
  // identity check passes and the search goes on to find the directory missing. It must then
  // refuse, leaving the directory absent and the generation at 2.
  write_identity(kRequiredIdentityFile, "A");
  write_identity(kReadyIdentityFile, "A");
  const std::string message = failure_of([&] { search("docs", "spice"); });
  EXPECT_EQ(message.rfind(refusal("fulltext index 'docs' is unavailable because its local sidecar is invalid; "
                                  "reconciliation is required: Index error: open index: "),
                          0),
            0u)
      << message;
  EXPECT_FALSE(std::filesystem::exists(sidecar_dir("docs")));
  EXPECT_EQ(state_of("docs"), "ONLINE|2");
}

// The index built by SetUp would open, yet the search is refused until the ready identity equals
// the required one. After that it answers without further steps.
TEST_F(FulltextQueryTest, ASoundSidecarWaitsForItsReadyIdentity) {
  write_identity(kRequiredIdentityFile, "A");
  EXPECT_EQ(failure_of([&] { search("docs", "spice"); }),
            refusal("fulltext index 'docs' is unavailable while its local sidecar is being reconciled; required "
                    "identity is 'A', ready identity is absent"));
  write_identity(kReadyIdentityFile, "A");
  EXPECT_EQ(search("docs", "spice"), "3");
}

}  // namespace
}  // namespace zarn::backend::fulltext::test
