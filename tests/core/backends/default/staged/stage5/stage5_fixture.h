#pragma once
// Test support of the Stage 5 tests: block plans lowered from real Cypher,
// and a connection with the graph schema, the SQL functions and a small
// graph, on which a hand-built binds table __binds_1 is projected.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/entity_value_function.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/staged/stage5/emit_stage5.h"
#include "core/engine/ir/lower_block.h"
#include "core/engine/segment.h"
#include "ql/analyzer/analyzed_parse.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::staged::testing {

using engine::ir::HybridPlan;

inline HybridPlan last_block_plan(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  const auto& clauses = std::get<ql::QueryStatement>(statements->front()).clauses;
  const auto blocks = engine::segment_statement(clauses);
  engine::ir::FunctionRegistry registry;
  engine::ir::CarriedScope scope;
  return engine::ir::lower_hybrid_segment(blocks.back(), registry, scope);
}

// The plan of the block at `index`, the blocks before it lowered first.
inline HybridPlan block_plan(const std::string& query, std::size_t index) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  const auto blocks = engine::segment_statement(std::get<ql::QueryStatement>(statements->front()).clauses);
  engine::ir::FunctionRegistry registry;
  engine::ir::CarriedScope scope;
  for (std::size_t i = 0;; ++i) {
    HybridPlan plan = engine::ir::lower_hybrid_segment(blocks.at(i), registry, scope);
    if (i == index) return plan;
    scope = engine::ir::hand_over_scope(scope, plan);
  }
}

// Node 1 (:Person {name: 'Ann', age: 41}), node 2 (no labels, no
// properties), node 3 (:P {name: 'x'}), relationship 1 (1)-[:KNOWS
// {since: 2001}]->(2).
class Stage5Return : public types::testing::SqlFunctionTest {
 protected:
  void SetUp() override {
    SqlFunctionTest::SetUp();
    backend::register_entity_value_function(db_);
    schema::create_graph_schema(db_);
    exec("INSERT INTO key_dict(id, name) VALUES (1, 'name'), (2, 'age'), (3, 'since');"
         "INSERT INTO label_type(id, type) VALUES (1, 'Person'), (2, 'P');"
         "INSERT INTO label_group(id, signature, labels_json) VALUES (2, '1', '[\"Person\"]'), (3, '2', '[\"P\"]');"
         "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (3, 2, 0);"
         "INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 1), (3, 3);"
         "INSERT INTO node_property VALUES (1, 1, 'Ann'), (1, 2, 41), (3, 1, 'x');"
         "INSERT INTO edge_type(id, type) VALUES (1, 'KNOWS');"
         "INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1);"
         "INSERT INTO edge_property VALUES (1, 3, 2001);");
  }

  // The binds table __binds_1 with the columns after __rn and the rows.
  void binds(const std::vector<std::string>& columns, const std::string& rows) {
    exec("DROP TABLE IF EXISTS temp.__binds_1");
    std::string ddl = "CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY";
    stage3_.schema.columns.clear();
    for (const std::string& column : columns) {
      ddl += ", " + column;
      stage3_.schema.columns.push_back(BindsColumn{column.substr(0, column.find(' '))});
    }
    exec((ddl + ")").c_str());
    if (!rows.empty()) exec(("INSERT INTO __binds_1 VALUES " + rows).c_str());
  }

  // The YieldSelect of the plan's RETURN: its last step, after at most the
  // one that computes items that may fail on the rows paging cuts.
  engine::op::YieldSelect select_of(const HybridPlan& plan) {
    const Stage5Output out = emit_stage5(Stage5Context{}, stage3_, plan);
    EXPECT_EQ(out.result, Stage5Result::Final);
    const bool checked = out.steps.size() == 2u && std::holds_alternative<engine::op::Exec>(out.steps.front());
    EXPECT_TRUE(out.steps.size() == 1u || checked);
    return std::get<engine::op::YieldSelect>(out.steps.at(out.steps.size() - 1));
  }

  // Header line of column names, then one line per row; blobs as their tag
  // in hex, ':' and the rest as text.
  std::string run(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      return "prepare error: " + std::string(sqlite3_errmsg(db_));
    std::ostringstream out;
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) out << (i ? "|" : "") << sqlite3_column_name(stmt, i);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      out << "\n";
      for (int i = 0; i < count; ++i) {
        out << (i ? "|" : "");
        if (sqlite3_column_type(stmt, i) == SQLITE_BLOB && sqlite3_column_bytes(stmt, i) > 1) {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
          char tag[3];
          std::snprintf(tag, sizeof tag, "%02X", bytes[0]);
          out << tag << ":"
              << std::string(reinterpret_cast<const char*>(bytes) + 1,
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)) - 1);
        } else {
          out << types::sql_literal_from_cell(types::stored_cell_ref(stmt, i));
        }
      }
    }
    if (rc != SQLITE_DONE) out << "\nerror: " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return out.str();
  }

  std::string returned(const std::string& query) {
    try {
      return run(select_of(last_block_plan(query)).select_sql);
    } catch (const EngineError& e) {
      return "engine error: " + e.message();
    }
  }

  StageOutput stage3_ = [] {
    StageOutput out;
    out.table = "__binds_1";
    return out;
  }();
};

}  // namespace zarn::staged::testing
