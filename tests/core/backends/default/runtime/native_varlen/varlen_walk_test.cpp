// The in-memory walk and its inputs on small graphs: which paths it finds,
// what each mode writes into its table, and the three input queries.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/native_varlen/varlen_plan.h"
#include "core/backends/default/runtime/native_varlen/varlen_walk.h"
#include "core/backends/default/runtime/native_varlen/walk_inputs.h"
#include "core/database.h"
#include "core/statement_stream.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::native_varlen::varlen_walk_test {

class NativeVarlenWalkTest : public ::testing::Test {
 protected:
  void create(const char* cypher) { run_stream(*exec_start(db_, cypher, {})); }

  NativeVarlenSelect planned(const std::string& cypher) {
    auto statements = ql::parse_and_analyze(cypher);
    EXPECT_TRUE(statements.has_value()) << cypher;
    if (!statements) return {};
    auto select = plan_native_varlen_select(std::get<ql::QueryStatement>(statements->front()).clauses);
    EXPECT_TRUE(select.has_value()) << cypher;
    return select ? std::move(*select) : NativeVarlenSelect{};
  }
  NativeVarlenJob job_of(const std::string& cypher) { return planned(cypher).job; }
  std::string select_of(const std::string& cypher) { return planned(cypher).sql; }

  // Every path of the statement's walk as its relationship ids "r1 r2".
  std::vector<std::string> walked(const std::string& cypher) {
    std::vector<std::string> out;
    walk_native_paths(db(), job_of(cypher).pattern, false, [&](std::int64_t, std::int64_t, const WalkedPath& path) {
      std::string text;
      for (const std::int64_t r : path.relationships) text += (text.empty() ? "r" : " r") + std::to_string(r);
      out.push_back(text);
    });
    return out;
  }

  // The rows of a table as "v1|v2" texts in row_id order (NULL as "null").
  std::vector<std::string> table_rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite::StmtHandle stmt = sqlite::prepare(db(), sql);
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
        const auto* text = sqlite3_column_text(stmt.get(), i);
        row += (i == 0 ? "" : "|") + (text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : "null");
      }
      out.push_back(row);
    }
    return out;
  }

  std::vector<std::string> run_and_read(const std::string& cypher, const std::string& sql) {
    run_native_varlen(job_of(cypher), db());
    return table_rows(sql);
  }

  sqlite3* db() { return db_.connection(); }
  Database db_ = Database::open_in_memory();
};

using Rows = std::vector<std::string>;

TEST_F(NativeVarlenWalkTest, EachRelationshipOncePerPathInBreadthFirstOrder) {
  // r1 a->b, r2 b->a, r3 a->a (self-loop), r4 b->c.
  create("CREATE (a:A {name: 'a'})-[:T]->(b {name: 'b'}), (b)-[:T]->(a), (a)-[:L]->(a), (b)-[:T]->(:C {name: 'c'})");
  EXPECT_EQ(walked("MATCH (a {name: 'a'})-[:T*1..4]->(b) RETURN count(*)"), (Rows{"r1", "r1 r2", "r1 r4"}));
  // Undirected: the self-loop once per visit of its node, never twice in a path.
  EXPECT_EQ(walked("MATCH (a {name: 'a'})-[:L*1..3]-(b) RETURN count(*)"), (Rows{"r3"}));
  // Anchored on the right: the walk runs against the written direction.
  EXPECT_EQ(walked("MATCH (x)-[:T*1..1]->(y {name: 'c'}) RETURN count(*)"), (Rows{"r4"}));
  // Paths pass through nodes the target filter refuses.
  EXPECT_EQ(walked("MATCH (a {name: 'a'})-[:T*1..2]->(b:C) RETURN count(*)"), (Rows{"r1 r4"}));
  // *0..0: the start nodes passing the filter, without relationships.
  EXPECT_EQ(walked("MATCH (a:A)-[:T*0..0]->(b:A) RETURN a.name"), (Rows{""}));
  EXPECT_EQ(walked("MATCH (a:A)-[:T*0..0]->(b:C) RETURN a.name"), Rows{});
  EXPECT_EQ(walked("MATCH (a {name: 'nobody'})-[:T*0..2]->(b) RETURN count(*)"), Rows{});
}

