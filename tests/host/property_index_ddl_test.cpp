// CREATE INDEX and DROP INDEX of property indexes: one name is one index, a
// key has at most one, and DROP INDEX removes what CREATE INDEX made.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "index_test_support.h"

namespace property_index_ddl_test {

class PropertyIndexDdlTest : public zarn_test::IndexDbTest {
 protected:
  // The SQLite indexes of the property indexes and their catalog rows.
  std::string indexes() {
    return rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN ('node_property', 'edge_property') "
                "AND sql IS NOT NULL AND name NOT GLOB 'idx_*' ORDER BY name") +
           " / " + rows("SELECT index_name FROM zarn_index_meta ORDER BY index_name");
  }
};

TEST_F(PropertyIndexDdlTest, DropIndexDropsWhatCreateIndexMade) {
  run_ok("CREATE (:Sq {k: 'a'}), (:Sq {k: 'b'})");
  run_ok("CREATE INDEX plain_name FOR (n:Sq) ON (n.k)");
  run_ok("CREATE INDEX rel_name FOR ()-[r:T]-() ON (r.w)");
  EXPECT_EQ(indexes(), "plain_name_txt_full,rel_name_num,rel_name_txt_full / "
                       "plain_name_txt_full,rel_name_num,rel_name_txt_full");
  // A lookup that used the index still answers once it is gone.
  const std::string lookup = "MATCH (n:Sq {k: 'b'}) RETURN count(n)";
  run_ok(lookup);
  run_ok("DROP INDEX plain_name");
  run_ok("DROP INDEX rel_name");
  EXPECT_EQ(indexes(), " / ");
  run_ok(lookup);
  EXPECT_NE(run("DROP INDEX plain_name"), "");
  run_ok("DROP INDEX plain_name IF EXISTS");
  // The name is free again.
  run_ok("CREATE INDEX plain_name FOR (n:Sq) ON (n.k)");
  EXPECT_EQ(indexes(), "plain_name_txt_full / plain_name_txt_full");
}

TEST_F(PropertyIndexDdlTest, ASecondIndexOfANameOrKeyIsRefusedOrLeftAlone) {
  run_ok("CREATE INDEX i2 FOR (n:Sq) ON (n.k)");
  const struct {
    const char* cypher;
    const char* error;
  } cases[] = {
      {"CREATE INDEX i2 FOR (n:Sq) ON (n.k)", "Invalid query: index 'i2' already exists"},
      {"CREATE INDEX I2 FOR (n:Other) ON (n.j)", "Invalid query: index 'I2' already exists"},
      {"CREATE INDEX i3 FOR (n:Sq) ON (n.k)", "Invalid query: property 'k' of nodes already has an index: 'i2'"},
      {"CREATE INDEX i3 FOR (n:Other) ON (n.k)", "Invalid query: property 'k' of nodes already has an index: 'i2'"},
      {"CREATE INDEX FOR (n:Sq) ON (n.k)", "Invalid query: property 'k' of nodes already has an index: 'i2'"},
      {"CREATE INDEX i2 IF NOT EXISTS FOR (n:Sq) ON (n.k)", ""},
      {"CREATE INDEX i3 IF NOT EXISTS FOR (n:Sq) ON (n.k)", ""},
      {"CREATE INDEX sqlite_x FOR (n:Sq) ON (n.j)",
       "Invalid query: index name 'sqlite_x' is reserved: names starting with 'sqlite_' belong to SQLite"},
      {"CREATE INDEX SQLite_x FOR (n:Sq) ON (n.j)",
       "Invalid query: index name 'SQLite_x' is reserved: names starting with 'sqlite_' belong to SQLite"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.error) << c.cypher;
  EXPECT_EQ(indexes(), "i2_txt_full / i2_txt_full");
}

// A semantic index and a property index never share a name, in either order.
TEST_F(PropertyIndexDdlTest, SemanticAndPropertyIndexesDoNotShareANameOrLeaveADirectory) {
  run_ok("CREATE INDEX docs FOR (n:Doc) ON (n.title)");
  EXPECT_EQ(run("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]"), "Invalid query: index 'docs' already exists");
  EXPECT_EQ(run(zarn_test::stored_vector_index_ddl("docs")), "Invalid query: index 'docs' already exists");
  run_ok("CREATE FULLTEXT INDEX docs IF NOT EXISTS FOR (n:Doc) ON EACH [n.title]");
  EXPECT_FALSE(std::filesystem::exists(fulltext_dir("docs")));
  run_ok("CREATE FULLTEXT INDEX texts FOR (n:Doc) ON EACH [n.title]");
  EXPECT_EQ(run("CREATE INDEX texts FOR (n:Doc) ON (n.other)"), "Invalid query: index 'texts' already exists");

  // Options the index builder refuses leave no sidecar directory behind.
  run_ok("CREATE (:Doc {embedding: [1.0, 2.0]})");
  EXPECT_NE(run("CREATE VECTOR INDEX vecs FOR (n:Doc) ON (n.embedding) OPTIONS {indexConfig: {`vector.dimensions`: 2}, "
                "sidecar_options_json: '{\"connectivity\": 0}'}"),
            "");
  EXPECT_FALSE(std::filesystem::exists(vector_dir("vecs")));
}

}  // namespace property_index_ddl_test
