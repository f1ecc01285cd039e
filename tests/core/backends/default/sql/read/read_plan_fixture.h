/*
 * Gives each test a database with the graph schema and one fixed small graph, and turns Cypher
 * text into rows that can be compared as strings. A query is parsed and lowered to a ReadPlan,
 * compiled to SQL with ids that TableCatalog looks up in the same database, then run, with every
 * cell rendered as JSON text. Catalog, compiled SQL and row reading all share the db_ handle of
 * the base fixture. Tests can either take a whole plan from a query or take just its match part
 * and fill in the projection by hand.
 */
#pragma once
// A real schema holding a small graph inserted with raw SQL, the catalog read
// straight from its tables, and read plans of analysed queries compiled to
// SQL and run on it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/backends/default/entity_value_function.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/sql/read/read_plan_sql.h"
#include "core/engine/ir/lower_match.h"
#include "core/engine/ir/lower_match_entry.h"
#include "ql/analyzer/analyzed_parse.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql::read::testing {

using engine::ir::ReadPlan;

// The catalog read straight from the tables.
class TableCatalog final : public ReadCatalog {
 public:
  // Borrows the handle and caches nothing: every lookup is a fresh query, so rows a test inserts
  // after SetUp are seen by the next plan compiled.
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
  // Keeps the member rows of the wanted labels and takes the groups that have as many of them as
  // there are ids. For ids 2 and 3 on the small graph, groups 3 and 4 have one matching row each,
  // not two, so the result is empty. The ids must be distinct: a repeated one raises the expected
  // count but adds no row.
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
  // Finds an index by its row in zarn_index_meta, not by looking at the schema, so a test that
  // creates an index must also register it there.
  std::optional<std::string> text_index_name(std::string_view kind, std::int64_t key_id) const override {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "SELECT index_name FROM zarn_index_meta WHERE kind = ? AND key_id = ?", -1, &stmt,
                       nullptr);
    sqlite3_bind_text(stmt, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, key_id);
    std::optional<std::string> out;
    // The text belongs to the statement and is gone after finalize, so it is copied into out
    // first.
    if (sqlite3_step(stmt) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  // Shared by the three name lookups; a name without a row gives nullopt. The name is bound with
  // its length because a string_view need not end in a NUL.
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
  // The order matters: db_ comes from the base fixture, and the tables must exist before kGraph
  // fills them. A derived fixture that adds its own rows has to call this SetUp first.
  void SetUp() override {
    SqlFunctionTest::SetUp();
    backend::register_entity_value_function(db_);
    schema::create_graph_schema(db_);
    exec(kGraph);
  }

  // The read plan of the query's MATCH patterns; the projection is the test's.
  static ReadPlan plan_of(const std::string& match_query) {
    // The added RETURN completes the query for the parser and is then ignored, which leaves
    // plan.projection at its default for the test to fill.
    auto statements = ql::parse_and_analyze(match_query + " RETURN 1");
    if (!statements) throw std::runtime_error(statements.error());
    ReadPlan plan;
    std::vector<ql::PathPattern> patterns;
    std::optional<ql::Expression> where;
    // Patterns of several MATCH clauses are gathered into one list, but a later WHERE replaces an
    // earlier one, so pass at most one WHERE.
    for (const ql::Clause& clause : std::get<ql::QueryStatement>(statements->front()).clauses) {
      if (const auto* match = std::get_if<ql::MatchClause>(&clause)) {
        patterns.insert(patterns.end(), match->pattern.begin(), match->pattern.end());
        if (match->where_) where = match->where_->predicate;
      }
    }
    plan.match = engine::ir::lower_match_patterns(engine::ir::FunctionRegistry{}, patterns, where, {});
    return plan;
  }
  // Slots are looked up in the plan they will be used with; a variable the pattern does not name
  // makes at() throw.
  static engine::ir::Slot node(const ReadPlan& plan, const std::string& name) {
    return plan.match.node_slot_map.at(name);
  }
  static engine::ir::Slot edge(const ReadPlan& plan, const std::string& name) {
    return plan.match.edge_slot_map.at(name);
  }

  // The catalog is read at the time of this call, so ids known now are fixed in the text.
  std::string sql(const ReadPlan& plan) { return emit_read_plan(TableCatalog(db_), plan); }

  // The whole plan of a "MATCH ... RETURN ..." query, projection included.
  static ReadPlan full_plan_of(const std::string& query) {
    auto statements = ql::parse_and_analyze(query);
    if (!statements) throw std::runtime_error(statements.error());
    const auto& clauses = std::get<ql::QueryStatement>(statements->front()).clauses;
    static const engine::ir::FunctionRegistry registry;
    // The query must start with MATCH, or std::get throws. The second clause, if there is one,
    // becomes the projection; later clauses are not looked at.
    const auto& match = std::get<ql::MatchClause>(clauses.at(0));
    return engine::ir::lower_match(registry, match.pattern, match.where_, clauses.size() > 1 ? &clauses[1] : nullptr);
  }

  // Every row, cells joined by " | ": values as JSON text, NULL as null.
  std::vector<std::string> rows(const ReadPlan& plan) { return rows_of_sql(sql(plan)); }
  // SQL that does not prepare fails the test with its full text and gives no rows, so the
  // comparison in the caller still runs.
  std::vector<std::string> rows_of_sql(const std::string& text) {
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
  // Rendering in SQL lets the engine's own function decide the form: the text Ann comes out with
  // quotes and the integer 1 without, so a cell of the wrong type shows up in the comparison.
  std::string cell_json(sqlite3_value* value) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "SELECT zarn_value_to_json_text(?)", -1, &stmt, nullptr);
    // A value from sqlite3_column_value is unprotected, and binding it is one of the few uses
    // SQLite allows; the bind makes a copy.
    sqlite3_bind_value(stmt, 1, value);
    // Stays "?" if the conversion gives no row, which sets that case apart from a NULL result,
    // shown as null.
    std::string out = "?";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "null";
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

}  // namespace zarn::sql::read::testing
