// Sidecar file names, tokens, checks, saves and the stale walk.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/backends/default/vector/sidecar_files.h"
#include "vector_fixture.h"

namespace zarn::backend::vector::test {
namespace {

namespace fs = std::filesystem;

// Follows sidecar files through their life: a token names the file, a save writes it with its
// check, an open compares it with the index row, and later saves or the stale walk remove old
// ones. The committed token in the spec decides which file is opened and which one the stale walk
// keeps, so the tests set it by hand. Failures are compared by their message, where an empty
// string means success.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The content is no valid index, which is enough where names alone decide what is removed.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(VectorSidecarTokenTest, TokensNameGenerationsAndRefuseOtherBytes) {
  EXPECT_EQ(vector_sidecar_token_for_generation(0xa), "g000000000000000a");
  EXPECT_EQ(vector_sidecar_token_for_generation(0x100), "g0000000000000100");
  EXPECT_EQ(vector_sidecar_token_generation("g000000000000000a"), 10U);
  // A token can be valid without naming a generation; this one passes the validation below.
  EXPECT_FALSE(vector_sidecar_token_generation("g-1_A").has_value());
  for (const char* token : {"g-1_A", "g0000000000000001"}) {
    EXPECT_EQ(failure_of([&] { validate_vector_sidecar_token(token); }), "") << token;
  }
  // The token becomes part of a file name, so a dot or slash could change where the path leads.
  for (const char* token : {"g.1", "g 1", "", "../x"}) {
    EXPECT_EQ(failure_of([&] { validate_vector_sidecar_token(token); }),
              refusal("invalid vector sidecar token '" + std::string(token) + "'"))
        << token;
  }
  VectorIndexSpec spec = stored_spec("Ab", 2);
  EXPECT_EQ(failure_of([&] { vector_sidecar_path("/r", spec); }),
            refusal("vector sidecar for index 'Ab' has no committed sidecar token"));
  spec.sidecar_token = "g1";
  // The directory is the index name's bytes in hexadecimal: 'A' is 41 and 'b' is 62.
  EXPECT_EQ(vector_sidecar_path("/r", spec), "/r/4162/index-g1.usearch");
}

class VectorSidecarFilesTest : public VectorFixture {};

TEST_F(VectorSidecarFilesTest, NextTokenNeedsTheWriteLockAndFollowsTheGeneration) {
  add_vector_index("idx", 2, R"(["embedding"])");
  exec("UPDATE zarn_vector_index_catalog SET generation = 9");
  // Outside a write transaction the generation may be stale: refused.
  EXPECT_NE(failure_of([&] { next_vector_sidecar_token(conn(), "idx"); }), "");
  exec("BEGIN");
  // A plain BEGIN is deferred and holds no write lock yet, so another connection could still raise
  // the generation. BEGIN IMMEDIATE takes the lock at once, and 9 + 1 gives a in hexadecimal.
  EXPECT_NE(failure_of([&] { next_vector_sidecar_token(conn(), "idx"); }), "");
  exec("COMMIT");
  exec("BEGIN IMMEDIATE");
  EXPECT_EQ(next_vector_sidecar_token(conn(), "idx"), "g000000000000000a");
  exec("ROLLBACK");
}

TEST_F(VectorSidecarFilesTest, OpensOnlyFilesThatMatchTheRow) {
  VectorIndexSpec spec = stored_spec("idx", 256);
  spec.sidecar_token = "g0000000000000001";
  // Saving does not hold the index against the spec's 256 dimensions; the mismatch shows only on
  // opening.
  save_vector_sidecar(vroot(), spec, *spec.sidecar_token, small_index(128, {{1, std::vector<float>(128, 0.5F)}}));
  EXPECT_EQ(failure_of([&] { open_vector_sidecar_view(vroot(), spec); }),
            refusal("vector sidecar dimensions are 128 but index 'idx' expects 256"));
  spec.dimensions = 128;
  EXPECT_EQ(open_vector_sidecar(vroot(), spec).size(), 1U);
  spec.metric = "cosine";
  EXPECT_EQ(failure_of([&] { open_vector_sidecar_view(vroot(), spec); }),
            refusal("vector sidecar metric does not match index 'idx'"));
  spec.sidecar_token = "g0000000000000002";
  // rfind from position 0 matches only a prefix, leaving the detail open. Nothing was saved under
  // this token, and the check is reported although the metric is still wrong too.
  EXPECT_EQ(failure_of([&] { open_vector_sidecar_view(vroot(), spec); }).rfind(refusal("vector sidecar does not match its check: "), 0),
            0U);
}

TEST_F(VectorSidecarFilesTest, SavingReplacesItsFileAndDropsGenerationsBelowTheCommittedOne) {
  VectorIndexSpec spec = stored_spec("idx", 2);
  const std::string dir = vector_index_sidecar_dir(vroot(), "idx");
  for (std::uint64_t generation = 1; generation <= 3; ++generation)
    save_vector_sidecar(vroot(), spec, vector_sidecar_token_for_generation(generation), small_index(2, {}));
  touch(dir + "/index-custom.usearch");
  // Generation 3 is committed; saving 4 leaves 3 and 4 (and tokens of
  // another form, which only the stale walk removes).
  save_vector_sidecar(vroot(), spec, vector_sidecar_token_for_generation(4), small_index(2, {{7, {1, 1}}}));
  // The whole listing is compared, so it also shows that generations 1 and 2 went together with
  // their check files.
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"index-custom.usearch", "index-g0000000000000003.usearch",
                                                  "index-g0000000000000003.usearch.check",
                                                  "index-g0000000000000004.usearch",
                                                  "index-g0000000000000004.usearch.check"}));
  // Saving under an existing token replaces the file.
  save_vector_sidecar(vroot(), spec, vector_sidecar_token_for_generation(4), small_index(2, {}));
  spec.sidecar_token = vector_sidecar_token_for_generation(4);
  // Generation 4 held one vector before, so size 0 shows that the new file is the one read.
  EXPECT_EQ(open_vector_sidecar(vroot(), spec).size(), 0U);
}

