// The repair of vector sidecars at open, and its write lock.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "core/backends/default/vector/vector_reconcile.h"
#include "vector_fixture.h"

namespace zarn::backend::vector::test {
namespace {

namespace fs = std::filesystem;

class VectorReconcileTest : public VectorFixture {
 protected:
  // A committed stored-vector index over two nodes, built by the open.
  void committed_stored_index() {
    add_node({"Doc"}, {{"embedding", f32_vector_literal({1, 2})}});
    add_node({"Doc"}, {{"embedding", f32_vector_literal({3, 4})}});
    add_vector_index("idx", 2, R"(["embedding"])");
    reopen();
    ASSERT_EQ(vector_state("idx"), "ONLINE|1|g0000000000000001");
  }
  std::string file_of(const std::string& token) {
    return vector_index_sidecar_dir(vroot(), "idx") + "/index-" + token + ".usearch";
  }
};

TEST_F(VectorReconcileTest, StoredVectorIndexWithoutItsFileIsRebuilt) {
  committed_stored_index();
  close();
  fs::remove(file_of("g0000000000000001"));
  std::ofstream(file_of("g0000000000000000")) << "stale";
  reopen();
  EXPECT_EQ(vector_state("idx"), "ONLINE|2|g0000000000000002");
  EXPECT_EQ(open_vector_sidecar(vroot(), spec_of("idx")).size(), 2U);
  EXPECT_FALSE(fs::exists(file_of("g0000000000000000")));
  // A sidecar that opens is kept as it is.
  reopen();
  EXPECT_EQ(vector_state("idx"), "ONLINE|2|g0000000000000002");
}

TEST_F(VectorReconcileTest, EmbedderIndexWithoutCacheRowsWaitsForItsEmbedder) {
  add_node({"Doc"}, {{"title", "'a'"}});
  add_node({"Doc"}, {{"title", "'b'"}});
  add_vector_index("idx", 2, R"(["title"])", "e");
  reopen();
  EXPECT_EQ(vector_state("idx"), "NEEDS_EMBEDDER|0|NULL");
  EXPECT_EQ(rows("SELECT group_concat(entity_id) FROM zarn_vector_dirty WHERE index_name = 'idx'"), "1,2");
}

TEST_F(VectorReconcileTest, FailedStoredRebuildLeavesTheIndexFailed) {
  add_node({"Doc"}, {{"embedding", "'not a vector'"}});
  add_vector_index("idx", 2, R"(["embedding"])");
  close();
  std::string failure;
  try {
    Database::open(path_);
  } catch (const EngineError& e) {
    failure = e.rendered();
  }
  EXPECT_EQ(failure, refusal("vector index 'idx' requires a numeric list or vector for node 1; found string"));
  zarn_test::RawDb raw(path_);
  EXPECT_EQ(raw.rows("SELECT state, failure_message FROM zarn_vector_index_catalog"),
            "FAILED|" + refusal("vector index 'idx' requires a numeric list or vector for node 1; found string"));
}

TEST_F(VectorReconcileTest, RequiredIdentityLeavesSidecarsAlone) {
  add_vector_index("idx", 2, R"(["embedding"])");
  fs::create_directories(vroot());
  std::ofstream(vroot() + "/.zarn-required-identity") << "build-1";
  reopen();
  EXPECT_EQ(vector_state("idx"), "NEEDS_EMBEDDER|0|NULL");
}

// A second connection to the file with no busy wait.
class OtherConnection {
 public:
  explicit OtherConnection(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db_, 0);
  }
  ~OtherConnection() { sqlite3_close_v2(db_); }
  OtherConnection(const OtherConnection&) = delete;
  OtherConnection& operator=(const OtherConnection&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(VectorReconcileTest, ReconcileLeavesTheWritersSaveAndDoesNotWaitForIt) {
  committed_stored_index();
  // This handle holds the write lock and has saved generation 2, not yet
  // committed.
  exec("BEGIN IMMEDIATE");
  const VectorIndexSpec spec = spec_of("idx");
  const std::string token = next_vector_sidecar_token(conn(), "idx");
  save_vector_sidecar(vroot(), spec, token, small_index(2, {{1, {1, 2}}}));
  OtherConnection other(path_);
  // The committed sidecar opens: nothing needs the lock the writer holds.
  EXPECT_EQ(failure_of([&] { reconcile_vector_sidecars(other.get(), vroot()); }), "");
  EXPECT_TRUE(fs::exists(file_of(token)));
  mark_vector_online(conn(), "idx", token);
  exec("COMMIT");
  reconcile_vector_sidecars(other.get(), vroot());
  EXPECT_TRUE(fs::exists(file_of(token)));
  EXPECT_FALSE(fs::exists(file_of("g0000000000000001")));
}

TEST_F(VectorReconcileTest, TokensAreNeverTakenFromAnOldSnapshot) {
  committed_stored_index();
  OtherConnection other(path_);
  // The other connection reads generation 1 in a snapshot ...
  ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN; SELECT generation FROM zarn_vector_index_catalog", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // ... while this handle commits generation 2.
  exec("BEGIN IMMEDIATE");
  const std::string token = next_vector_sidecar_token(conn(), "idx");
  save_vector_sidecar(vroot(), spec_of("idx"), token, small_index(2, {}));
  mark_vector_online(conn(), "idx", token);
  exec("COMMIT");
  // From its snapshot it would compute generation 2 again and overwrite the
  // committed file; it is refused instead, and cannot take the lock.
  EXPECT_NE(failure_of([&] { next_vector_sidecar_token(other.get(), "idx"); }), "");
  EXPECT_NE(sqlite3_exec(other.get(), "UPDATE zarn_vector_index_catalog SET state = state", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace zarn::backend::vector::test
