// Values that writes store: constant literals, binds-only and row-aware
// lowering, evaluated over a binds table on a real schema.

#include "core/backends/default/staged/stage4/write_expr_sql.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/backends/default/staged/stage4/stage4_test_support.h"
#include "core/backends/default/staged/stage4/write_constants.h"

namespace zarn::staged::testing {
namespace {

using Rows = std::vector<std::string>;
using engine::ir::ResolvedIRExpr;
using stage4::RowJoins;
using stage4::WriteNames;

// A whole float keeps its decimal point, because SQLite would read a bare 1 as an integer and lose
// the type. Booleans become one-byte blobs, which keeps true apart from the integer 1, and a quote
// inside text is doubled.
TEST(WriteConstants, StoredLiterals) {
  const std::pair<ql::PrimV, std::string> cases[] = {
      {ql::PrimV(1.0), "1.0"},
      {ql::PrimV(1.5), "1.5"},
      {ql::PrimV(std::int64_t{-3}), "-3"},
      {ql::PrimV(true), "X'01'"},
      {ql::PrimV(false), "X'00'"},
      {ql::PrimV(std::string("it's")), "'it''s'"},
      {ql::PrimV(ql::NullV{}), "NULL"},
  };
  for (const auto& [constant, expected] : cases) EXPECT_EQ(stage4::stage4_const_sql(constant), expected);
  // The with_null form carries a flag beside the SQL, so a null constant can be told apart without
  // comparing text.
  EXPECT_TRUE(stage4::stage4_const_sql_with_null(ql::PrimV(ql::NullV{})).is_null);
  EXPECT_TRUE(stage4::stage4_const_sql(ql::PrimV(std::vector<std::int64_t>{1, 2})).starts_with("X'"));
  // Reaching ADD_FAILURE means that nothing was thrown; without it a missing error would let the
  // test pass.
  try {
    stage4::stage4_const_sql(ql::PrimV(std::numeric_limits<double>::infinity()));
    ADD_FAILURE() << "a non-finite float has no stored literal";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.rendered(), "Invalid query: unsupported Stage4 shape: non-finite float literal");
  }
}

// Lowers one value expression and reads it back over the binds table. value_of needs a plan whose
// first write is a CREATE, since std::get throws for another kind, and it takes the first dynamic
// property of the last node created.
class WriteExprSqlTest : public Stage4Test {
 protected:
  // The value of property v of the CREATE in `query`.
  static ResolvedIRExpr value_of(const engine::ir::HybridPlan& plan) {
    const auto& create = std::get<engine::ir::CreateWrite>(plan.writes.front());
    return create.nodes.back().dynamic_props.front().second;
  }

