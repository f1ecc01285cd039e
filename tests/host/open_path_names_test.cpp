// The path a host opens names a file, as written: a "file:" text is not read
// as a URI whose options could put the database in memory, share its cache
// or pick another file system, where the host's data would not be.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace open_path_names_test {

using zarn_test::ScratchDir;
using zarn_test::take;

TEST(OpenPathNames, AUriTextIsAFileNameNotOptions) {
  ScratchDir dir;
  for (const std::string options : {"?mode=memory", "?cache=shared", "?vfs=memdb"}) {
    const std::string path = "file:" + dir.file("graph.db") + options;
    zarn_db* db = nullptr;
    char* err = nullptr;
    // Such a name needs a directory "file:" where the test runs: the open
    // fails, or it keeps what it writes.
    if (zarn_open(path.c_str(), &db, &err) != ZARN_OK) {
      take(err);
      continue;
    }
    EXPECT_EQ(zarn_test::run_text(db, "CREATE (:N)"), "ok") << path;
    zarn_close(db);
    ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
    EXPECT_EQ(zarn_test::query_cells(db, "MATCH (n:N) RETURN count(n)"), std::vector<std::string>{"int:1"}) << path;
    zarn_close(db);
  }
}

}  // namespace open_path_names_test
