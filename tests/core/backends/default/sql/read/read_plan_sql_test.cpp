// Read plans compiled to SQL and run on a real schema holding a small graph
// inserted with raw SQL: patterns from real analysed queries, projections
// built by hand.

#include "core/backends/default/sql/read/read_plan_sql.h"

#include "core/backends/default/sql/read/general_read.h"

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

// The catalog read straight from the tables.
class TableCatalog final : public ReadCatalog {
 public:
  explicit TableCatalog(sqlite3* db) : db_(db) {}
  std::optional<std::int64_t> label_type_id(std::string_view label) const override {
    return id_of("SELECT id FROM label_type WHERE type = ?", label);
  }
  std::optional<std::int64_t> edge_type_id(std::string_view type) const override {
    return id_of("SELECT id FROM edge_type WHERE type = ?", type);
  }
  std::optional<std::int64_t> key_id(std::string_view key) const override {
    return id_of("SELECT id FROM key_dict WHERE name = ?", key);
  }
  std::vector<std::int64_t> label_groups_with_all_labels(std::span<const std::int64_t> label_ids) const override {
    std::string ids;
    for (auto id : label_ids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    const std::string sql = "SELECT group_id FROM label_group_member WHERE type_id IN (" + ids +
                            ") GROUP BY group_id HAVING count(*) = " + std::to_string(label_ids.size()) +
                            " ORDER BY group_id";
    std::vector<std::int64_t> out;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  std::optional<std::int64_t> id_of(const char* sql, std::string_view name) const {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    std::optional<std::int64_t> out;
    if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return out;
  }
  sqlite3* db_;
};

// Persons Ann (1), Bob (2), Cid (3) who know 1->2, 1->3, 2->3 and 3->1
// (since 2020 on 1->2); node 4 is :A, node 5 :B, node 6 unlabelled with a
// LOOP to itself.
constexpr const char* kGraph = R"sql(
INSERT INTO label_type (id, type) VALUES (1, 'Person'), (2, 'A'), (3, 'B');
INSERT INTO label_group (id, signature, labels_json) VALUES
  (2, '1', '["Person"]'), (3, '2', '["A"]'), (4, '3', '["B"]');
INSERT INTO label_group_member (group_id, type_id, ordinal) VALUES (2, 1, 0), (3, 2, 0), (4, 3, 0);
INSERT INTO node (id, label_group_id) VALUES (1, 2), (2, 2), (3, 2), (4, 3), (5, 4), (6, 1);
INSERT INTO key_dict (id, name) VALUES (1, 'name'), (2, 'since');
INSERT INTO node_property (node_id, key_id, value) VALUES (1, 1, 'Ann'), (2, 1, 'Bob'), (3, 1, 'Cid');
INSERT INTO edge_type (id, type) VALUES (1, 'KNOWS'), (2, 'LOOP');
INSERT INTO edge (id, from_node, to_node, type_id) VALUES (1, 1, 2, 1), (2, 1, 3, 1), (3, 2, 3, 1), (4, 3, 1, 1),
  (5, 6, 6, 2);
INSERT INTO edge_property (edge_id, key_id, value) VALUES (1, 2, 2020);
)sql";

class ReadPlanSql : public types::testing::SqlFunctionTest {
 protected:
  void SetUp() override {
    SqlFunctionTest::SetUp();
    schema::create_graph_schema(db_);
    exec(kGraph);
  }

  // The read plan of the query's MATCH patterns; the projection is the test's.
  static ReadPlan plan_of(const std::string& match_query) {
    auto statements = ql::parse_and_analyze(match_query + " RETURN 1");
    if (!statements) throw std::runtime_error(statements.error());
    ReadPlan plan;
    std::vector<ql::PathPattern> patterns;
    std::optional<ql::Expression> where;
    for (const ql::Clause& clause : std::get<ql::QueryStatement>(statements->front()).clauses) {
      if (const auto* match = std::get_if<ql::MatchClause>(&clause)) {
        patterns.insert(patterns.end(), match->pattern.begin(), match->pattern.end());
        if (match->where_) where = match->where_->predicate;
      }
    }
    plan.match = engine::ir::lower_match_patterns(engine::ir::FunctionRegistry{}, patterns, where, {});
    return plan;
  }
  static engine::ir::Slot node(const ReadPlan& plan, const std::string& name) {
    return plan.match.node_slot_map.at(name);
  }
  static engine::ir::Slot edge(const ReadPlan& plan, const std::string& name) {
    return plan.match.edge_slot_map.at(name);
  }

  std::string sql(const ReadPlan& plan) { return emit_read_plan(TableCatalog(db_), plan); }

