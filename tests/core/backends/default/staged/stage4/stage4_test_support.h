#pragma once
// Test support for Stage 4: a connection with the graph schema and the SQL
// functions, plans lowered from real Cypher, a binds table the test fills by
// hand (as Stage 3 would), and a runner for the emitted steps.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/emit_stage4.h"
#include "core/engine/ir/lower_block.h"
#include "ql/analyzer/analyzed_parse.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::staged::testing {

class Stage4Test : public types::testing::SqlFunctionTest {
 protected:
  void SetUp() override {
    SqlFunctionTest::SetUp();
    schema::create_graph_schema(db_);
  }

  // The first block of the statement.
  static engine::ir::HybridPlan plan_of(const std::string& query) {
    auto statements = ql::parse_and_analyze(query);
    if (!statements) throw std::runtime_error(statements.error());
    const auto blocks = engine::segment_statement(std::get<ql::QueryStatement>(statements->front()).clauses);
    engine::ir::FunctionRegistry registry;
    engine::ir::CarriedScope scope;
    return engine::ir::lower_hybrid_segment(blocks.front(), registry, scope);
  }

  // Dictionary rows for the names, as the runtime ensures them before a block.
  void ensure_names(const std::vector<std::string>& keys, const std::vector<std::string>& labels,
                    const std::vector<std::string>& types) {
    ensure(keys, "key_dict", "name", ids.key_ids);
    ensure(labels, "label_type", "type", ids.label_ids);
    ensure(types, "edge_type", "type", ids.edge_type_ids);
  }

  // A binds table __binds_1 with the columns (all nullable) and the rows
  // given as SQL VALUES tuples, __rn first.
  StageOutput binds(const std::vector<std::string>& columns, const std::string& rows) {
    StageOutput out;
    out.table = "__binds_1";
    std::string ddl = "CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY";
    for (const std::string& column : columns) {
      out.schema.columns.push_back(BindsColumn{column});
      if (column.ends_with("__id")) out.schema.kinds[column.substr(0, column.size() - 4)] = BindsKind::Node;
      ddl += ", " + sql::quote_ident(column);
    }
    exec((ddl + ");").c_str());
    exec(("INSERT INTO __binds_1 VALUES " + rows + ";").c_str());
    return out;
  }

  // Runs the steps as the statement driver would; "" or the first error.
  std::string run(const Stage4Output& output) {
    for (const engine::Op& op : output.steps) {
      std::string sql;
      if (std::holds_alternative<engine::op::BeginImmediate>(op)) sql = "BEGIN IMMEDIATE";
      if (std::holds_alternative<engine::op::Commit>(op)) sql = "COMMIT";
      if (const auto* step = std::get_if<engine::op::Exec>(&op)) sql = step->sql;
      if (const auto* callback = std::get_if<engine::op::CallbackFn>(&op)) {
        try {
          callback->f(db_);
        } catch (const EngineError& error) {
          sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
          return error.message();
        }
        continue;
      }
      if (sql.empty()) return "unexpected step";
      char* error = nullptr;
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error != nullptr ? error : "?";
        sqlite3_free(error);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return message + "\n" + sql;
      }
    }
    return "";
  }

  Stage4Output emit(const StageOutput& stage3, const engine::ir::HybridPlan& plan, bool keep_graph_shape = true) {
    Stage4Context context;
    context.block_ids = &ids;
    context.keep_graph_shape = keep_graph_shape;
    return emit_stage4(context, 2, stage3, plan);
  }

  // Plans and runs; "" or the error.
  std::string create(const StageOutput& stage3, const std::string& query, bool keep_graph_shape = true) {
    try {
      return run(emit(stage3, plan_of(query), keep_graph_shape));
    } catch (const EngineError& e) {
      return e.rendered();
    }
  }

  // Every row of the query, cells as SQL literals joined by "|".
  std::vector<std::string> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {sqlite3_errmsg(db_)};
    std::vector<std::string> out;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += "|";
        row += types::sql_literal_from_cell(types::stored_cell_ref(stmt, i));
      }
      out.push_back(row);
    }
    if (rc != SQLITE_DONE) out.push_back("error: " + std::string(sqlite3_errmsg(db_)));
    sqlite3_finalize(stmt);
    return out;
  }

  BlockIds ids;

 private:
  void ensure(const std::vector<std::string>& names, const std::string& table, const std::string& column,
              std::map<std::string, std::int64_t>& into) {
    for (const std::string& name : names) {
      sqlite3_stmt* stmt = nullptr;
      const std::string insert = "INSERT OR IGNORE INTO " + table + "(" + column + ") VALUES (?1)";
      sqlite3_prepare_v2(db_, insert.c_str(), -1, &stmt, nullptr);
      sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(stmt);
      sqlite3_finalize(stmt);
      const std::string select = "SELECT id FROM " + table + " WHERE " + column + " = ?1";
      sqlite3_prepare_v2(db_, select.c_str(), -1, &stmt, nullptr);
      sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW) into[name] = sqlite3_column_int64(stmt, 0);
      sqlite3_finalize(stmt);
    }
  }
};

}  // namespace zarn::staged::testing
