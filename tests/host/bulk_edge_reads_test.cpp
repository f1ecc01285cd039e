// Many relationships read at once by row values (UNWIND rows MATCH
// (a)-[r:T]->(b) WHERE a.k = row.x AND b.m = row.y ... RETURN ...): the
// same rows with the small-write switch on and off, the endpoint-table plan
// chosen only for its shape, and temp tables that statements of one text
// do not share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace {

using zarn_test::SwitchScope;
using zarn_test::take;

// The nodes and relationships are built so that a wrong join shows up as an extra row: a2 and a3
// share k = 2, c1 has the same m as b1 but another label, one relationship has type U, and b1 to
// a1 runs backwards. The p values 1, 1.0, '1' and [1] differ in type, and two T relationships have
// no p. The one from a3 is written before the one from a2, an order the expected rows below depend
// on. Nine relationships have type T, which the final count in the last test relies on.
constexpr const char* kFixture =
    "CREATE (a1:A {k: 1, n: 'a1'}), (a2:A {k: 2, n: 'a2'}), (a3:A {k: 2, n: 'a3'}), (a4:A {k: 'x', n: 'a4'}), "
    "(a5:A {k: [1, 2], n: 'a5'}), (a6:A {k: true, n: 'a6'}), (b1:B {m: 'p', n: 'b1'}), (b2:B {m: 'q', n: 'b2'}), "
    "(c1:C {m: 'p', n: 'c1'}), "
    "(a1)-[:T {p: 3}]->(c1), (a3)-[:T {p: '1'}]->(b2), (a1)-[:T {p: 1, w: 'one'}]->(b1), (a1)-[:T {p: 2}]->(b1), "
    "(a2)-[:T {p: 1.0}]->(b2), (a1)-[:U {p: 1}]->(b2), (a4)-[:T {p: [1]}]->(b1), (a5)-[:T]->(b2), (a6)-[:T]->(b1), "
    "(b1)-[:T {p: 9}]->(a1)";

// Eleven rows, three of which find no A to B pair: x = 9 matches no k, a null x equals nothing,
// and y = 1 is a number where every m is text. The pairs (1, 'p') and (2, 'q') come back with z =
// '1' instead of 1, so a filter on r.p has to tell a number from a text. Rows without a z read it
// as null.
constexpr const char* kRows =
    "[{x: 1, y: 'p', z: 1}, {x: 2, y: 'q', z: 1}, {x: 9, y: 'p'}, {x: 1.0, y: 'p', z: 2}, {x: null, y: 'p'}, "
    "{x: 'x', y: 'p', z: [1]}, {x: [1, 2], y: 'q'}, {x: 1, y: 'p', z: '1'}, {x: 2, y: 'q', z: '1'}, {x: true, y: 'p'}, "
    "{x: 1, y: 1}]";

// A fresh in-memory handle holding the fixture.
zarn_db* open_fixture() {
  // These checks are EXPECT because ASSERT can be used only in functions that return void. The
  // caller owns the handle and closes it.
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
  EXPECT_EQ(zarn_run(db, kFixture, &err), ZARN_OK) << take(err);
  return db;
}

// Every cell of the statement's table, column names first.
std::vector<std::string> result_cells(const char* switch_value, const std::string& statement) {
  // Declared before the handle is opened, so the same switch value covers the fixture's writes,
  // the statement and the close.
  SwitchScope scope(switch_value);
  zarn_db* db = open_fixture();
  char* err = nullptr;
  zarn_table* table = nullptr;
  std::vector<std::string> out;
  if (zarn_exec_one(db, statement.c_str(), &table, &err) != ZARN_OK) {
    // A failure becomes a cell, so comparing the two switch values also compares error texts.
    out.push_back("error: " + take(err));
  } else {
    for (size_t i = 0; i < zarn_table_column_count(table); ++i) {
      const char* name = nullptr;
      size_t len = 0;
      EXPECT_EQ(zarn_table_column_name(table, i, &name, &len), 0);
      out.push_back("column:" + std::string(name, len));
    }
    // The cells hold values only. Since the names are added first, a result with no rows still
    // gives a non-empty vector, which the empty-result cases need.
    const std::vector<std::string> cells = zarn_test::table_cells(table);
    out.insert(out.end(), cells.begin(), cells.end());
    zarn_table_close(table);
  }
  zarn_close(db);
  return out;
}

