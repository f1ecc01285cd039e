// The Stage 4 entry: the frame of the steps around a block's writes.

#include "core/backends/default/staged/stage4/emit_stage4.h"

#include <gtest/gtest.h>

#include "core/backends/default/staged/stage4/stage4_test_support.h"

namespace zarn::staged::testing {
namespace {

std::string all_sql(const Stage4Output& output) {
  std::string text;
  for (const engine::Op& op : output.steps) {
    if (const auto* step = std::get_if<engine::op::Exec>(&op)) text += step->sql;
  }
  return text;
}

class EmitStage4Test : public Stage4Test {};

TEST_F(EmitStage4Test, BlockWithoutWritesEmitsNothing) {
  const StageOutput stage3 = binds({"n__id"}, "(1, 1)");
  const Stage4Output output = emit(stage3, plan_of("MATCH (n) RETURN n"));
  EXPECT_TRUE(output.steps.empty());
  EXPECT_EQ(output.temp_counter, 2u);
  EXPECT_FALSE(output.deleted_edge_types);
}

// One transaction per block; temporary names continue the counter; without
// kept graph shape nothing names the shape tables.
TEST_F(EmitStage4Test, StepsFramedByTransaction) {
  ensure_names({"k"}, {"A"}, {"R"});
  const StageOutput stage3 = binds({}, "(1)");
  const auto plan = plan_of("CREATE (a:A {k: 1})-[:R]->(:A)");
  for (const bool keep : {true, false}) {
    const Stage4Output output = emit(stage3, plan, keep);
    ASSERT_GE(output.steps.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<engine::op::BeginImmediate>(output.steps.front()));
    EXPECT_TRUE(std::holds_alternative<engine::op::Commit>(output.steps.back()));
    // __new_a, then the relationship's two tables unless it takes the plain path.
    EXPECT_EQ(output.temp_counter, keep ? 5u : 3u);
    const std::string sql = all_sql(output);
    EXPECT_EQ(sql.find("__zarn_gs_") != std::string::npos, keep);
    EXPECT_EQ(sql.find("graph_shape_") != std::string::npos, keep);
  }
}

// Names the block's dictionary snapshot lacks are planner defects: the
// runtime ensures every name before Stage 4 runs.
TEST_F(EmitStage4Test, NamesWithoutDictionaryIdsAreInternal) {
  ensure_names({"k"}, {"A"}, {"R"});
  ids.label_ids["B"] = -1;
  const StageOutput stage3 = binds({}, "(1)");
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE (:B)", "missing label_id for 'B'"},
      {"CREATE (:A {j: 1})", "missing key_id for 'j'"},
      {"CREATE (:A)-[:S]->()", "missing edge_type_id for 'S'"},
  };
  for (const auto& [query, message] : cases) {
    try {
      emit(stage3, plan_of(query));
      ADD_FAILURE() << query;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Internal) << query;
      EXPECT_EQ(e.message(), message) << query;
    }
  }
}

}  // namespace
}  // namespace zarn::staged::testing