TEST_F(NativeVarlenWalkTest, ModeTables) {
  // Three paths end at nodes named 'x'; one at 'y'.
  create("CREATE (s {k: 1})-[:T]->(:N {name: 'x'}), (s)-[:T]->(:N {name: 'x'}), (s)-[:T]->(m:N {name: 'y'}), "
         "(m)-[:T]->(:N {name: 'x'})");
  // Every node starts a walk: m (no k) reaches one 'x' node.
  EXPECT_EQ(run_and_read("MATCH (a)-[:T*1..2]->(b:N) RETURN a.k",
                         "SELECT value, copies FROM temp.__zarn_native_varlen_path_endpoint"),
            (Rows{"null|1", "1|4"}));
  EXPECT_EQ(run_and_read("MATCH (a)-[:T*1..2]->(b) WHERE a.k = 1 RETURN count(*) AS c",
                         "SELECT total FROM temp.__zarn_native_varlen_path_count"),
            (Rows{"4"}));
  EXPECT_EQ(run_and_read("MATCH (a {k: 7})-[:T*1..2]->(b) RETURN count(*)",
                         "SELECT total FROM temp.__zarn_native_varlen_path_count"),
            (Rows{"0"}));
  EXPECT_EQ(run_and_read("MATCH (a {k: 1})-[:T*1..2]->(b) RETURN b.name, b.missing ORDER BY b.name",
                         "SELECT c0, c1 FROM temp.__zarn_native_varlen_projected_rows ORDER BY row_id"),
            (Rows{"x|null", "x|null", "y|null", "x|null"}));
  // Unanchored on the left node: the start node's value, with its copies.
  create("CREATE (:S {name: 'x'})-[:U]->(:S)");
  create("CREATE (:S {name: 'x'})-[:U]->(:S)");
  create("CREATE (:S {name: 'x'})-[:U]->(:S {name: 'z'})");
  const std::string copies = "MATCH (a:S)-[:U*1..1]->(b) RETURN a.name";
  EXPECT_EQ(run_and_read(copies, "SELECT value, copies FROM temp.__zarn_native_varlen_path_endpoint"),
            (Rows{"x|3"}));
  EXPECT_EQ(table_rows(select_of(copies)), (Rows{"x", "x", "x"}));
}

TEST_F(NativeVarlenWalkTest, PathValuesCutToTheLimitWhenTheOrderIsKnown) {
  create("CREATE (s {k: 1})-[:T]->(a {n: 1})-[:T]->(b {n: 2})-[:T]->(c {n: 3}), (s)-[:T]->(d {n: 4})");
  // Paths by length: s-a, s-d (1), s-a-b (2), s-a-b-c (3); the two longest remain.
  EXPECT_EQ(run_and_read("MATCH p = (x {k: 1})-[:T*1..3]->(y) RETURN length(p) AS l, y.n ORDER BY l DESC LIMIT 2",
                         "SELECT c0, c1 FROM temp.__zarn_native_varlen_path_values ORDER BY row_id"),
            (Rows{"3|3", "2|2"}));
  // Ties keep walk order; a SKIP leaves every path to the SELECT.
  EXPECT_EQ(run_and_read("MATCH p = (x {k: 1})-[:T*1..3]->(y) RETURN y.n ORDER BY length(p) LIMIT 1",
                         "SELECT c0, h0 FROM temp.__zarn_native_varlen_path_values"),
            (Rows{"1|1"}));
  EXPECT_EQ(run_and_read("MATCH p = (x {k: 1})-[:T*1..3]->(y) RETURN length(p) ORDER BY length(p) SKIP 1 LIMIT 1",
                         "SELECT count(*) FROM temp.__zarn_native_varlen_path_values"),
            (Rows{"4"}));
  // Hidden keys: the order value next to the columns.
  EXPECT_EQ(run_and_read("MATCH p = (x {k: 1})-[:T*1..3]->(y) RETURN y.n ORDER BY length(p) DESC, x.k LIMIT 1",
                         "SELECT c0, h0, h1 FROM temp.__zarn_native_varlen_path_values"),
            (Rows{"3|3|1"}));
}

TEST_F(NativeVarlenWalkTest, WalkInputs) {
  create("CREATE (:A:B {k: 1})-[:T]->(:A {k: 1})-[:S]->(x:C), (x)-[:S]->(x)");
  NativeVarlenPattern pattern;
  pattern.anchor = PropertyAnchor{"k", {types::StoredCell{std::int64_t{1}}}};
  pattern.anchor_labels = {"A", "B"};
  EXPECT_EQ(native_start_nodes(db(), pattern).size(), 1u);
  pattern.anchor_labels = {"A"};
  EXPECT_EQ(native_start_nodes(db(), pattern).size(), 2u);
  pattern.anchor = NodeIds{{99}};
  EXPECT_TRUE(native_start_nodes(db(), pattern).empty());
  EXPECT_EQ(native_target_filter(db(), {"A"}, {{"k", types::StoredCell{std::int64_t{1}}}}).size(), 2u);
  EXPECT_TRUE(native_target_filter(db(), {"Nope"}, {}).empty());

  pattern.rel_types = {"Missing"};
  EXPECT_TRUE(native_adjacency(db(), pattern).empty());
  pattern.rel_types = {"S"};
  pattern.direction = ql::Direction::AnyD;
  const AdjacencyMap both = native_adjacency(db(), pattern);
  // The S relationship to x and the self-loop, the loop listed once.
  ASSERT_EQ(both.size(), 2u);
  std::size_t entries = 0;
  for (const auto& [node, list] : both) entries += list.size();
  EXPECT_EQ(entries, 3u);
  pattern.direction = ql::Direction::LeftD;
  EXPECT_EQ(native_adjacency(db(), pattern).size(), 1u);  // both land on x
}

TEST(NativeVarlenJson, TaggedBlobKeepsTheTextAfterItsTag) {
  const auto blob = std::get<types::CellBlob>(tagged_json_blob(53, "[1,2]"));
  EXPECT_EQ(blob.bytes, std::string("\x35[1,2]"));
  try {
    tagged_json_blob(53, "[1,2");
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_TRUE(e.message().starts_with("native varlen JSON encoding failed: ")) << e.message();
    EXPECT_GT(e.message().size(), std::string("native varlen JSON encoding failed: ").size());
  }
}

}  // namespace zarn::runtime::native_varlen::varlen_walk_test
