// A source bound on the handle stays bound until the host binds its name
// again, whatever was open when it was bound: a stream that closes early or
// runs to its end, a transaction that rolls back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "memory_db_test.h"
#include "owned_text.h"
#include "zarn.h"

namespace bind_lifetime_test {

using Cells = std::vector<std::string>;
using zarn_test::take;

class BindLifetime : public zarn_test::MemoryDbTest {
 protected:
  std::string bind_late(int64_t x) {
    const zarn_str_view columns[] = {{"x", 1}};
    const zarn_cell cell{ZARN_CELL_INT, x, 0, nullptr, 0};
    char* err = nullptr;
    return zarn_bind_cells(db_, "late", columns, 1, &cell, 1, &err) == ZARN_OK ? "ok" : take(err);
  }

  // Starts the text's stream and takes its first table.
  zarn_stream* started(const char* cypher) {
    zarn_stream* stream = nullptr;
    char* err = nullptr;
    EXPECT_EQ(zarn_exec_start(db_, cypher, &stream, &err), ZARN_OK) << take(err);
    zarn_table* table = nullptr;
    int32_t has = 0;
    EXPECT_EQ(zarn_stream_next_table(stream, &table, &has, &err), ZARN_OK) << take(err);
    zarn_table_close(table);
    return stream;
  }
};

// What is open while the source is bound, and how it ends.
struct Surrounding {
  const char* what;
  std::function<void(zarn_db*, const std::function<void()>& bind)> run;
  Cells graph;  // the :W nodes left afterwards
};

TEST_F(BindLifetime, ABindOutlivesWhatWasOpenAtTheTime) {
  const auto stream_case = [this](const char* cypher, bool to_the_end) {
    return [this, cypher, to_the_end](zarn_db*, const std::function<void()>& bind) {
      zarn_stream* stream = started(cypher);
      bind();
      zarn_table* none = nullptr;
      int32_t has = 1;
      if (to_the_end) {
        EXPECT_EQ(zarn_stream_next_table(stream, &none, &has, nullptr), ZARN_OK);
      }
      zarn_exec_close(stream);
    };
  };
  const std::vector<Surrounding> surroundings = {
      {"read stream closed early", stream_case("MATCH (w:W) RETURN count(w)", false), {"int:0"}},
      {"write stream closed early", stream_case("CREATE (:W) RETURN 1", false), {"int:0"}},
      {"write stream run to its end", stream_case("CREATE (:W) RETURN 1", true), {"int:1"}},
      {"transaction rolled back",
       [](zarn_db* db, const std::function<void()>& bind) {
         zarn_tx* tx = nullptr;
         ASSERT_EQ(zarn_tx_begin(db, &tx, nullptr), ZARN_OK);
         ASSERT_EQ(zarn_tx_run(tx, "CREATE (:W)", nullptr), ZARN_OK);
         bind();
         EXPECT_EQ(zarn_tx_rollback(tx, nullptr), ZARN_OK);
         zarn_tx_close(tx);
       },
       {"int:0"}},
  };
  int64_t x = 0;
  for (const Surrounding& surrounding : surroundings) {
    ++x;
    ASSERT_EQ(zarn_test::run_text(db_, "MATCH (w:W) DELETE w"), "ok");
    surrounding.run(db_, [&] { EXPECT_EQ(bind_late(x), "ok") << surrounding.what; });
    EXPECT_EQ(zarn_test::query_cells(db_, "UNWIND BIND('late') AS r RETURN r.x"), Cells{"int:" + std::to_string(x)})
        << surrounding.what;
    EXPECT_EQ(zarn_test::query_cells(db_, "MATCH (w:W) RETURN count(w)"), surrounding.graph) << surrounding.what;
  }
}

}  // namespace bind_lifetime_test
