#pragma once
// A file database in a scratch directory for the vector and full-text index
// tests, with a host embedder whose answers the test controls and direct
// reads of the index catalogs and sidecar directories.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "owned_text.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace zarn_test {

// The embedder of the tests: the vector of an input is [text length, 1, 0,
// 0, ...] from its first field's display text; nan_at puts a NaN at that
// position of every vector.
struct TestEmbedder {
  int calls = 0;
  int inputs = 0;
  int nan_at = -1;
};

inline int32_t test_embed(void* user, const zarn_embed_input* batch, size_t count, size_t dims, float* out, char*,
                          size_t) {
  auto* embedder = static_cast<TestEmbedder*>(user);
  ++embedder->calls;
  embedder->inputs += static_cast<int>(count);
  for (size_t i = 0; i < count; ++i) {
    float* vector = out + i * dims;
    vector[0] = batch[i].field_count > 0 ? static_cast<float>(batch[i].fields[0].text_len) : 0.0F;
    if (dims > 1) vector[1] = 1.0F;
    if (embedder->nan_at >= 0 && static_cast<size_t>(embedder->nan_at) < dims) vector[embedder->nan_at] = std::nanf("");
  }
  return 0;
}

// "646f6373" for "docs": how a sidecar directory is named.
inline std::string hex_name(const std::string& name) {
  std::string out;
  char digits[3];
  for (const unsigned char c : name) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

// The test's handle and a raw SQLite connection never use the file at the
// same time (two copies of SQLite in one process do not see each other's
// locks): reading the catalogs closes the handle, and the next statement
// opens it again, registering the test's embedders anew. Opening repairs
// sidecars and registering drains what waits for an embedder, so tests read
// state where those steps change nothing they check.
class IndexDbTest : public ::testing::Test {
 protected:
  void TearDown() override { close_db(); }

  zarn_db* db() {
    if (db_ != nullptr) return db_;
    char* err = nullptr;
    EXPECT_EQ(zarn_open(path_.c_str(), &db_, &err), ZARN_OK) << take(err);
    for (const auto& [name, embedder] : embedders_) EXPECT_EQ(register_on_handle(*embedder, name), "");
    return db_;
  }
  void close_db() {
    if (db_ != nullptr) zarn_close(db_);
    db_ = nullptr;
  }

  // "" on success, else the message.
  std::string run(const std::string& cypher) {
    char* err = nullptr;
    return zarn_run(db(), cypher.c_str(), &err) == ZARN_OK ? "" : take(err);
  }
  void run_ok(const std::string& cypher) { ASSERT_EQ(run(cypher), "") << cypher; }

  std::string register_embedder(TestEmbedder& embedder, const std::string& name = "e") {
    db();
    embedders_.emplace_back(name, &embedder);
    return register_on_handle(embedder, name);
  }

  // Rows of a query, read with the handle closed.
  std::string rows(const std::string& sql) {
    close_db();
    return RawDb(path_).rows(sql);
  }
  std::string vector_row(const std::string& name) {
    return rows("SELECT state, generation, sidecar_token, failure_message FROM zarn_vector_index_catalog "
                "WHERE index_name = '" + name + "'");
  }
  std::string fulltext_row(const std::string& name) {
    return rows("SELECT state, generation, failure_message FROM zarn_fulltext_index_catalog WHERE index_name = '" +
                name + "'");
  }
  std::string vector_dirty(const std::string& name) {
    return rows("SELECT entity_kind || ':' || entity_id FROM zarn_vector_dirty WHERE index_name = '" + name +
                "' ORDER BY entity_kind, entity_id");
  }

  std::filesystem::path vector_root() const { return path_ + ".zarn-vector"; }
  std::filesystem::path fulltext_root() const { return path_ + ".zarn-fts"; }
  std::filesystem::path vector_dir(const std::string& name) const { return vector_root() / hex_name(name); }
  std::filesystem::path fulltext_dir(const std::string& name) const { return fulltext_root() / hex_name(name); }

  // The names of the sidecar files in an index's vector directory (each has
  // a check file beside it).
  std::set<std::string> sidecar_files(const std::string& name) const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(vector_dir(name), ec)) {
      if (entry.path().extension() == ".usearch") names.insert(entry.path().filename().string());
    }
    return names;
  }

  ScratchDir dir_;
  std::string path_ = dir_.file("graph.db");

 private:
  std::string register_on_handle(TestEmbedder& embedder, const std::string& name) {
    char* err = nullptr;
    const int32_t status =
        zarn_register_vector_embedder(db_, name.data(), name.size(), test_embed, &embedder, nullptr, &err);
    return status == ZARN_OK ? "" : take(err);
  }

  zarn_db* db_ = nullptr;
  std::vector<std::pair<std::string, TestEmbedder*>> embedders_;
};

// A stored-vector node index over Doc.embedding with the l2 metric.
inline std::string stored_vector_index_ddl(const std::string& name, int dims = 2) {
  return "CREATE VECTOR INDEX " + name + " FOR (n:Doc) ON (n.embedding) OPTIONS {indexConfig: {`vector.dimensions`: " +
         std::to_string(dims) + ", `vector.similarity_function`: 'euclidean'}}";
}

// A node index over Doc.title embedded by the embedder "e".
inline std::string embedder_index_ddl(const std::string& name, int dims = 4) {
  return "CREATE VECTOR INDEX " + name + " FOR (n:Doc) ON (n.title) OPTIONS {indexConfig: {`vector.dimensions`: " +
         std::to_string(dims) + "}, embedder: 'e'}";
}

}  // namespace zarn_test
