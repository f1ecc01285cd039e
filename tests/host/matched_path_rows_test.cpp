// A MATCH with a named path beside an UNWIND (the UNWIND's rows multiply the
// pattern's, and a filter then cuts them): the path's element rows are made
// once, for the rows the filters keep, unless an UNWIND list reads the path;
// before, every row of the pattern got them first and the kept rows again.
// The answers stay those of the path, on both read routes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "owned_text.h"
#include "route_twins.h"
#include "zarn.h"

namespace matched_path_rows_test {

class MatchedPathRowsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    ASSERT_EQ(zarn_run(db_, "CREATE (:A {k: 1})-[:T {w: 5}]->(:B {k: 2})-[:U {w: 7}]->(:A {k: 3})", &err), ZARN_OK)
        << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  zarn_db* db_ = nullptr;
};

constexpr const char* kPathReadAfterFilter =
    "MATCH p = (a)-[*1..2]->(b) UNWIND [1, 2] AS x MATCH (c:B) WHERE c.k > x "
    "RETURN x, c.k, length(p) AS l, [n IN nodes(p) | n.k] AS ks";

TEST_P(MatchedPathRowsTest, PathsAnswerAfterTheFilters) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  EXPECT_EQ(zarn_test::sorted_rows(db_, kPathReadAfterFilter),
            (std::vector<std::string>{"[1,2,1,[1,2]]", "[1,2,1,[2,3]]", "[1,2,2,[1,2,3]]"}));
  // A list reading the path still sees it.
  EXPECT_EQ(zarn_test::sorted_rows(
                db_, "MATCH p = (a)-[*1..2]->(b), (c:B) UNWIND range(1, length(p)) AS x RETURN x, length(p) AS l"),
            (std::vector<std::string>{"[1,1]", "[1,1]", "[1,2]", "[2,2]"}));
}

TEST_P(MatchedPathRowsTest, PathRowsAreMadeOnce) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  const std::string sql = zarn_test::explained_sql(db_, kPathReadAfterFilter);
  ASSERT_EQ(sql.rfind("error", 0), std::string::npos) << sql;
  std::size_t fills = 0;
  const std::string fill = "INSERT INTO \"__path_";
  for (std::size_t at = sql.find(fill); at != std::string::npos; at = sql.find(fill, at + 1)) ++fills;
  EXPECT_EQ(fills, 1u) << sql;
}

INSTANTIATE_TEST_SUITE_P(BothReadRoutes, MatchedPathRowsTest, ::testing::Values("1", "0"));

}  // namespace matched_path_rows_test
