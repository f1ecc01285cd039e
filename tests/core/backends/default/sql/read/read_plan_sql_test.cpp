// Read plans compiled to SQL and run on a real schema holding a small graph
// inserted with raw SQL: patterns from real analysed queries, projections
// built by hand.

#include "core/backends/default/sql/read/read_plan_sql.h"

#include "core/backends/default/sql/read/general_read.h"
#include "read_plan_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/schema.h"
#include "core/engine/ir/lower_match.h"
#include "ql/analyzer/analyzed_parse.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql::read {
namespace {

using engine::ir::AggArg;
using engine::ir::AggItem;
using engine::ir::AggKind;
using engine::ir::IRExpr;
using engine::ir::ReadPlan;
using engine::ir::ReturnItem;
using testing::ReadPlanSql;

TEST_F(ReadPlanSql, EntitiesOrderedAndLimited) {
  ReadPlan plan = plan_of("MATCH (a:Person)-[r:KNOWS]->(b)");
  auto& projection = plan.projection;
  // The third item's output name, b.name, is what order_by refers to below; ordering goes by
  // output names, not by slots.
  projection.items = {ReturnItem::Node{node(plan, "a"), "a"}, ReturnItem::Edge{edge(plan, "r"), "r"},
                      ReturnItem::NodeProperty{node(plan, "b"), "name", "b.name"}};
  projection.order_by = {{"b.name", ql::SortOrder::Asc}};
  projection.limit = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{2})});
  // The four KNOWS relationships end at Bob, Cid, Cid and Ann. Sorted by b.name, the first two
  // rows are relationship 4 (Cid to Ann) and relationship 1 (Ann to Bob). The limit of 2 stops
  // before the tie between the two Cid rows, so the result is fixed.
  EXPECT_EQ(rows(plan), (std::vector<std::string>{
                            R"({"identity":3,"labels":["Person"],"properties":{"name":"Cid"},"elementId":"3"} | )"
                            R"({"identity":4,"start":3,"end":1,"type":"KNOWS","properties":{},"elementId":"4"} | "Ann")",
                            R"({"identity":1,"labels":["Person"],"properties":{"name":"Ann"},"elementId":"1"} | )"
                            R"({"identity":1,"start":1,"end":2,"type":"KNOWS","properties":{"since":2020},"elementId":"1"} | "Bob")",
                        }));
  // The same values from the joined property tables when nothing is paged.
  projection.order_by.clear();
  projection.limit.reset();
  // Without an order the rows may come in any sequence, so they are counted instead of compared.
  // Ann starts relationships 1 and 2, hence two of the four rows.
  const std::vector<std::string> unpaged = rows(plan);
  EXPECT_EQ(unpaged.size(), 4u);
  EXPECT_EQ(std::count_if(unpaged.begin(), unpaged.end(),
                          [](const std::string& row) { return row.starts_with(R"({"identity":1,"labels":["Person"],"properties":{"name":"Ann"})"); }),
            2);
}

TEST_F(ReadPlanSql, GroupingDistinctAndPaging) {
  ReadPlan plan = plan_of("MATCH (a:Person)-[r:KNOWS]->(b)");
  auto& projection = plan.projection;
  projection.items = {ReturnItem::NodeProperty{node(plan, "a"), "name", "name"},
                      ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false, "n"}}};
  // The items are built by hand, so the flag that lowering would otherwise provide has to be set
  // by hand too.
  projection.aggregating = true;
  // Bob and Cid both have a count of 1, so the name is needed as a second key to fix their order.
  projection.order_by = {{"n", ql::SortOrder::Desc}, {"name", ql::SortOrder::Asc}};
  EXPECT_EQ(rows(plan), (std::vector<std::string>{R"("Ann" | 2)", R"("Bob" | 1)", R"("Cid" | 1)"}));
  // Paging applies to the sorted groups: skipping Ann and taking one leaves Bob.
  projection.skip = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  projection.limit = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  EXPECT_EQ(rows(plan), (std::vector<std::string>{R"("Bob" | 1)"}));

  ReadPlan types = plan_of("MATCH (a)-[r]->(b)");
  types.projection.items = {ReturnItem::EdgeType{edge(types, "r"), "t"}};
  types.projection.distinct = true;
  types.projection.order_by = {{"t", ql::SortOrder::Asc}};
  // Five relationships, four KNOWS and one LOOP, collapse to two rows.
  EXPECT_EQ(rows(types), (std::vector<std::string>{R"("KNOWS")", R"("LOOP")"}));
}

TEST_F(ReadPlanSql, NodeLimitKeepsSkippedRows) {
  ReadPlan plan = plan_of("MATCH (n:Person)");
  plan.projection.items = {ReturnItem::NodeId{node(plan, "n"), "id"}};
  plan.projection.limit = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{2})});
  EXPECT_EQ(rows(plan).size(), 2u);
  // The limit followed by a closing parenthesis shows that it was put inside a nested SELECT,
  // where it cuts the nodes early.
  EXPECT_NE(sql(plan).find("LIMIT 2\n)"), std::string::npos) << sql(plan);
  plan.projection.skip = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{2})});
  // Three persons minus two skipped leaves one. The inner limit therefore has to let the skipped
  // rows through as well: with an inner LIMIT 2, the outer skip would drop both rows and return
  // none.
  EXPECT_EQ(rows(plan).size(), 1u) << sql(plan);
}

