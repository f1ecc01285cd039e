// CREATE VECTOR INDEX, CREATE FULLTEXT INDEX and DROP INDEX through the C
// interface: refusals, catalog rows, sidecar files and directories.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "index_test_support.h"

namespace index_ddl_test {

using zarn_test::IndexDbTest;
using zarn_test::TestEmbedder;
using zarn_test::take;

// Serves a handle that the test opened itself, outside the fixture; "" means the statement ran.
std::string run_on(zarn_db* db, const std::string& cypher) {
  char* err = nullptr;
  return zarn_run(db, cypher.c_str(), &err) == ZARN_OK ? "" : take(err);
}

TEST(IndexDdlInMemory, SidecarIndexesNeedAFileAndDropFindsNothing) {
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, nullptr), ZARN_OK);
  // The cases run in order on one database. The refused CREATE statements must leave nothing named
  // docs behind, or the plain DROP INDEX after them would find it.
  const struct {
    std::string cypher;
    std::string error;
  } cases[] = {
      {zarn_test::stored_vector_index_ddl("docs"),
       "Invalid query: CREATE VECTOR INDEX requires a file-backed database; in-memory databases cannot keep a "
       "usearch sidecar"},
      {"CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]",
       "Invalid query: CREATE FULLTEXT INDEX requires a file-backed database; in-memory databases cannot keep a "
       "Xapian sidecar"},
      {"DROP INDEX docs", "Invalid parameter name: index 'docs' does not exist"},
      {"DROP INDEX docs IF EXISTS", ""},
      {"CREATE (:Doc {title: 'no index, no refusal'})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(run_on(db, c.cypher), c.error) << c.cypher;
  zarn_close(db);
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class IndexDdlTest : public IndexDbTest {};

TEST_F(IndexDdlTest, StoredVectorIndexOnAnEmptyGraphIsOnlineAtOnce) {
  run_ok("CREATE VECTOR INDEX docs FOR (n:Doc|Page) ON (n.embedding) OPTIONS {indexConfig: {`vector.dimensions`: 2}}");
  // With no entity to index the statement still builds a first sidecar, and the token in this row
  // is the one in the file name checked below.
  EXPECT_EQ(vector_row("docs"), "ONLINE|1|g0000000000000001|NULL");
  // The statement names no metric, so cosine is the default, and NODE follows from the (n:...)
  // pattern. Both labels are kept, in the order written.
  EXPECT_EQ(rows("SELECT labels_json, properties_json, entity_kind, metric FROM zarn_vector_index_catalog"),
            "[\"Doc\",\"Page\"]|[\"embedding\"]|NODE|cosine");
  EXPECT_EQ(vector_dirty("docs"), "");
  EXPECT_EQ(sidecar_files("docs"), std::set<std::string>{"index-g0000000000000001.usearch"});

  // The same name again: refused, or left alone with IF NOT EXISTS.
  EXPECT_EQ(run(zarn_test::stored_vector_index_ddl("docs")),
            "Invalid parameter name: vector index 'docs' already exists");
  // The labels, property and dimensions all differ from the existing index. IF NOT EXISTS goes by
  // the name alone, so the catalog must still show Doc, Page and 2 afterwards, not Other and 7.
  run_ok("CREATE VECTOR INDEX docs IF NOT EXISTS FOR (n:Other) ON (n.v) OPTIONS {indexConfig: {`vector.dimensions`: 7}}");
  EXPECT_EQ(vector_row("docs"), "ONLINE|1|g0000000000000001|NULL");
  EXPECT_EQ(rows("SELECT labels_json, dimensions FROM zarn_vector_index_catalog"), "[\"Doc\",\"Page\"]|2");
}

TEST_F(IndexDdlTest, VectorIndexOverExistingEntitiesIndexesWhatQualifies) {
  // Four nodes that differ in what an index can use: a plain vector, a vector of zeros, another
  // label, and a Doc with no embedding.
  run_ok("CREATE (:Doc {embedding: [3.0, 4.0]}), (:Doc {embedding: [0.0, 0.0]}), (:Page {embedding: [1.0, 1.0]}), "
         "(:Doc {title: 'no vector'})");
  run_ok(zarn_test::stored_vector_index_ddl("docs"));
  // The nodes with nothing usable neither fail the statement nor stay in the queue; the index is
  // online after one build.
  EXPECT_EQ(vector_row("docs"), "ONLINE|1|g0000000000000001|NULL");
  EXPECT_EQ(vector_dirty("docs"), "");

  // An embedder index whose embedder is not registered waits with every
  // node queued, whatever its labels.
  run_ok(zarn_test::embedder_index_ddl("titles"));
  // The 0 and the first NULL stand where a built index has 1 and its sidecar token: no build has
  // taken place yet.
  EXPECT_EQ(vector_row("titles"), "NEEDS_EMBEDDER|0|NULL|NULL");
  EXPECT_EQ(vector_dirty("titles"), "NODE:1,NODE:2,NODE:3,NODE:4");
}

TEST_F(IndexDdlTest, FulltextIndexCreatedOnceAndKeptByIfNotExists) {
  run_ok("CREATE (:Doc {title: 'sand worm'})");
  run_ok("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]");
  EXPECT_EQ(fulltext_row("docs"), "ONLINE|1|NULL");
  EXPECT_TRUE(std::filesystem::is_directory(fulltext_dir("docs")));
  // The statement names no analyzer, so standard is the default.
  EXPECT_EQ(rows("SELECT labels_json, properties_json, analyzer FROM zarn_fulltext_index_catalog"),
            "[\"Doc\"]|[\"title\"]|standard");

  EXPECT_EQ(run("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]"),
            "Invalid parameter name: fulltext index 'docs' already exists");
  run_ok("CREATE FULLTEXT INDEX docs IF NOT EXISTS FOR (n:Doc) ON EACH [n.title]");
  // The row still shows 1, so neither the refused statement nor the one with IF NOT EXISTS built
  // the index again.
  EXPECT_EQ(fulltext_row("docs"), "ONLINE|1|NULL");
}

// The name docs is given to a full-text and to a vector index, which may share it. One DROP INDEX
// has to remove both, while keep and waiting show that other indexes are left alone.
TEST_F(IndexDdlTest, DropIndexRemovesItsRowsAndDirectoriesOnly) {
  run_ok("CREATE (:Doc {title: 'a', embedding: [1.0, 2.0]})");
  run_ok("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]");
  run_ok("CREATE FULLTEXT INDEX keep FOR (n:Doc) ON EACH [n.title]");
  run_ok(zarn_test::stored_vector_index_ddl("docs"));
  run_ok(zarn_test::embedder_index_ddl("waiting"));  // queued rows of its own

  run_ok("DROP INDEX docs");
  EXPECT_EQ(rows("SELECT index_name FROM zarn_fulltext_index_catalog"), "keep");
  EXPECT_EQ(rows("SELECT index_name FROM zarn_vector_index_catalog"), "waiting");
  // DISTINCT folds the queued rows to one per index name, so a row left behind for docs would show
  // up as a second name.
  EXPECT_EQ(rows("SELECT DISTINCT index_name FROM zarn_vector_dirty"), "waiting");
  EXPECT_FALSE(std::filesystem::exists(fulltext_dir("docs")));
  EXPECT_FALSE(std::filesystem::exists(vector_dir("docs")));
  EXPECT_TRUE(std::filesystem::is_directory(fulltext_dir("keep")));
  // The directory that holds the vector sidecars stays, though docs was the one index there with a
  // sidecar built.
  EXPECT_TRUE(std::filesystem::is_directory(vector_root()));

  // The first drop took both indexes, so a second finds none and is refused unless it says IF
  // EXISTS.
  EXPECT_EQ(run("DROP INDEX docs"), "Invalid parameter name: index 'docs' does not exist");
  run_ok("DROP INDEX docs IF EXISTS");
}

// The embedder index is filled at creation once its embedder is there.
TEST_F(IndexDdlTest, EmbedderIndexIsBuiltByTheCreatingStatement) {
  TestEmbedder embedder;
  // Registration comes before the DDL; in the other order the index would start as NEEDS_EMBEDDER
  // with its nodes queued, as the titles index does above.
  ASSERT_EQ(register_embedder(embedder), "");
  run_ok("CREATE (:Doc {title: 'abc'}), (:Doc {title: 'de'})");
  run_ok(zarn_test::embedder_index_ddl("docs"));
  EXPECT_EQ(vector_row("docs"), "ONLINE|1|g0000000000000001|NULL");
  // One call with two inputs: both titles go to the embedder in a single batch, and each node then
  // gets its own row in the cache.
  EXPECT_EQ(embedder.calls, 1);
  EXPECT_EQ(embedder.inputs, 2);
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_embedding_row_cache WHERE index_name = 'docs'"), "2");
}

// Property indexes: partial SQLite indexes over one key's values, found
// again through zarn_index_meta.
TEST_F(IndexDdlTest, PropertyIndexesCoverTheKeyAndAreRegistered) {
  // No name is given, so one is derived from the label and the key in lower case,
  // idx_np_person_name, while key_dict keeps the key as written, Name.
  run_ok("CREATE INDEX FOR (n:Person) ON n.Name");
  run_ok("CREATE INDEX FOR ()-[r:KNOWS]->() ON r.since");
  run_ok("CREATE INDEX MyIdx FOR (n:L) ON n.p");
  // The derived name matches that of the first statement, so this adds no row to the list below.
  run_ok("CREATE INDEX IF NOT EXISTS FOR (n:Person) ON n.Name");
  EXPECT_EQ(run("CREATE INDEX MyIdx FOR (n:L) ON n.p"), "Invalid query: index 'MyIdx' already exists");
  // The relationship statement registers two indexes, one for numbers and one for text, and each
  // node statement here one for text. A given name takes the same suffix, as in MyIdx_txt_full,
  // and sorts first because capitals come before small letters in SQLite's default order.
  EXPECT_EQ(rows("SELECT m.kind, m.index_name, k.name FROM zarn_index_meta m JOIN key_dict k ON k.id = m.key_id "
                 "ORDER BY m.index_name"),
            "np_txt_full_eq|MyIdx_txt_full|p,ep_num|idx_ep_knows_since_num|since,"
            "ep_txt_full_eq|idx_ep_knows_since_txt_full|since,np_txt_full_eq|idx_np_person_name_txt_full|Name");
  // The id is assigned by the database, so it is read back rather than written into the expected
  // SQL.
  const std::string key = rows("SELECT id FROM key_dict WHERE name = 'since'");
  // The condition tests the key and the type of the value but not KNOWS, so these indexes cover
  // since on relationships of every type. The value comes first in the index so that it can be
  // searched by value.
  EXPECT_EQ(rows("SELECT sql FROM sqlite_master WHERE name LIKE 'idx_ep_knows_since%' ORDER BY name"),
            "CREATE INDEX \"idx_ep_knows_since_num\" ON edge_property(value, edge_id) WHERE key_id = " + key +
                " AND typeof(value) IN ('integer', 'real')," +
                "CREATE INDEX \"idx_ep_knows_since_txt_full\" ON edge_property(value, edge_id) WHERE key_id = " + key +
                " AND typeof(value) = 'text'");
}

}  // namespace index_ddl_test