  // Every row, cells joined by " | ": values as JSON text, NULL as null.
  std::vector<std::string> rows(const ReadPlan& plan) {
    const std::string text = sql(plan);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << "\n" << text;
      return {};
    }
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += " | ";
        row += cell_json(sqlite3_column_value(stmt, i));
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  std::string cell_json(sqlite3_value* value) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "SELECT zarn_value_to_json_text(?)", -1, &stmt, nullptr);
    sqlite3_bind_value(stmt, 1, value);
    std::string out = "?";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "null";
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

TEST_F(ReadPlanSql, EntitiesOrderedAndLimited) {
  ReadPlan plan = plan_of("MATCH (a:Person)-[r:KNOWS]->(b)");
  auto& projection = plan.projection;
  projection.items = {ReturnItem::Node{node(plan, "a"), "a"}, ReturnItem::Edge{edge(plan, "r"), "r"},
                      ReturnItem::NodeProperty{node(plan, "b"), "name", "b.name"}};
  projection.order_by = {{"b.name", ql::SortOrder::Asc}};
  projection.limit = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{2})});
  EXPECT_EQ(rows(plan), (std::vector<std::string>{
                            R"({"identity":3,"labels":["Person"],"properties":{"name":"Cid"},"elementId":"3"} | )"
                            R"({"identity":4,"start":3,"end":1,"type":"KNOWS","properties":{},"elementId":"4"} | "Ann")",
                            R"({"identity":1,"labels":["Person"],"properties":{"name":"Ann"},"elementId":"1"} | )"
                            R"({"identity":1,"start":1,"end":2,"type":"KNOWS","properties":{"since":2020},"elementId":"1"} | "Bob")",
                        }));
  // The same values from the joined property tables when nothing is paged.
  projection.order_by.clear();
  projection.limit.reset();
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
  projection.aggregating = true;
  projection.order_by = {{"n", ql::SortOrder::Desc}, {"name", ql::SortOrder::Asc}};
  EXPECT_EQ(rows(plan), (std::vector<std::string>{R"("Ann" | 2)", R"("Bob" | 1)", R"("Cid" | 1)"}));
  projection.skip = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  projection.limit = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  EXPECT_EQ(rows(plan), (std::vector<std::string>{R"("Bob" | 1)"}));

  ReadPlan types = plan_of("MATCH (a)-[r]->(b)");
  types.projection.items = {ReturnItem::EdgeType{edge(types, "r"), "t"}};
  types.projection.distinct = true;
  types.projection.order_by = {{"t", ql::SortOrder::Asc}};
  EXPECT_EQ(rows(types), (std::vector<std::string>{R"("KNOWS")", R"("LOOP")"}));
}

TEST_F(ReadPlanSql, NodeLimitKeepsSkippedRows) {
  ReadPlan plan = plan_of("MATCH (n:Person)");
  plan.projection.items = {ReturnItem::NodeId{node(plan, "n"), "id"}};
  plan.projection.limit = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{2})});
  EXPECT_EQ(rows(plan).size(), 2u);
  EXPECT_NE(sql(plan).find("LIMIT 2\n)"), std::string::npos) << sql(plan);
  plan.projection.skip = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{2})});
  EXPECT_EQ(rows(plan).size(), 1u) << sql(plan);
}

TEST_F(ReadPlanSql, LabelsAndTypesTheCatalogLacks) {
  const auto count_rows = [&](const std::string& query) {
    ReadPlan plan = plan_of(query);
    plan.projection.items = {ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false, "c"}}};
    plan.projection.aggregating = true;
    return rows(plan);
  };
  using Rows = std::vector<std::string>;
  EXPECT_EQ(count_rows("MATCH (n:A:B)"), Rows{"0"});
  EXPECT_EQ(count_rows("MATCH (n:A)"), Rows{"1"});
  EXPECT_EQ(count_rows("MATCH (n:Nope)"), Rows{"0"});
  // A type without an id drops only its own relationships.
  EXPECT_EQ(count_rows("MATCH (a)-[r:KNOWS|NOPE]->(b)"), Rows{"4"});
  EXPECT_EQ(count_rows("MATCH (a)-[r:NOPE]->(b)"), Rows{"0"});
  // An undirected pattern finds a self-loop once, other relationships both ways.
  EXPECT_EQ(count_rows("MATCH ()-[r:LOOP]-()"), Rows{"1"});
  EXPECT_EQ(count_rows("MATCH (a:Person)-[r]-(b)"), Rows{"8"});
  // Relationships of one pattern are distinct.
  EXPECT_EQ(count_rows("MATCH (a)-[r:KNOWS]->(b)-[s:KNOWS]->(c)"), Rows{"5"});
  EXPECT_EQ(count_rows("MATCH (a)-[r:KNOWS]->(b), (b)-[s:KNOWS]->(c)"), Rows{"5"});
}

TEST_F(ReadPlanSql, WrappersKeepTheTableListApart) {
  // A literal in the table list holding the SELECT line must not be taken
  // for the start of the main SELECT.
  const MainRead main{"WITH x AS (SELECT '\nSELECT\n' AS v)\n\n", "SELECT\n    x.v AS \"v\"\nFROM x\n"};
  engine::ir::Projection projection;
  projection.items = {ReturnItem::Scalar{IRExpr(IRExpr::Var{"v"}), "v"}};
  projection.order_by = {{"v", ql::SortOrder::Asc}};
  EXPECT_EQ(query(emit_read(main, projection)), "'\nSELECT\n'");
  projection.limit = IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  EXPECT_EQ(query(emit_read_limited(main, projection)), "'\nSELECT\n'");
}

TEST_F(ReadPlanSql, RefusesWhatItCannotCompileYet) {
  EXPECT_TRUE(read_plan_unsupported_reason(plan_of("MATCH ()-[*1..1]-()")));
  EXPECT_TRUE(read_plan_unsupported_reason(plan_of("MATCH (n) WHERE n.name = 'Ann'")));
  EXPECT_TRUE(read_plan_unsupported_reason(plan_of("MATCH (n {name: 'Ann'})")));
  EXPECT_FALSE(read_plan_unsupported_reason(plan_of("MATCH (n)-[r]->(m)")));
  try {
    sql(plan_of("MATCH ()-[*1..1]-()"));
    ADD_FAILURE() << "no failure";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Internal);
    EXPECT_NE(e.message().find("not supported"), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace zarn::sql::read
