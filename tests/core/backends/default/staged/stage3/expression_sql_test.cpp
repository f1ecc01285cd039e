// Expressions Stage 3 evaluates per row: their SQL grows linearly with
// the nesting of boolean operators, ranges computed from the row stop
// where Cypher stops them, and a variable outside the block's scope is a
// shape error, not a crash.
#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/staged/stage3/emit_stage3.h"
#include "stage3_test_support.h"

namespace zarn::staged::expression_sql_test {

class Stage3ExpressionSql : public testing::Stage3SqlTest {
 protected:
  StageOutput emit(const std::string& query, std::optional<SeedTable> seed = std::nullopt) {
    return emit_last_block(query, ids_, std::move(seed));
  }

  static std::size_t sql_size(const StageOutput& output) {
    std::size_t size = 0;
    for (const engine::Op& op : output.ops) {
      if (const auto* exec = std::get_if<engine::op::Exec>(&op)) size += exec->sql.size();
    }
    return size;
  }

  // A seed of one carried value n per row.
  void seed_values(const std::string& values) {
    run({engine::op::Exec{"DROP TABLE IF EXISTS \"__binds_1\"; CREATE TEMP TABLE \"__binds_1\"(\"__rn\" INTEGER "
                          "PRIMARY KEY, \"n__value\" BLOB); INSERT INTO \"__binds_1\"(\"n__value\") VALUES " +
                          values + ";"}});
  }

  BlockIds ids_{{{"k", 1}}, {{"A", 1}}, {}, {}, {}};
};

// NOT (... AND ...) nested `depth` times around a comparison of `operand`.
std::string nested_condition(const std::string& operand, int depth) {
  std::string condition = operand + " > 0";
  for (int i = 0; i < depth; ++i) condition = "NOT (" + condition + " AND " + operand + " < " + std::to_string(i) + ")";
  return condition;
}

TEST_F(Stage3ExpressionSql, BooleanNestingGrowsTheSqlLinearly) {
  const SeedTable seed{"__binds_1", {"__rn", "n__value"}};
  const struct {
    std::string (*query)(int depth);
    bool seeded;
  } shapes[] = {
      {[](int d) { return "UNWIND [1] AS n WITH n UNWIND [" + nested_condition("n", d) + "] AS v CREATE ()"; }, true},
      {[](int d) { return "UNWIND [x IN [1, 2] WHERE " + nested_condition("x", d) + "] AS v CREATE ()"; }, false},
      {[](int d) { return "MATCH (m:A) WHERE " + nested_condition("m.k", d) + " SET m.x = 1"; }, false},
  };
  for (const auto& shape : shapes) {
    const auto size_at = [&](int depth) {
      return sql_size(emit(shape.query(depth), shape.seeded ? std::optional<SeedTable>(seed) : std::nullopt));
    };
    const std::size_t s8 = size_at(8), s16 = size_at(16), s32 = size_at(32);
    ASSERT_LT(s8, s16) << shape.query(8);
    // Doubling the depth adds about twice what the previous doubling added.
    EXPECT_LE(s32 - s16, 2 * (s16 - s8) + 64) << shape.query(8);
  }
  // The deepest form still runs and keeps the rows its condition holds for.
  seed_values("(1), (-5), (NULL)");
  const StageOutput output = emit("UNWIND [1] AS n WITH n UNWIND [" + nested_condition("n", 3) + "] AS v CREATE ()",
                                  seed);
  run(output.ops);
  EXPECT_EQ(rows("SELECT \"v__value\" FROM \"__binds_2\" ORDER BY \"__rn\""), "X'00';X'01';NULL");
}

TEST_F(Stage3ExpressionSql, RangesFromTheRowStopWhereCypherDoes) {
  const SeedTable seed{"__binds_1", {"__rn", "n__value"}};
  seed_values("(0), (3), (NULL)");
  const struct {
    std::string range;
    std::string values;  // per seed row n = 0, 3, NULL, in __rn order
  } cases[] = {
      {"range(1, n, 1)", "1;2;3"},
      {"range(1, n)", "1;2;3"},
      {"range(n, 1, -1)", "3;2;1"},
      {"range(n, 0, -2)", "0;3;1"},
      {"range(n, n)", "0;3"},
  };
  for (const auto& c : cases) {
    const StageOutput output = emit("UNWIND [0] AS n WITH n UNWIND " + c.range + " AS i CREATE ()", seed);
    run(output.ops);
    EXPECT_EQ(rows("SELECT \"i__value\" FROM \"__binds_2\" ORDER BY \"__rn\""), c.values) << c.range;
  }
  // A zero step is an error, not an empty range.
  std::string error;
  for (const engine::Op& op : emit("UNWIND [0] AS n WITH n UNWIND range(1, n, 0) AS i CREATE ()", seed).ops) {
    const auto* exec = std::get_if<engine::op::Exec>(&op);
    ASSERT_NE(exec, nullptr);
    char* message = nullptr;
    if (sqlite3_exec(db_, exec->sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message;
    sqlite3_free(message);
    if (!error.empty()) break;
  }
  EXPECT_EQ(error, "ArgumentError: NumberOutOfRange: range() step must not be zero");
}

TEST_F(Stage3ExpressionSql, VariablesOutsideTheBlockAreShapeErrors) {
  engine::ir::HybridPlan plan = testing::block_plans("UNWIND [3] AS n WITH n UNWIND [n] AS i CREATE ()").back();
  ASSERT_EQ(plan.unwinds.size(), 1u);
  engine::ir::ResolvedIRExpr::List list;
  list.items.emplace_back(engine::ir::ResolvedIRExpr(engine::ir::ResolvedIRExpr::Var{99}));
  list.items.emplace_back(engine::ir::ResolvedIRExpr(engine::ir::ResolvedIRExpr::Var{0}));
  plan.unwinds.front().source = engine::ir::ResolvedIRExpr(std::move(list));
  Stage3Context context;
  context.block_ids = &ids_;
  context.inputs.binds_table = "__binds_2";
  context.inputs.seed = SeedTable{"__binds_1", {"__rn", "n__value"}};
  try {
    emit_stage3(context, 3, plan);
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    EXPECT_EQ(e.message(), "unsupported Stage3 shape: dynamic UNWIND expression var id out of bounds");
  }
}

}  // namespace zarn::staged::expression_sql_test