// Plans the statement on its own fresh fixture under the given switch, because the catalog decides
// whether a label, type or key is known.
std::string explained(const char* switch_value, const std::string& statement) {
  SwitchScope scope(switch_value);
  zarn_db* db = open_fixture();
  std::string sql = zarn_test::explained_sql(db, statement);
  zarn_close(db);
  return sql;
}

// Which plan answers with the switch on: the endpoint tables, the empty
// result of a name the catalog lacks, or the ordinary route.
enum class Route { Tables, Empty, Ordinary };

// Tells the plan from marker texts in the SQL. The endpoint table's name is looked for first; an
// empty result needs both the NULL column list and the WHERE 0, and whatever has neither marker
// counts as ordinary. Renaming the temp table or rewording the empty SELECT in the planner means
// changing these strings too.
Route route_of(const std::string& sql) {
  if (sql.find("__zarn_bulk_edge_read_source_endpoint") != std::string::npos) return Route::Tables;
  if (sql.find("SELECT NULL AS") != std::string::npos && sql.find(" WHERE 0") != std::string::npos) return Route::Empty;
  return Route::Ordinary;
}

// The route is the one expected with the switch on; with it off, the test only requires that the
// endpoint tables are not used.
struct ReadCase {
  const char* name;
  std::string statement;
  Route route;
};

// Puts the rows into the text as a literal list, so each case is one self-contained statement.
std::string over_rows(const std::string& tail) { return "UNWIND " + std::string(kRows) + " AS row " + tail; }

// Built on the first call and kept, so the returned reference stays valid. The cases go from
// shapes that use the tables, through names missing from the catalog, to shapes that must be
// declined. An empty UNWIND list still expects the tables, since the shape decides and not the
// number of rows.
const std::vector<ReadCase>& read_cases() {
  static const std::vector<ReadCase> cases{
      {"both keys: duplicates, no match, NULL, 1.0, text, list keys",
       over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y "
                 "RETURN a.n, a.k AS key, r.p, r.w, b.n, b.m, type(r) AS t, r.missing, a.missing"),
       Route::Tables},
      {"pointing left, operands swapped",
       over_rows("MATCH (b:B)<-[r:T]-(a:A) WHERE row.y = b.m AND row.x = a.k RETURN a.n, b.n, r.p"), Route::Tables},
      {"relationship filters compare by type",
       over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y AND r.p = row.z RETURN a.n, r.p, b.n"),
       Route::Tables},
      {"two relationship filters on one column",
       over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND r.p = row.z AND b.m = row.y AND r.p = row.z "
                 "RETURN a.n, r.p"),
       Route::Tables},
      {"endpoints without labels", over_rows("MATCH (a)-[r:T]->(b) WHERE a.k = row.x AND b.m = row.y RETURN a.n, b.n"),
       Route::Tables},
      {"a type the catalog lacks",
       over_rows("MATCH (a:A)-[r:Missing]->(b:B) WHERE a.k = row.x AND b.m = row.y RETURN a.n, r.p AS p"),
       Route::Empty},
      {"a label the catalog lacks",
       over_rows("MATCH (a:Nope)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y RETURN a.n, type(r)"), Route::Empty},
      {"a relationship key the catalog lacks",
       over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y AND r.nokey = row.z RETURN a.n"),
       Route::Empty},
      {"no rows", "UNWIND [] AS row MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y RETURN a.n, b.n",
       Route::Tables},
      {"the source key alone", over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x RETURN a.n, b.n"),
       Route::Ordinary},
      {"two keys on the source",
       over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND a.n = row.y RETURN a.n, b.n"), Route::Ordinary},
      {"undirected", over_rows("MATCH (a:A)-[r:T]-(b:B) WHERE a.k = row.x AND b.m = row.y RETURN a.n, b.n"),
       Route::Ordinary},
      {"no type", over_rows("MATCH (a:A)-[r]->(b:B) WHERE a.k = row.x AND b.m = row.y RETURN a.n, b.n"),
       Route::Ordinary},
      {"OR between the keys", over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x OR b.m = row.y RETURN a.n, b.n"),
       Route::Ordinary},
      {"a row field in RETURN",
       over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y RETURN row.x, b.n"), Route::Ordinary},
      {"DISTINCT", over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y RETURN DISTINCT b.n"),
       Route::Ordinary},
  };
  return cases;
}