TEST_F(ReadPlanSql, LabelsAndTypesTheCatalogLacks) {
  // A count without grouping keys yields one row even when nothing matches, so an empty match
  // shows as "0" and not as an empty list.
  const auto count_rows = [&](const std::string& query) {
    ReadPlan plan = plan_of(query);
    plan.projection.items = {ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false, "c"}}};
    plan.projection.aggregating = true;
    return rows(plan);
  };
  using Rows = std::vector<std::string>;
  // Both labels exist, but no label group holds the two together.
  EXPECT_EQ(count_rows("MATCH (n:A:B)"), Rows{"0"});
  EXPECT_EQ(count_rows("MATCH (n:A)"), Rows{"1"});
  EXPECT_EQ(count_rows("MATCH (n:Nope)"), Rows{"0"});
  // A type without an id drops only its own relationships.
  EXPECT_EQ(count_rows("MATCH (a)-[r:KNOWS|NOPE]->(b)"), Rows{"4"});
  // When none of the named types has an id, the pattern must match nothing. Dropping the type
  // condition instead would count all five relationships.
  EXPECT_EQ(count_rows("MATCH (a)-[r:NOPE]->(b)"), Rows{"0"});
  // An undirected pattern finds a self-loop once, other relationships both ways.
  EXPECT_EQ(count_rows("MATCH ()-[r:LOOP]-()"), Rows{"1"});
  // The four KNOWS relationships are each found from both ends, 4 * 2 = 8. The LOOP is left out
  // because node 6 is not a Person.
  EXPECT_EQ(count_rows("MATCH (a:Person)-[r]-(b)"), Rows{"8"});
  // Relationships of one pattern are distinct.
  EXPECT_EQ(count_rows("MATCH (a)-[r:KNOWS]->(b)-[s:KNOWS]->(c)"), Rows{"5"});
  // The pairs are 1->2->3, 1->3->1, 2->3->1, 3->1->2 and 3->1->3. Splitting the path at b into two
  // patterns of one MATCH must give the same five.
  EXPECT_EQ(count_rows("MATCH (a)-[r:KNOWS]->(b), (b)-[s:KNOWS]->(c)"), Rows{"5"});
}

TEST_F(ReadPlanSql, WrappersKeepTheTableListApart) {
  // A literal in the table list holding the SELECT line must not be taken
  // for the start of the main SELECT.
  const MainRead main{"WITH x AS (SELECT '\nSELECT\n' AS v)\n\n", "SELECT\n    x.v AS \"v\"\nFROM x\n"};
  engine::ir::Projection projection;
  projection.items = {ReturnItem::Scalar{IRExpr(IRExpr::Var{"v"}), "v"}};
  projection.order_by = {{"v", ql::SortOrder::Asc}};
  // The ordering forces a wrapper around the main SELECT. Cutting the joined text at the first
  // SELECT line would split the literal, so the table list and the SELECT are handed over as
  // separate strings.
  EXPECT_EQ(query(emit_read(main, projection)), "'\nSELECT\n'");
  projection.limit = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  EXPECT_EQ(query(emit_read_limited(main, projection)), "'\nSELECT\n'");
}

// The reason check and the compiler have to agree: a plan with a reason must also fail to compile,
// so a caller that skips the check gets an error and not wrong rows.
TEST_F(ReadPlanSql, RefusesWhatItCannotCompileYet) {
  const char* const two_segments = "MATCH (a)-[r*1..2]->(b)-[s*1..2]->(c)";
  EXPECT_TRUE(read_plan_unsupported_reason(plan_of(two_segments)));
  // The relationship filter reads a property of another variable, a.x; the same shape with the
  // constant 1 is accepted below.
  EXPECT_TRUE(read_plan_unsupported_reason(plan_of("MATCH (a)-[*1..2 {w: a.x}]->(b)")));
  EXPECT_FALSE(read_plan_unsupported_reason(plan_of("MATCH ()-[*1..1]-()")));
  EXPECT_FALSE(read_plan_unsupported_reason(plan_of("MATCH (a)-[r*1..2 {w: 1}]->(b)")));
  EXPECT_FALSE(read_plan_unsupported_reason(plan_of("MATCH (n) WHERE n.name = 'Ann'")));
  EXPECT_FALSE(read_plan_unsupported_reason(plan_of("MATCH (n {name: 'Ann'})")));
  EXPECT_FALSE(read_plan_unsupported_reason(plan_of("MATCH (n)-[r]->(m)")));
  // Two variable-length segments in one pattern are refused as an Internal error whose message
  // says they are not supported.
  try {
    sql(plan_of(two_segments));
    ADD_FAILURE() << "no failure";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Internal);
    EXPECT_NE(e.message().find("not supported"), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace zarn::sql::read