  // The value over every binds row, in __rn order.
  std::vector<std::string> values(const std::string& sql, const RowJoins& joins = {}) {
    // The alias b must match the prefix in the lowered SQL, and the joins follow it because their
    // conditions may refer to b.
    return rows("SELECT " + sql + " FROM __binds_1 b" + joins.sql() + " ORDER BY b.__rn");
  }
};

// Value variables read their column, else the carried column of that slot;
// row fields read their column, else the field out of the row's value.
TEST_F(WriteExprSqlTest, BindsOnlyColumns) {
  // Only m__id and the bare k count as carried slots here, hence Var(0), Var(1) and a length of 2
  // in the error for Var(2). The __merge_ column, the __value columns and row__a are passed over,
  // so adding or reordering columns can shift the slots.
  const StageOutput stage3 = binds({"m__id", "__merge_x__id", "k__value", "k", "row__value", "row__a"},
                                   "(1, 7, 8, 'kv', 'k', CAST(X'03' || json_object('a', 1, 'b', 2) AS BLOB), 'fa')");
  const std::vector<std::string> nodes, edges, no_values;
  const std::vector<std::string> value_vars{"k"};
  const auto sql_of = [&](const std::vector<std::string>& vars, const ResolvedIRExpr& expr) {
    return stage4::binds_write_expr_sql(WriteNames{nodes, edges, vars}, stage3.schema, expr);
  };
  EXPECT_EQ(sql_of(value_vars, ResolvedIRExpr(ResolvedIRExpr::Var{0})), "b.\"k\"");
  EXPECT_EQ(sql_of(no_values, ResolvedIRExpr(ResolvedIRExpr::Var{0})), "b.\"m__id\"");
  EXPECT_EQ(sql_of(no_values, ResolvedIRExpr(ResolvedIRExpr::Var{1})), "b.\"k\"");
  EXPECT_EQ(sql_of(no_values, ResolvedIRExpr(ResolvedIRExpr::RowField{"row", "a"})), "b.\"row__a\"");
  // There is no row__b column, so b is taken from the map in row__value and gives 2. This one is
  // run, while the others compare SQL text.
  EXPECT_EQ(values(sql_of(no_values, ResolvedIRExpr(ResolvedIRExpr::RowField{"row", "b"}))), (Rows{"2"}));
  const std::pair<ResolvedIRExpr, std::string> errors[] = {
      {ResolvedIRExpr(ResolvedIRExpr::Var{2}),
       "Invalid query: unsupported Stage4 shape: Var(2) out of bounds (carry_slots.len()=2)"},
      {ResolvedIRExpr(ResolvedIRExpr::RowField{"other", "a"}),
       "Internal error: bind column 'other__a' missing from Stage3 schema (did Stage2 include it in bind_vars?)"},
      {ResolvedIRExpr(ResolvedIRExpr::Graph{engine::ir::ResolvedGraphSelector::NodeId{0}}),
       "Invalid query: unsupported Stage4 shape: MERGE/SET binds-only lowering does not support graph "
       "expressions; use row-aware lowering"},
      {ResolvedIRExpr(ResolvedIRExpr::RuntimeNan{}),
       "Invalid query: unsupported Stage4 shape: runtime refs cannot be written as properties"},
  };
  for (const auto& [expr, message] : errors) {
    try {
      sql_of(no_values, expr);
      ADD_FAILURE() << message;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.rendered(), message);
    }
  }
}

// Property reads join once per (variable, key); relationship ends read
// through the relationship.
TEST_F(WriteExprSqlTest, RowAwareGraphReads) {
  ensure_names({"x", "y"}, {}, {"R"});
  // The keys were ensured in the order x, y on a new schema, so x has id 1 and y id 2. That gives
  // n.x = 2, n.y = 3 and m.x = 10.
  exec("INSERT INTO node(id) VALUES (1), (2); INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1);"
       "INSERT INTO node_property VALUES (1, 1, 2), (1, 2, 3), (2, 1, 10);");
  const StageOutput stage3 = binds({"n__id", "r__id", "m__id"}, "(1, 1, 1, 2), (2, NULL, NULL, NULL)");
  Stage4Context context;
  context.block_ids = &ids;
  const auto plan = plan_of("MATCH (n)-[r:R]->(m) CREATE (:N {v: n.x + n.x * n.y + m.x})");
  RowJoins joins;
  // Lowering appends to joins as it meets property reads, so it has to run before joins is counted
  // or rendered.
  const std::string sql =
      stage4::row_write_expr_sql(context, WriteNames::of(plan, &ids), stage3.schema, "b", joins, value_of(plan));
  // n.x occurs twice but shares a join; with n.y and m.x that makes three.
  EXPECT_EQ(joins.lines.size(), 3u);
  // Row 1 gives 2 + 2 * 3 + 10 = 18. In row 2 m is null, so the sum is null, yet the row must
  // stay: a join that dropped unmatched rows would return 18 alone.
  EXPECT_EQ(values(sql, joins), (Rows{"18", "NULL"}));
}

}  // namespace
}  // namespace zarn::staged::testing
