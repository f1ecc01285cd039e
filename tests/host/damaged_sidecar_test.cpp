// A vector sidecar changed, cut or stripped of its check on disk is rebuilt
// from the stored vectors when the database opens, and searched only then.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "index_test_support.h"
#include "memory_db_test.h"

namespace damaged_sidecar_test {

namespace fs = std::filesystem;

class DamagedSidecarTest : public zarn_test::IndexDbTest {
 protected:
  void SetUp() override {
    run_ok("UNWIND range(0, 199) AS i CREATE (:Doc {i: i, embedding: [toFloat(i % 20), toFloat(i / 20)]})");
    run_ok(zarn_test::stored_vector_index_ddl("pv"));
    close_db();
  }

  // The five nearest to [1.0, 0.0], as the index answers.
  std::vector<std::string> nearest() {
    return zarn_test::query_cells(
        db(), "CALL db.index.vector.queryNodes('pv', 5, [1.0, 0.0]) YIELD node RETURN node.i AS i ORDER BY i");
  }
};

TEST_F(DamagedSidecarTest, ADamagedFileIsRebuiltBeforeItIsSearched) {
  const std::vector<std::string> intact = nearest();
  ASSERT_EQ(intact.size(), 5U);
  close_db();
  const struct {
    const char* what;
    void (*damage)(const fs::path&, std::uintmax_t);
  } cases[] = {
      // In this 32 KB file, byte 2301 links the graph: searching it changed
      // crashed the host.
      {"one byte changed in the graph",
       [](const fs::path& p, std::uintmax_t n) {
         const auto at = static_cast<std::streamoff>(std::min<std::uintmax_t>(2301, n - 1));
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekg(at);
         const char c = static_cast<char>(f.get());
         f.seekp(at);
         f.put(static_cast<char>(c ^ 0xFF));
       }},
      {"cut short", [](const fs::path& p, std::uintmax_t n) { fs::resize_file(p, n / 2); }},
      {"check file gone", [](const fs::path& p, std::uintmax_t) { fs::remove(p.string() + ".check"); }},
  };
  for (const auto& c : cases) {
    const fs::path current = vector_dir("pv") / *sidecar_files("pv").begin();
    c.damage(current, fs::file_size(current));
    EXPECT_EQ(nearest(), intact) << c.what;
    close_db();
    EXPECT_EQ(rows("SELECT state FROM zarn_vector_index_catalog WHERE index_name = 'pv'"), "ONLINE") << c.what;
  }
}

}  // namespace damaged_sidecar_test