TEST(BulkEdgeReadsTest, SwitchOnAndOffGiveTheSameRows) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> on = result_cells("on", c.statement);
    EXPECT_EQ(on, result_cells("off", c.statement));
    EXPECT_FALSE(on.empty());
    const std::string on_sql = explained("on", c.statement);
    const std::string off_sql = explained("off", c.statement);
    EXPECT_EQ(route_of(on_sql), c.route);
    // Unequal texts are required for the other two routes, so a case expected to be Empty also
    // fails if the switch makes no difference to its plan.
    EXPECT_NE(route_of(off_sql), Route::Tables);
    // A declined statement plans exactly as with the switch off.
    EXPECT_EQ(on_sql == off_sql, c.route == Route::Ordinary);
  }
}

// Fixes the actual rows, which the on and off comparison cannot do if both are wrong in the same
// way. Repeated input rows repeat their matches: (1, 'p') appears twice and 1.0 finds the same
// node, so a1's two relationships are listed three times.
TEST(BulkEdgeReadsTest, ExpectedRowsForBothKeys) {
  const std::vector<std::string> cells =
      result_cells("on", over_rows("MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y RETURN a.n, r.p, b.n"));
  // The vectors are compared in order although the statement has no ORDER BY. Matches follow the
  // input rows, and within one row the order in which the relationships were created, which is why
  // a3 comes before a2.
  EXPECT_EQ(cells,
            (std::vector<std::string>{
                "column:a.n", "column:r.p", "column:b.n",                                          //
                "text:a1",    "int:1",      "text:b1",    "text:a1", "int:2",          "text:b1",  // {x: 1, y: 'p'}
                "text:a3",    "text:1",     "text:b2",    "text:a2", "float:1.000000", "text:b2",  // {x: 2, y: 'q'}
                "text:a1",    "int:1",      "text:b1",    "text:a1", "int:2",          "text:b1",  // {x: 1.0, y: 'p'}
                "text:a4",    "json:[1]",   "text:b1",                                             // {x: 'x', y: 'p'}
                "text:a5",    "null",       "text:b2",  // {x: [1, 2], y: 'q'}
                "text:a1",    "int:1",      "text:b1",    "text:a1", "int:2",          "text:b1",  // {x: 1, y: 'p'}
                "text:a3",    "text:1",     "text:b2",    "text:a2", "float:1.000000", "text:b2",  // {x: 2, y: 'q'}
                "text:a6",    "null",       "text:b1"}));                                          // {x: true, y: 'p'}
}

// Rows of a query parameter: the same rows, in the same order, both ways.
std::vector<std::string> parameter_cells(const char* switch_value, const char* statement) {
  SwitchScope scope(switch_value);
  zarn_db* db = open_fixture();
  char* err = nullptr;
  zarn_query_params* params = zarn_query_params_new();
  // Only the first two rows match, and x = 7 finds nothing.
  const std::string rows = R"([{"x": 2, "y": "q"}, {"x": 1, "y": "p"}, {"x": 7, "y": "p"}])";
  EXPECT_EQ(zarn_query_params_set_json(params, "rows", 4, rows.data(), rows.size(), &err), ZARN_OK) << take(err);
  const zarn_exec_options options{0, 0, params};
  zarn_table* table = nullptr;
  std::vector<std::string> cells;
  if (zarn_exec_one_with_options(db, statement, &options, &table, &err) == ZARN_OK) {
    cells = zarn_test::table_cells(table);
    zarn_table_close(table);
  } else {
    cells.push_back("error: " + take(err));
  }
  // Freed only after the statement has run, because the options hold a plain pointer to the
  // parameters.
  zarn_query_params_free(params);
  zarn_close(db);
  return cells;
}

TEST(BulkEdgeReadsTest, ParameterRowsAgreeBothWays) {
  const char* statement =
      "UNWIND $rows AS row MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y RETURN a.n, r.p, b.n";
  const std::vector<std::string> on = parameter_cells("on", statement);
  EXPECT_EQ(on, parameter_cells("off", statement));
  // Two relationships for (2, 'q') and two for (1, 'p') make 4 rows of 3 columns, 12 cells without
  // column names.
  EXPECT_EQ(on.size(), 12u);
}

