// Registering vector embedders through the C interface, and when the host's
// user pointer comes back.

#include <gtest/gtest.h>

#include <string>

#include "owned_text.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace {

using zarn_test::take;

// Checks which calls of the C interface hand a registration's user pointer back. Each registration
// passes a counter as the user pointer and count_release as its release callback, so the count
// shows whether and when the library let go of it. One fixture covers refused and replaced
// registrations on an in-memory database. A separate test uses a file database, because it edits
// the tables through raw SQLite between opens. The embedder does nothing but return 0, since no
// test looks at vectors.
int32_t idle_embed(void*, const zarn_embed_input*, size_t, size_t, float*, char*, size_t) { return 0; }

// Counts the releases of one user pointer.
struct Releases {
  int count = 0;
};
void count_release(void* user) { ++static_cast<Releases*>(user)->count; }

struct Registration {
  int32_t status;
  std::string message;
};

// The counter's address goes to the library, so after a successful registration `releases` must
// live until the embedder is replaced or the database closed. The error text is taken only on
// failure.
Registration register_embedder(zarn_db* db, const char* name, size_t len, zarn_embed_fn fn, Releases& releases) {
  char* err = nullptr;
  const int32_t status = zarn_register_vector_embedder(db, name, len, fn, &releases, count_release, &err);
  return {status, status == ZARN_OK ? "" : take(err)};
}

class VectorEmbedderRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << take(err);
  }
  // Also runs with a null db_, after a test that closed the database itself.
  void TearDown() override { zarn_close(db_); }

  zarn_db* db_ = nullptr;
};

TEST_F(VectorEmbedderRegistrationTest, RefusedRegistrationsReleaseTheUserPointerOnceExceptForANullCallback) {
  struct Case {
    const char* what;
    bool null_db;
    const char* name;
    size_t len;
    zarn_embed_fn fn;
    int32_t status;
    std::string message;
    int releases;
  };
  const Case cases[] = {
      {"null callback", false, "e", 1, nullptr, ZARN_EARG, "Usage error: vector embedder callback is null", 0},
      {"null db", true, "e", 1, idle_embed, ZARN_EARG, "Usage error: db is null", 1},
      {"blank name", false, " \t\n", 3, idle_embed, ZARN_EARG, "Usage error: vector embedder name cannot be empty", 1},
      {"name not UTF-8", false, "\xFF", 1, idle_embed, ZARN_EUTF, "Usage error: vector embedder name is not utf-8", 1},
      {"null name with length", false, nullptr, 2, idle_embed, ZARN_EUTF,
       "Usage error: vector embedder name pointer is null with non-zero length", 1},
  };
  for (const Case& c : cases) {
    // A fresh counter for each case may go out of scope while db_ stays open, because a refused
    // registration leaves no embedder behind that would release it later.
    Releases releases;
    const Registration r = register_embedder(c.null_db ? nullptr : db_, c.name, c.len, c.fn, releases);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_EQ(releases.count, c.releases) << c.what;
  }
}

TEST_F(VectorEmbedderRegistrationTest, ReplacedEmbedderIsReleasedAtReplacementAndTheLastAtClose) {
  Releases first;
  Releases second;
  // The name is three bytes, " e ", yet registering "e" below replaces it: surrounding blanks
  // don't count.
  EXPECT_EQ(register_embedder(db_, " e ", 3, idle_embed, first).status, ZARN_OK);
  EXPECT_EQ(first.count, 0);
  EXPECT_EQ(register_embedder(db_, "e", 1, idle_embed, second).status, ZARN_OK);
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(second.count, 0);
  zarn_close(db_);
  // Keeps TearDown from closing the same handle again.
  db_ = nullptr;
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(second.count, 1);
}

TEST(VectorEmbedderOpenTest, FileDatabaseWithAWaitingIndexOpensAndQueuesItsNodes) {
  zarn_test::ScratchDir scratch;
  const std::string path = scratch.file("graph.db");
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  // The first open creates the tables the raw inserts need.
  zarn_close(db);
  {
    zarn_test::RawDb raw(path);
    raw.exec("INSERT INTO node(label_group_id) VALUES (1), (1)");
    raw.exec("INSERT INTO key_dict(name) VALUES ('title')");
    // The cross join pairs two nodes with one key, so each node gets a 'title'.
    raw.exec("INSERT INTO node_property(node_id, key_id, value) SELECT n.id, k.id, 'text' FROM node n, key_dict k");
    // The row says ONLINE, but no embedder 'e' is registered at the next open, which turns it into
    // NEEDS_EMBEDDER and queues nodes 1 and 2.
    raw.exec("INSERT INTO zarn_vector_index_catalog(index_name, entity_kind, labels_json, properties_json, embedder, "
             "dimensions, metric, state) VALUES ('docs', 'NODE', '[]', '[\"title\"]', 'e', 4, 'cosine', 'ONLINE')");
  }
  ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  zarn_close(db);
  {
    zarn_test::RawDb raw(path);
    EXPECT_EQ(raw.rows("SELECT state, generation FROM zarn_vector_index_catalog"), "NEEDS_EMBEDDER|0");
    EXPECT_EQ(raw.rows("SELECT group_concat(entity_id) FROM zarn_vector_dirty"), "1,2");
  }
  // Registering the embedder it waits for fills the index at once.
  ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  // Declared before the close that releases it, and read after.
  Releases releases;
  EXPECT_EQ(register_embedder(db, "e", 1, idle_embed, releases).status, ZARN_OK);
  zarn_close(db);
  EXPECT_EQ(releases.count, 1);
  zarn_test::RawDb raw(path);
  EXPECT_EQ(raw.rows("SELECT state, generation FROM zarn_vector_index_catalog"), "ONLINE|1");
  EXPECT_EQ(raw.rows("SELECT count(*) FROM zarn_vector_dirty"), "0");
}

}  // namespace
