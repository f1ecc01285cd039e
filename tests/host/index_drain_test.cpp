// Writes reaching the vector and full-text indexes through the C interface:
// what the queues record, the drains at statement end and at host commit,
// and how drain failures are reported and kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "index_test_support.h"

namespace index_drain_test {

using zarn_test::IndexDbTest;
using zarn_test::TestEmbedder;
using zarn_test::take;

class IndexDrainTest : public IndexDbTest {
 protected:
  // Commits a host transaction that ran the statements; "" or the commit's
  // message.
  std::string commit_after(std::initializer_list<const char*> statements) {
    zarn_tx* tx = nullptr;
    char* err = nullptr;
    EXPECT_EQ(zarn_tx_begin(db(), &tx, &err), ZARN_OK) << take(err);
    for (const char* cypher : statements) EXPECT_EQ(zarn_tx_run(tx, cypher, &err), ZARN_OK) << take(err);
    return zarn_tx_commit(tx, &err) == ZARN_OK ? "" : take(err);
  }
};

// Without a registered embedder the queue stays, so what the writes record
// can be read.
TEST_F(IndexDrainTest, WritesQueueEachTouchedEntityOncePerIndexOfItsKind) {
  run_ok(zarn_test::embedder_index_ddl("one"));
  run_ok("CREATE (:Doc {title: 'a'})-[:LINKS {w: 1}]->(:Page {n: 1})");
  EXPECT_EQ(vector_dirty("one"), "NODE:1,NODE:2");

  run_ok(zarn_test::embedder_index_ddl("two"));
  run_ok("MATCH (d:Doc) SET d.title = 'b', d.extra = 1");
  run_ok("CREATE (:Other)");
  EXPECT_EQ(vector_dirty("one"), "NODE:1,NODE:2,NODE:3");
  EXPECT_EQ(vector_dirty("two"), "NODE:1,NODE:2,NODE:3");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_dirty WHERE entity_kind = 'RELATIONSHIP'"), "0");
  EXPECT_EQ(vector_row("one"), "NEEDS_EMBEDDER|0|NULL|NULL");

  // Registering the embedder drains the waiting indexes at once.
  TestEmbedder embedder;
  ASSERT_EQ(register_embedder(embedder), "");
  EXPECT_EQ(vector_row("one"), "ONLINE|1|g0000000000000001|NULL");
  EXPECT_EQ(vector_row("two"), "ONLINE|1|g0000000000000001|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_dirty"), "0");
  EXPECT_EQ(sidecar_files("one"), std::set<std::string>{"index-g0000000000000001.usearch"});
}

TEST_F(IndexDrainTest, StatementEndDrainRemovesKeysAndKeepsUnchangedSidecars) {
  TestEmbedder embedder;
  ASSERT_EQ(register_embedder(embedder), "");
  run_ok("CREATE (:Doc {title: 'abc'}), (:Doc {title: 'de'})");
  run_ok(zarn_test::embedder_index_ddl("docs"));
  ASSERT_EQ(vector_row("docs"), "ONLINE|1|g0000000000000001|NULL");
  const int calls = embedder.calls;

  // The same text again: the cached vector is in the sidecar already.
  run_ok("MATCH (d:Doc {title: 'abc'}) SET d.title = 'abc'");
  EXPECT_EQ(vector_row("docs"), "ONLINE|1|g0000000000000001|NULL");
  EXPECT_EQ(embedder.calls, calls);
  EXPECT_EQ(vector_dirty("docs"), "");

  // A deleted node loses its key and its cache row under a new file.
  run_ok("MATCH (d:Doc {title: 'de'}) DELETE d");
  EXPECT_EQ(vector_row("docs"), "ONLINE|2|g0000000000000002|NULL");
  EXPECT_EQ(rows("SELECT entity_id FROM zarn_vector_embedding_row_cache"), "1");
  EXPECT_EQ(sidecar_files("docs"), (std::set<std::string>{"index-g0000000000000001.usearch",
                                                          "index-g0000000000000002.usearch"}));
  EXPECT_EQ(embedder.calls, calls);

  // A new text is embedded once, for that node only.
  run_ok("CREATE (:Doc {title: 'fresh'})");
  EXPECT_EQ(vector_row("docs"), "ONLINE|3|g0000000000000003|NULL");
  EXPECT_EQ(embedder.calls, calls + 1);
  EXPECT_EQ(rows("SELECT entity_id FROM zarn_vector_embedding_row_cache ORDER BY entity_id"), "1,3");
}

TEST_F(IndexDrainTest, StoredVectorIndexFollowsItsProperty) {
  run_ok("CREATE (:Doc {tag: 'a', embedding: [0.0, 0.0]}), (:Doc {tag: 'b', embedding: [3.0, 4.0]})");
  run_ok(zarn_test::stored_vector_index_ddl("docs"));
  run_ok("MATCH (d:Doc {tag: 'b'}) SET d.embedding = [1.0, 1.0]");
  EXPECT_EQ(vector_row("docs"), "ONLINE|2|g0000000000000002|NULL");
  run_ok("MATCH (d:Doc) REMOVE d.embedding");
  EXPECT_EQ(vector_row("docs"), "ONLINE|3|g0000000000000003|NULL");
  EXPECT_EQ(vector_dirty("docs"), "");
}