// Every table of the text on the fixture with host rows bound as "pairs".
std::vector<std::vector<std::string>> bound_text_tables(const char* switch_value, const std::string& text) {
  SwitchScope scope(switch_value);
  zarn_db* db = open_fixture();
  char* err = nullptr;
  const zarn_str_view columns[] = {{"x", 1}, {"y", 1}};
  const std::string p = "p";
  const std::string q = "q";
  // Cells are laid out row by row in the order of the columns: (2, 'q'), then (1, 'p'). The text
  // cells point into p and q, which live until the function returns.
  const zarn_cell cells[] = {{ZARN_CELL_INT, 2, 0.0, nullptr, 0},
                             {ZARN_CELL_TEXT, 0, 0.0, reinterpret_cast<const uint8_t*>(q.data()), q.size()},
                             {ZARN_CELL_INT, 1, 0.0, nullptr, 0},
                             {ZARN_CELL_TEXT, 0, 0.0, reinterpret_cast<const uint8_t*>(p.data()), p.size()}};
  EXPECT_EQ(zarn_bind_cells(db, "pairs", columns, 2, cells, 2, &err), ZARN_OK) << take(err);
  std::vector<std::vector<std::string>> tables;
  // The prefix is cut off, 8 characters, because the helper takes the bare statement. The pairs
  // are already bound here, as the plan refers to them. The SQL comes back as a single table with
  // a single cell.
  if (text.rfind("EXPLAIN ", 0) == 0) {
    tables.push_back({zarn_test::explained_sql(db, text.substr(8))});
    zarn_close(db);
    return tables;
  }
  zarn_stream* stream = nullptr;
  EXPECT_EQ(zarn_exec_start(db, text.c_str(), &stream, &err), ZARN_OK) << take(err);
  zarn_table* table = nullptr;
  int32_t has_table = 0;
  // Ends when no table is left or a statement fails. A failure is then added as one more table, so
  // it changes the count that the caller checks.
  while (zarn_stream_next_table(stream, &table, &has_table, &err) == ZARN_OK && has_table == 1) {
    tables.push_back(zarn_test::table_cells(table));
    zarn_table_close(table);
  }
  if (err != nullptr) tables.push_back({"error: " + take(err)});
  zarn_exec_close(stream);
  zarn_close(db);
  return tables;
}

// Host rows bound under a name; two such reads in one text each get their
// own rows, and a write between them is seen by the later one.
TEST(BulkEdgeReadsTest, BoundRowsAndTwoReadsInOneText) {
  const std::string read =
      "UNWIND BIND('pairs') AS row MATCH (a:A)-[r:T]->(b:B) WHERE a.k = row.x AND b.m = row.y "
      "RETURN a.n, r.p, b.n";
  EXPECT_EQ(route_of(bound_text_tables("on", "EXPLAIN " + read).at(0).at(0)), Route::Tables);

  // Five statements but four tables, since the CREATE returns none. The middle read uses different
  // rows from its neighbours, so temp tables left over from the first read would show in its
  // result.
  const std::string text = read +
                           "; UNWIND [{x: 'x', y: 'p'}] AS row MATCH (a:A)-[r:T]->(b:B) "
                           "WHERE a.k = row.x AND b.m = row.y RETURN a.n, b.n; "
                           "MATCH (a:A {n: 'a2'}), (b:B {n: 'b2'}) CREATE (a)-[:T {p: 5}]->(b); " +
                           read + "; MATCH (a)-[r:T]->(b) RETURN count(r) AS c";
  const std::vector<std::vector<std::string>> on = bound_text_tables("on", text);
  EXPECT_EQ(on, bound_text_tables("off", text));
  // ASSERT, because the lines below index into the four tables.
  ASSERT_EQ(on.size(), 4u);
  EXPECT_EQ(on[0].size(), 12u);
  EXPECT_EQ(on[1], (std::vector<std::string>{"text:a4", "text:b1"}));
  // The CREATE adds a second T relationship from a2 to b2, so the repeated read gains one row of 3
  // cells: 12 + 3 = 15.
  EXPECT_EQ(on[2].size(), 15u);
  // The fixture's nine T relationships plus the created one; the U relationship is not counted.
  EXPECT_EQ(on[3], (std::vector<std::string>{"int:10"}));
}

}  // namespace
