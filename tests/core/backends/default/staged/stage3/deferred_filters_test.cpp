// The filters a read-write block applies to its filled binds table: real
// queries lowered and analysed, the binds table filled by hand over a small
// graph, the delete steps run, and the surviving rows read back.
#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/deferred_filters.h"
#include "stage3_test_support.h"

namespace zarn::staged::deferred_filters_test {

// Nodes 1 (:A, k 5, name 'alpha'), 2 (:A:B, k 7, name 'beta'), 3 (no
// label, no k); relationships 1 -KNOWS-> 2 -LIKES-> 3.
constexpr const char* kGraph = R"(
INSERT INTO key_dict(id, name) VALUES (1, 'k'), (2, 'name');
INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'B');
INSERT INTO label_group(id, signature, labels_json) VALUES (2, 'A', '["A"]'), (3, 'A|B', '["A","B"]');
INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (3, 1, 0), (3, 2, 1);
INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 3), (3, 1);
INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 5), (1, 2, 'alpha'), (2, 1, 7), (2, 2, 'beta');
INSERT INTO edge_type(id, type) VALUES (1, 'KNOWS'), (2, 'LIKES');
INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1), (2, 2, 3, 2);
)";

class DeferredFilters : public testing::Stage3SqlTest {
 protected:
  void SetUp() override {
    Stage3SqlTest::SetUp();
    ASSERT_EQ(sqlite3_exec(db_, kGraph, nullptr, nullptr, nullptr), SQLITE_OK);
    ids_.key_ids = {{"k", 1}, {"name", 2}, {"missing", -1}};
    ids_.label_ids = {{"A", 1}, {"B", 2}, {"Nope", -1}};
    ids_.edge_type_ids = {{"KNOWS", 1}, {"LIKES", 2}, {"NOPE", -1}};
    context_.block_ids = &ids_;
    context_.inputs.binds_table = "__binds_2";
  }

  // Analysed without the dictionary snapshot, so that no node or
  // relationship filter counts as applied by the base rows: every filter
  // of the query is deferred to the steps under test.
  Stage3Analysis analyse(const std::string& query) {
    Stage3Context without_ids = context_;
    without_ids.block_ids = nullptr;
    return analyze_stage3_block(without_ids, testing::block_plans(query).back());
  }

  // Fills the binds table with the rows of `select`, whose columns are
  // `columns` (the other schema columns stay NULL), runs the filter steps
  // and returns `columns` of the surviving rows in __rn order.
  std::string surviving(const std::string& query, const std::string& columns, const std::string& select) try {
    const Stage3Analysis analysis = analyse(query);
    const std::string table = sql::requote_ident(analysis.binds_table);
    std::string fill = create_binds_table_sql(analysis.binds_table, analysis.schema) + "INSERT INTO " + table +
                       "(\"__rn\", " + columns + ") SELECT ROW_NUMBER() OVER (), * FROM (" + select + ");";
    char* message = nullptr;
    if (sqlite3_exec(db_, fill.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string error = message;
      sqlite3_free(message);
      return "fill error: " + error;
    }
    for (const engine::Op& op : deferred_filter_steps(context_, analysis)) {
      if (const auto* callback = std::get_if<engine::op::CallbackFn>(&op)) {
        callback->f(db_);
        continue;
      }
      const std::string& sql = std::get<engine::op::Exec>(op).sql;
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string error = message;
        sqlite3_free(message);
        return "filter error: " + error + "\n" + sql;
      }
    }
    return rows("SELECT " + columns + " FROM " + table + " ORDER BY \"__rn\"");
  } catch (const EngineError& e) {
    return std::string("error: ") + e.what();
  }

  BlockIds ids_{};
  Stage3Context context_;
};

TEST_F(DeferredFilters, RowsSurviveOnlyWhenTheFilterHolds) {
  const struct {
    std::string where, kept;
  } cases[] = {
      {"n.k <> 5", "2"},  // a missing k is NULL: the row goes
      {"n.k = 5 OR n.k IS NULL", "1;3"},
      {"NOT (n.k = 5)", "2"},
      {"n.k > 6 OR n.name = 'alpha'", "1;2"},
      {"NOT (n.k > 6 OR n.name = 'gamma')", "1"},  // NOT of NULL is NULL
      {"n.k >= 5 AND n.k < 7", "1"},
      {"n.k IN [5, 9]", "1"},
      {"NOT n.k IN [5, null]", ""},
      // A label test on its own constrains the node binding; inside NOT or
      // OR it is a filter.
      {"NOT n:B", "1;3"},
      {"n:B OR n.k < 6", "1;2"},
      {"NOT n:Nope", "1;2;3"},
      {"n:Nope OR n.k IS NULL", "3"},
      {"id(n) = 2", "2"},
      {"id(n) IN [1, 3]", "1;3"},
      {"n.name STARTS WITH 'al'", "1"},
      {"n.name ENDS WITH 'ta'", "2"},
      {"n.name CONTAINS 'h'", "1"},
      {"n.missing IS NULL", "1;2;3"},
      {"n.k IS NOT NULL AND n.k + 1 = 8", "2"},
      {"size([x IN [1, 2, 3] WHERE x > n.k - 6]) = 2", "2"},
      {"any(x IN labels(n) WHERE x = 'B')", "2"},
      {"(n)-[:KNOWS]->()", "1"},
      {"(n)<-[:LIKES]-()", "3"},
      {"NOT (n)-->()", "3"},
      {"(n)-[:NOPE]->()", ""},
      {"(n)-[:KNOWS]->(:B)", "1"},
      {"(n)-[:KNOWS]->(:Nope)", ""},
      {"(n)-[*2]->()", "1"},
      {"(n)--() AND n.k > 5", "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(surviving("MATCH (n) WHERE " + c.where + " CREATE (:M)", "\"n__id\"", "SELECT id FROM node ORDER BY id"),
              c.kept)
        << c.where;
  }
}

