// Reads of disconnected node patterns as one SELECT over the product of
// each pattern's own read: the texts that matter and the rows they give on
// the small graph of the read plan fixture.

#include "core/backends/default/sql/read/cartesian_select.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "read_plan_fixture.h"

namespace zarn::sql::read {
namespace {

using engine::ir::IRExpr;
using testing::ReadPlanSql;

class CartesianSelect : public ReadPlanSql {
 protected:
  std::string cartesian_sql(const std::string& query) {
    const auto text = cartesian_read_sql(testing::TableCatalog(db_), full_plan_of(query));
    if (!text) {
      ADD_FAILURE() << "no cartesian read for " << query;
      return "";
    }
    return *text;
  }
};

TEST_F(CartesianSelect, TextsOfProductsAggregatesAndPaging) {
  struct Case {
    const char* query;
    const char* fragment;
  };
  const Case cases[] = {
      {"MATCH (a:Person) RETURN a", "FROM cart_0\n"},
      {"MATCH (a:Person), (b:A) RETURN a, b", "FROM cart_0 CROSS JOIN cart_1\n"},
      {"MATCH (a:Person), (b:A) RETURN count(DISTINCT a) AS n", "COUNT(DISTINCT (CASE WHEN typeof((cart_0.n0_id))"},
      {"MATCH (a:Person), (b:A) RETURN collect(a) AS l", "zarn_cypher_collect(cart_0.n0)"},
      {"MATCH (a:Person), (b:A) RETURN a.name AS n, count(*) AS c", "\nGROUP BY (CASE WHEN typeof((np_"},
  };
  for (const Case& c : cases) EXPECT_NE(cartesian_sql(c.query).find(c.fragment), std::string::npos) << c.query;
  EXPECT_EQ(cartesian_sql("MATCH (a:Person) RETURN a").find("CROSS JOIN"), std::string::npos);
  EXPECT_TRUE(cartesian_sql("MATCH (a:Person), (b:A) RETURN a.name AS n SKIP 5").ends_with("LIMIT -1 OFFSET 5\n"));
}

TEST_F(CartesianSelect, RowsOfTheProduct) {
  using Rows = std::vector<std::string>;
  // Three people times one :A node; the name is read through one join
  // however often the projection names it.
  const std::string names = cartesian_sql("MATCH (a:Person), (b:A) RETURN a.name AS x, a.name AS y, id(b) AS i");
  EXPECT_EQ(rows_of_sql(names), (Rows{R"("Ann" | "Ann" | 4)", R"("Bob" | "Bob" | 4)", R"("Cid" | "Cid" | 4)"}));
  std::size_t joins = 0;
  for (auto at = names.find("LEFT JOIN node_property"); at != std::string::npos;
       at = names.find("LEFT JOIN node_property", at + 1))
    ++joins;
  EXPECT_EQ(joins, 1u) << names;
  EXPECT_EQ(rows_of_sql(cartesian_sql(
                "MATCH (a:Person), (b:Person) WHERE a.name < b.name RETURN a.name AS x, count(*) AS n ORDER BY x")),
            (Rows{R"("Ann" | 2)", R"("Bob" | 1)"}));
}

TEST_F(CartesianSelect, ListConstantsAreRefused) {
  const CartesianNodes nodes({}, {});
  const IRExpr list(IRExpr::Const{ql::PrimV(std::vector<std::int64_t>{1, 2})});
  try {
    cartesian_scalar_sql(list, nodes, engine::ir::Projection{});
    ADD_FAILURE() << "a list constant was written";
  } catch (const EngineError& e) {
    EXPECT_TRUE(std::string(e.what()).ends_with("List constants are not supported in json_extract context"))
        << e.what();
  }
  // The read declines them, so the general SELECT answers instead.
  EXPECT_FALSE(cartesian_read_sql(testing::TableCatalog(db_),
                                  full_plan_of("MATCH (a:Person), (b:A) RETURN a.name IN ['Ann'] AS x")));
}

}  // namespace
}  // namespace zarn::sql::read
