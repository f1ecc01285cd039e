// Draining the queue into the sidecars, and rebuilding them.

#include "core/backends/default/fulltext/fulltext_drain.h"

#include <gtest/gtest.h>

#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_rebuild.h"
#include "fulltext_fixture.h"

namespace zarn::backend::fulltext::test {
namespace {

// Tests add index rows, build the sidecars, change and queue entities, then drain. The generation
// in state_of tells how often an index was marked ONLINE, which shows whether a drain touched it.
class FulltextDrainTest : public FulltextFixture {
 protected:
  // The index row must exist already, as the loaded spec is dereferenced unchecked. A first build
  // takes the generation to 1, the starting point for the counts in the tests.
  void build(const std::string& name) {
    rebuild_and_mark_online(conn(), root(), *load_fulltext_index_spec(conn(), name));
  }
  void drain() { drain_fulltext_dirty(conn(), root()); }
  std::string queued() { return rows("SELECT entity_kind || ':' || entity_id FROM zarn_fulltext_dirty"); }
};

// Both node indexes go to generation 2, while the relationship index stays at 1 because no id of
// its kind was queued.
TEST_F(FulltextDrainTest, EveryIndexOfTheKindTakesTheQueuedNode) {
  add_node({}, {{"title", "'sand'"}});
  add_index("a", "NODE", "[]", R"(["title"])");
  add_index("b", "NODE", "[]", R"(["*"])");
  add_index("r", "RELATIONSHIP", "[]", R"(["title"])");
  build("a");
  build("b");
  build("r");
  // Added after the builds, so a search can find it only if the drain brought it into the
  // sidecars.
  const auto node = add_node({}, {{"title", "'worm'"}});
  queue("NODE", node);
  drain();
  EXPECT_EQ(search("a", "worm"), std::to_string(node));
  EXPECT_EQ(search("b", "worm"), std::to_string(node));
  EXPECT_EQ(state_of("a") + " " + state_of("b") + " " + state_of("r"), "ONLINE|2 ONLINE|2 ONLINE|1");
  EXPECT_EQ(queued(), "");
}

TEST_F(FulltextDrainTest, RelationshipIdsLeaveNodeIndexesAlone) {
  const auto node = add_node({}, {{"title", "'sand'"}});
  add_index("a", "NODE", "[]", R"(["title"])");
  build("a");
  queue("RELATIONSHIP", add_edge(node, node, "KNOWS", {{"title", "'worm'"}}));
  std::filesystem::remove_all(sidecar_dir("a"));  // would be rebuilt if the drain touched it
  drain();
  EXPECT_EQ(state_of("a"), "ONLINE|1");
  EXPECT_FALSE(std::filesystem::exists(sidecar_dir("a")));
  // The row is removed although no index took it; otherwise ids of a kind without indexes would
  // pile up.
  EXPECT_EQ(queued(), "");
}

// Covers the three ways an old document can go stale: new text, a deleted row, and a node that no
// longer has the label. All three are handled in one pass, so the generation rises once, from 1 to
// 2.
TEST_F(FulltextDrainTest, ChangedAndDeletedNodesAreReplaced) {
  const auto kept = add_node({"Doc"}, {{"title", "'sand'"}});
  const auto deleted = add_node({"Doc"}, {{"title", "'sand worm'"}});
  const auto relabelled = add_node({"Doc"}, {{"title", "'sand spice'"}});
  add_index("a", "NODE", R"(["Doc"])", R"(["title"])");
  build("a");
  exec("DELETE FROM node WHERE id = " + std::to_string(deleted));
  // Group 1 is the one add_node uses for nodes without labels, so the node leaves the index while
  // its title stays.
  exec("UPDATE node SET label_group_id = 1 WHERE id = " + std::to_string(relabelled));
  set_node_property(kept, "title", "'dune'");
  for (const auto id : {kept, deleted, relabelled}) queue("NODE", id);
  drain();
  EXPECT_EQ(search("a", "sand"), "");
  EXPECT_EQ(search("a", "dune"), std::to_string(kept));
  EXPECT_EQ(state_of("a"), "ONLINE|2");
}

// Two conditions call for a full rebuild instead of an update: a star index meeting a text
// property its field list lacks, and a sidecar whose directory has vanished.
TEST_F(FulltextDrainTest, UnusableSidecarsAreRebuiltWhole) {
  const auto old_node = add_node({}, {{"title", "'sand'"}});
  add_index("star", "NODE", "[]", R"(["*"])");
  add_index("gone", "NODE", "[]", R"(["title"])");
  build("star");
  build("gone");
  std::filesystem::remove_all(sidecar_dir("gone"));
  const auto node = add_node({}, {{"title", "'worm'"}, {"body", "'spice'"}});
  queue("NODE", node);
  drain();
  // Updated in place, "star" would lack the body field that the new node
  // brought; "gone" would hold only the queued node.
  EXPECT_EQ(search("star", "body:spice"), std::to_string(node));
  // The old node was never queued, so finding it shows that the whole graph was read again.
  EXPECT_EQ(search("gone", "sand"), std::to_string(old_node));
  EXPECT_EQ(state_of("star") + " " + state_of("gone"), "ONLINE|2 ONLINE|2");
}

TEST_F(FulltextDrainTest, RowsQueuedDuringTheDrainWaitForTheNextOne) {
  add_index("a", "NODE", "[]", R"(["title"])");
  add_index("b", "NODE", "[]", R"(["title"])");
  build("a");
  build("b");
  const auto first = add_node({}, {{"title", "'worm'"}});
  // The late node exists from the start but is not queued yet, so no index may pick it up in the
  // first drain.
  const auto late = add_node({}, {{"title", "'worm'"}});
  queue("NODE", first);
  // Another writer queues a node while index "a" is being marked ONLINE.
  exec("CREATE TEMP TRIGGER queue_meanwhile AFTER UPDATE ON zarn_fulltext_index_catalog WHEN new.index_name = 'a' "
       "BEGIN INSERT OR IGNORE INTO zarn_fulltext_dirty VALUES ('NODE', " + std::to_string(late) + "); END");
  // The trigger adds the late row while the drain is running. The drain must remove only the rows
  // it took at its start; clearing the whole table would lose the late node for both indexes.
  drain();
  // Without this, marking index "a" in the second drain would queue the late node again and the
  // queue would not end empty.
  exec("DROP TRIGGER queue_meanwhile");
  EXPECT_EQ(queued(), "NODE:" + std::to_string(late));
  EXPECT_EQ(search("a", "worm"), std::to_string(first));
  EXPECT_EQ(search("b", "worm"), std::to_string(first));
  drain();
  EXPECT_EQ(queued(), "");
  EXPECT_EQ(search("a", "worm").size(), search("b", "worm").size());
  // Both titles are the same single word, so the scores tie and the ids come in the order the
  // nodes were added.
  EXPECT_EQ(search("b", "worm"), std::to_string(first) + "," + std::to_string(late));
}

TEST_F(FulltextDrainTest, AFailedDrainKeepsTheQueue) {
  add_index("a", "NODE", "[]", R"(["title"])");
  build("a");
  queue("NODE", add_node({}, {{"title", "'worm'"}}));
  // An analyzer that validation refuses makes the drain throw. The queued row must survive that,
  // so a later drain can still apply it.
  exec("UPDATE zarn_fulltext_index_catalog SET analyzer = 'english'");
  EXPECT_EQ(failure_of([&] { drain(); }),
            refusal("unsupported fulltext analyzer 'english'; supported analyzer is 'standard'"));
  EXPECT_NE(queued(), "");
}

// A directory left by a broken build must not be taken for a usable index: the next search has to
// notice it, rebuild and then answer.
TEST_F(FulltextDrainTest, AnUnfinishedRebuildIsRebuiltByTheNextQuery) {
  add_node({}, {{"title", "'sand'"}});
  add_node({}, {{"poison", "'x'"}, {"title", "'sand'"}});
  add_node({}, {{"title", "'sand'"}});
  add_index("a", "NODE", "[]", R"(["title"])");
  // Reading the second node's properties fails once Xapian's files exist.
  exec("CREATE TEMP VIEW key_dict AS SELECT id, CASE WHEN name = 'poison' THEN json('not json') ELSE name END "
       "AS name FROM main.key_dict");
  // SQLite looks up an unqualified table name in the temp schema first, so the view hides the real
  // key_dict. CASE evaluates json only for the poison name, so the other keys still read normally.
  EXPECT_NE(failure_of([&] { build("a"); }), "");
  // The rebuild started by the search must see the real table again, or it would fail in the same
  // way.
  exec("DROP VIEW temp.key_dict");
  EXPECT_TRUE(std::filesystem::exists(sidecar_dir("a")));
  // Node ids start at 1 in the new database, so all three are found. The generation is 1 because
  // the failed build never reached the ONLINE mark.
  EXPECT_EQ(search("a", "sand"), "1,2,3");
  EXPECT_EQ(state_of("a"), "ONLINE|1");
}

}  // namespace
}  // namespace zarn::backend::fulltext::test