TEST_F(DeferredFilters, PatternsAndValuesTieToEveryBoundVariable) {
  const struct {
    std::string query, columns, select, kept;
  } cases[] = {
      {"MATCH (a), (b) WHERE (a)-[:KNOWS]->(b) CREATE (a)-[:F]->(b)", "\"a__id\", \"b__id\"",
       "SELECT a.id, b.id FROM node a, node b ORDER BY a.id, b.id", "1|2"},
      {"MATCH (a), (b) WHERE NOT (a)--(b) AND id(a) < id(b) CREATE (a)-[:F]->(b)", "\"a__id\", \"b__id\"",
       "SELECT a.id, b.id FROM node a, node b ORDER BY a.id, b.id", "1|3"},
      {"MATCH (a)-[r]->(b) WHERE type(r) IN ['LIKES', 'NOPE'] CREATE (b)-[:F]->(a)", "\"r__id\"",
       "SELECT id FROM edge ORDER BY id", "2"},
      // Filters of anonymous elements test their id columns too.
      {"MATCH (a)-->({k: 7}) CREATE (a)-[:F]->(a)", "\"a__id\", \"__anon_n1__id\"",
       "SELECT from_node, to_node FROM edge ORDER BY id", "1|2"},
      {"UNWIND [5, 7, 9] AS x MATCH (n) WHERE n.k = x CREATE (:M {v: x})", "\"x__value\", \"n__id\"",
       "SELECT x.value, n.id FROM json_each('[5,7,9]') x, node n ORDER BY x.key, n.id", "5|1;7|2"},
  };
  for (const auto& c : cases) EXPECT_EQ(surviving(c.query, c.columns, c.select), c.kept) << c.query;
}

TEST_F(DeferredFilters, NullIdsMatchNothing) {
  // A variable an OPTIONAL MATCH left unbound is a NULL id: its properties
  // are NULL, a label test on it is NULL (under NOT too), and a pattern
  // from it never exists.
  for (const std::string where : {"n.k IS NULL", "NOT n:A", "n.k = 1", "(n)-->()"}) {
    EXPECT_EQ(surviving("MATCH (n) WHERE " + where + " CREATE (:M)", "\"n__id\"", "SELECT NULL"),
              where == "n.k IS NULL" ? "NULL" : "")
        << where;
  }
}

TEST_F(DeferredFilters, RefusesWhatCannotBeDecidedPerRow) {
  const struct {
    std::string query, message;
  } cases[] = {
      {"MATCH (n) WHERE EXISTS { MATCH (n)-->(m) WITH m RETURN m } CREATE (:M)",
       "unsupported Stage3 shape: full existential subqueries other than one MATCH pattern with its WHERE and a "
       "RETURN are not supported yet"},
  };
  for (const auto& c : cases) {
    try {
      deferred_filter_steps(context_, analyse(c.query));
      ADD_FAILURE() << c.query;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery) << c.query;
      EXPECT_EQ(e.message(), c.message) << c.query;
    }
  }
}

TEST_F(DeferredFilters, SqlReadsDictionaryIdsAsLiterals) {
  const struct {
    std::string where, has, lacks;
  } cases[] = {
      // Both ends bound: only the relationship table is scanned.
      {"(n)-[:KNOWS]->(m)", "e_pp_0", "n_pp_"},
      // A label without an id never reads the node tables.
      {"NOT n:Nope", "ELSE X'00'", "label_group"},
  };
  for (const auto& c : cases) {
    std::string text;
    const Stage3Analysis analysis = analyse("MATCH (n), (m) WHERE " + c.where + " CREATE (:M)");
    for (const engine::Op& op : deferred_filter_steps(context_, analysis)) {
      text += std::get<engine::op::Exec>(op).sql;
    }
    EXPECT_NE(text.find(c.has), std::string::npos) << text;
    EXPECT_EQ(text.find(c.lacks), std::string::npos) << text;
    EXPECT_EQ(text.find("label_type"), std::string::npos) << text;
  }
}

TEST_F(DeferredFilters, APlacementListedTwiceDeletesOnce) {
  Stage3Analysis analysis = analyse("MATCH (n) WHERE n.k = 5 CREATE (:M)");
  ASSERT_EQ(analysis.deferred_filters.size(), 1u);
  analysis.deferred_filters.push_back(analysis.deferred_filters.front());
  EXPECT_EQ(deferred_filter_steps(context_, analysis).size(), 1u);
}

}  // namespace zarn::staged::deferred_filters_test