TEST_F(IndexDrainTest, HostCommitDrainsTheVectorQueueWithTheTransaction) {
  TestEmbedder embedder;
  ASSERT_EQ(register_embedder(embedder), "");
  run_ok(zarn_test::embedder_index_ddl("docs"));
  ASSERT_EQ(vector_row("docs"), "ONLINE|1|g0000000000000001|NULL");

  zarn_tx* tx = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_tx_begin(db(), &tx, &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:Doc {title: 'abc'})", &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:Doc {title: 'de'})", &err), ZARN_OK) << take(err);
  EXPECT_EQ(embedder.calls, 0);  // statements inside the transaction leave the queue to the commit
  ASSERT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << take(err);
  EXPECT_EQ(embedder.calls, 1);
  EXPECT_EQ(vector_row("docs"), "ONLINE|2|g0000000000000002|NULL");
  EXPECT_EQ(vector_dirty("docs"), "");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_embedding_row_cache"), "2");
}

// A failed rebuild fails the statement or the commit and rolls the writes
// back, its FAILED mark with them: the index stays as it was.
TEST_F(IndexDrainTest, NonFiniteEmbeddingFailsTheWriteAndLeavesTheIndexAsItWas) {
  TestEmbedder embedder;
  ASSERT_EQ(register_embedder(embedder), "");
  run_ok(zarn_test::embedder_index_ddl("docs"));
  embedder.nan_at = 3;
  const std::string message =
      "Index error: vector embedder for index 'docs' returned a non-finite value at dimension 3 for node "
      "1: NaN";
  const struct {
    const char* what;
    bool host_transaction;
  } cases[] = {{"statement", false}, {"host commit", true}};
  for (const auto& c : cases) {
    const std::string error =
        c.host_transaction ? commit_after({"CREATE (:Doc {title: 'abc'})"}) : run("CREATE (:Doc {title: 'abc'})");
    EXPECT_EQ(error, message) << c.what;
    EXPECT_EQ(rows("SELECT count(*) FROM node"), "0") << c.what;
    EXPECT_EQ(rows("SELECT state, failure_message FROM zarn_vector_index_catalog"), "ONLINE|NULL") << c.what;
    EXPECT_EQ(vector_dirty("docs"), "") << c.what;
  }
  embedder.nan_at = -1;
  run_ok("CREATE (:Doc {title: 'abc'})");
  EXPECT_EQ(rows("SELECT state, failure_message FROM zarn_vector_index_catalog"), "ONLINE|NULL");
  EXPECT_EQ(vector_dirty("docs"), "");
}

// After COMMIT the write is durable: a failing full-text update is never
// reported; it leaves the index FAILED and the queue for the next drain.
TEST_F(IndexDrainTest, FulltextFailureAfterCommitKeepsTheQueueForTheNextDrain) {
  run_ok("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]");
  std::filesystem::remove_all(fulltext_root());
  std::ofstream(fulltext_root()) << "in the way";

  run_ok("CREATE (:Doc {title: 'sand'})");
  EXPECT_EQ(commit_after({"CREATE (:Doc {title: 'worm'})"}), "");
  EXPECT_EQ(rows("SELECT count(*) FROM node"), "2");
  EXPECT_EQ(rows("SELECT group_concat(entity_id) FROM zarn_fulltext_dirty"), "1,2");
  EXPECT_EQ(rows("SELECT state, generation FROM zarn_fulltext_index_catalog"), "FAILED|1");
  EXPECT_EQ(rows("SELECT failure_message LIKE 'I/O error: remove fulltext sidecar: %' FROM zarn_fulltext_index_catalog"), "1");

  std::filesystem::remove(fulltext_root());
  run_ok("CREATE (:Page)");
  EXPECT_EQ(rows("SELECT state, failure_message FROM zarn_fulltext_index_catalog"), "ONLINE|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_fulltext_dirty"), "0");
}

// A DETACH DELETE earlier in the statement must not end the tracking of
// the writes after it.
TEST_F(IndexDrainTest, WritesAfterDetachDeleteStillReachTheIndexes) {
  TestEmbedder embedder;
  ASSERT_EQ(register_embedder(embedder), "");
  run_ok("CREATE (:Old)-[:R]->(:Old)");
  run_ok(zarn_test::embedder_index_ddl("docs"));
  run_ok("CREATE FULLTEXT INDEX texts FOR (n:Doc) ON EACH [n.title]");
  run_ok("MATCH (a:Old) DETACH DELETE a WITH count(*) AS c CREATE (:Doc {title: 'new'})");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_embedding_row_cache"), "1");
  EXPECT_EQ(vector_row("docs"), "ONLINE|2|g0000000000000002|NULL");
  EXPECT_EQ(fulltext_row("texts"), "ONLINE|2|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_dirty") + rows("SELECT count(*) FROM zarn_fulltext_dirty"), "00");
}

}  // namespace index_drain_test