TEST_F(VectorSidecarFilesTest, StaleWalkKeepsTheCommittedFileAndForeignFiles) {
  VectorIndexSpec spec = stored_spec("idx", 2);
  spec.sidecar_token = "g0000000000000002";
  const std::string dir = vector_index_sidecar_dir(vroot(), "idx");
  save_vector_sidecar(vroot(), spec, *spec.sidecar_token, small_index(2, {}));
  // The first three names are removed. The other two lack either the ending or the "index" start,
  // and the directory made below fits the pattern but is not a file, so these stay.
  for (const char* name : {"index.usearch", "index-x.usearch", "index-.usearch", "index-x.tmp", "notes.usearch"})
    touch(dir + "/" + name);
  fs::create_directories(dir + "/index-y.usearch");
  remove_stale_vector_sidecars(vroot(), spec);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"index-g0000000000000002.usearch",
                                                  "index-g0000000000000002.usearch.check", "index-x.tmp",
                                                  "notes.usearch", "index-y.usearch"}));
  spec.sidecar_token = "g.1";
  EXPECT_EQ(failure_of([&] { remove_stale_vector_sidecars(vroot(), spec); }),
            refusal("invalid vector sidecar token 'g.1'"));
}

TEST_F(VectorSidecarFilesTest, StatKeysChangeWithTheFile) {
  VectorIndexSpec spec = stored_spec("idx", 2);
  spec.sidecar_token = "g0000000000000001";
  save_vector_sidecar(vroot(), spec, *spec.sidecar_token, small_index(2, {}));
  const VectorSidecarKey empty = stat_vector_sidecar(vroot(), spec);
  EXPECT_EQ(empty, stat_vector_sidecar(vroot(), spec));
  // Two vectors instead of none change the file under the same path. The key has to differ, or a
  // cache would go on answering with the old index.
  save_vector_sidecar(vroot(), spec, *spec.sidecar_token, small_index(2, {{1, {1, 2}}, {2, {3, 4}}}));
  EXPECT_NE(empty, stat_vector_sidecar(vroot(), spec));
  spec.sidecar_token = "g0000000000000009";
  EXPECT_EQ(failure_of([&] { stat_vector_sidecar(vroot(), spec); }).rfind("I/O error: stat vector sidecar: ", 0), 0U);
}

}  // namespace
}  // namespace zarn::backend::vector::test
