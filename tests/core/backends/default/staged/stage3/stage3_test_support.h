#pragma once
// Test support for Stage 3: block plans lowered from real analysed queries,
// and a connection with the graph schema on which the emitted steps run.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/backends/default/schema.h"
#include "core/backends/default/staged/stage3/emit_stage3.h"
#include "core/engine/ir/lower_block.h"
#include "core/engine/op.h"
#include "ql/analyzer/analyzed_parse.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::staged::testing {

// A:1 -R1-> 2, A:3 -R2-> 4, 2 -T3-> 2 (a self-loop), C:5, C:6; k is 1, 2, 3
// on nodes 1, 2, 3.
inline constexpr const char* kSmallGraphSql = R"(
INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'C');
INSERT OR IGNORE INTO label_group(id, signature, labels_json) VALUES (1, '', '[]');
INSERT INTO label_group(id, signature, labels_json) VALUES (2, 'A', '["A"]'), (3, 'C', '["C"]');
INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (3, 2, 0);
INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 1), (3, 2), (4, 1), (5, 3), (6, 3);
INSERT INTO edge_type(id, type) VALUES (1, 'R'), (2, 'T');
INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1), (2, 3, 4, 1), (3, 2, 2, 2);
INSERT INTO key_dict(id, name) VALUES (1, 'k');
INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 1), (2, 1, 2), (3, 1, 3);
)";

// The plans of every block of `query`, lowered in order with one carried
// scope.
inline std::vector<engine::ir::HybridPlan> block_plans(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  const auto& clauses = std::get<ql::QueryStatement>(statements->front()).clauses;
  static const engine::ir::FunctionRegistry registry;
  engine::ir::CarriedScope scope;
  std::vector<engine::ir::HybridPlan> plans;
  for (const engine::StatementBlock& block : engine::segment_statement(clauses)) {
    plans.push_back(engine::ir::lower_hybrid_segment(block, registry, scope));
  }
  return plans;
}

// A connection with the SQL functions and the graph schema.
class Stage3SqlTest : public types::testing::SqlFunctionTest {
 protected:
  void SetUp() override {
    SqlFunctionTest::SetUp();
    schema::create_graph_schema(db_);
  }

  // Stage 3 of the query's last block, filling "__binds_2" (from `seed`, when
  // given) with the dictionary ids `ids`.
  static StageOutput emit_last_block(const std::string& query, const BlockIds& ids,
                                     std::optional<SeedTable> seed = std::nullopt) {
    Stage3Context context;
    context.block_ids = &ids;
    context.inputs.binds_table = "__binds_2";
    context.inputs.seed = std::move(seed);
    return emit_stage3(context, 3, block_plans(query).back());
  }

  // Runs the SQL and the callbacks of every step; other steps are not
  // expected here.
  void run(const std::vector<engine::Op>& ops) {
    for (const engine::Op& op : ops) {
      if (const auto* callback = std::get_if<engine::op::CallbackFn>(&op)) {
        callback->f(db_);
        continue;
      }
      const auto* exec = std::get_if<engine::op::Exec>(&op);
      ASSERT_NE(exec, nullptr) << "step " << op.index();
      char* message = nullptr;
      const int rc = sqlite3_exec(db_, exec->sql.c_str(), nullptr, nullptr, &message);
      const std::string error = message != nullptr ? message : "";
      sqlite3_free(message);
      ASSERT_EQ(rc, SQLITE_OK) << error << "\n" << exec->sql;
    }
  }

  // Every row of the query, cells as SQL literals joined by "|", rows by ";".
  std::string rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return "prepare error: " + std::string(sqlite3_errmsg(db_));
    }
    std::string out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!out.empty()) out += ";";
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        out += (i > 0 ? "|" : "") + types::sql_literal_from_cell(types::stored_cell_ref(stmt, i));
      }
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

}  // namespace zarn::staged::testing
