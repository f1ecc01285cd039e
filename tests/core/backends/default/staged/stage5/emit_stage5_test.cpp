// The projection of a block's RETURN over a binds table built by hand: plans
// lowered from real Cypher, the emitted YieldSelect run on a connection with
// the graph schema and the SQL functions.
#include "core/backends/default/staged/stage5/emit_stage5.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/staged/stage5/projection_analysis.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/stage5_fixture.h"
#include "core/engine/ir/cypher_expr.h"
#include "core/engine/ir/lower_block.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/segment.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::staged {
namespace {

using engine::ir::HybridPlan;
using testing::block_plan;
using testing::last_block_plan;
using testing::Stage5Return;

// Entities are rebuilt from the ids in the binds table. The column flags tell the reader what each
// column holds: 1 for a node, 2 for a relationship and 0 for other values.
TEST_F(Stage5Return, GraphValuesFromIds) {
  // The ids are out of order, so the result shows that rows follow __rn rather than the node id. A
  // null id gives null for the node and for each property read from it, and node 3 has no age,
  // which gives null in that column and no entry in its properties.
  binds({"n__id INTEGER"}, "(1, 3), (2, 1), (3, NULL)");
  const auto select = select_of(last_block_plan("MATCH (n) CREATE (:Log) RETURN n, n.name, n.age AS age"));
  EXPECT_EQ(select.column_flags, (std::vector<std::uint8_t>{1, 0, 0}));
  EXPECT_EQ(run(select.select_sql),
            "n|n.name|age\n"
            "33:{\"identity\":3,\"labels\":[\"P\"],\"properties\":{\"name\":\"x\"},\"elementId\":\"3\"}|'x'|NULL\n"
            "33:{\"identity\":1,\"labels\":[\"Person\"],\"properties\":{\"age\":41,\"name\":\"Ann\"},"
            "\"elementId\":\"1\"}|'Ann'|41\n"
            "NULL|NULL|NULL");

  binds({"a__id INTEGER", "r__id INTEGER", "b__id INTEGER"}, "(1, 1, 1, 2)");
  // Only the ids are bound; the type, the properties, the start node's name and the labels are
  // looked up through them. Node 2 lacks the label Person, so the two label tests give X'01' for a
  // and X'00' for b.
  const auto edges = select_of(
      last_block_plan("MATCH (a)-[r]->(b) CREATE (:Log) RETURN r, type(r) AS t, r.since AS s, "
                      "startNode(r).name AS src, a:Person AS person, b:Person AS other, labels(a) AS ls"));
  EXPECT_EQ(edges.column_flags, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(run(edges.select_sql),
            "r|t|s|src|person|other|ls\n"
            "34:{\"identity\":1,\"start\":1,\"end\":2,\"type\":\"KNOWS\",\"properties\":{\"since\":2001},"
            "\"elementId\":\"1\"}|'KNOWS'|2001|'Ann'|X'01'|X'00'|03:[\"Person\"]");
}

TEST_F(Stage5Return, ScalarExpressions) {
  binds({"n__id INTEGER"}, "(1, 1)");
  // A range includes both ends, and a step that leads away from the end gives an empty list. ceil
  // returns a float while abs keeps the type of its argument. The error for ceil('abc') arises
  // when the statement runs, so the header is already there. A node inside a list has an extra
  // __zarn$type entry, which a node returned as a column of its own does not have.
  const std::pair<std::string, std::string> cases[] = {
      {"range(1, 3) AS a, range(3, 1, -1) AS b, range(1, 3, -1) AS c, [x IN [1, 2, 3] WHERE x > 1 | x * 10] AS d",
       "a|b|c|d\n03:[1,2,3]|03:[3,2,1]|03:[]|03:[20,30]"},
      {"ceil(2.0) AS a, ceil(-1.5) AS b, abs(-3) AS c, abs(-2.5) AS d", "a|b|c|d\n2.0|-1.0|3|2.5"},
      {"ceil('abc') AS a", "a\nerror: TypeError: ceil() argument must be numeric"},
      {"[n.name, n.age] AS l, {who: n.name} AS m, n.name + '!' AS s", "l|m|s\n03:[\"Ann\",41]|03:{\"who\":\"Ann\"}|'Ann!'"},
      {"[n] AS l, n = n AS same", "l|same\n03:[{\"identity\":1,\"labels\":[\"Person\"],\"properties\":{\"age\":41,"
                                  "\"name\":\"Ann\"},\"elementId\":\"1\",\"__zarn$type\":\"node\"}]|X'01'"},
  };
  for (const auto& [items, expected] : cases)
    EXPECT_EQ(returned("MATCH (n) CREATE (:Log) RETURN " + items), expected) << items;
}

// size() of a comprehension that keeps its elements counts the elements
// that pass without building the list; any other transform builds it.
TEST_F(Stage5Return, SizeOfAComprehensionCountsTheElementsThatPass) {
  // With the filter x > 0 the first list keeps 1 and 2, so its size is 2; in the third neither [1]
  // nor "a" passes, so it is 0. Without the filter the sizes are 3 and 2. A null list has a null
  // size, not 0.
  binds({"__unwind__id INTEGER", "l__value BLOB"},
        "(1, NULL, tagged(3, '[1,-1,2]')), (2, NULL, NULL), (3, NULL, tagged(3, '[[1],\"a\"]'))");
  const struct {
    const char* item;
    bool counted;
    const char* rows;
  } cases[] = {
      {"size([x IN l WHERE x > 0])", true, "2\nNULL\n0"},
      {"size([x IN l WHERE x > 0 | x])", true, "2\nNULL\n0"},
      {"size([x IN l | x])", true, "3\nNULL\n2"},
      {"size([x IN l WHERE x > 0 | x + 1])", false, "2\nNULL\n0"},
  };
  for (const auto& c : cases) {
    const std::string query = std::string("UNWIND [0] AS l CREATE (:N) RETURN ") + c.item + " AS s";
    const std::string sql = select_of(last_block_plan(query)).select_sql;
    // The rows can't show which way was taken, as x and x + 1 give equal sizes, so the SQL text is
    // checked: a count under the alias __lcc0 and no json_group_array, or the reverse for the
    // transform that builds its list.
    EXPECT_EQ(sql.find("COUNT(*)") != std::string::npos && sql.find("AS __lcc0") != std::string::npos, c.counted)
        << c.item;
    EXPECT_EQ(sql.find("json_group_array") == std::string::npos, c.counted) << c.item;
    EXPECT_EQ(run(sql), std::string("s\n") + c.rows) << c.item;
  }
}

// UNWIND values live in "<alias>__value"; a map's fields are read from it.
TEST_F(Stage5Return, UnwindValues) {
  binds({"__unwind__id INTEGER", "x__value BLOB"},
        "(1, NULL, tagged(3, '{\"k\":1}')), (2, NULL, tagged(3, '{\"k\":\"a\"}')), (3, NULL, NULL)");
  // The list [0] in the query only makes it parse; the values come from the binds table. Field k
  // is an integer in one row and text in the next, and each keeps its own type, while a null map
  // gives a null field.
  EXPECT_EQ(returned("UNWIND [0] AS x CREATE (:N) RETURN x.k AS k, x AS whole"),
            "k|whole\n1|03:{\"k\":1}\n'a'|03:{\"k\":\"a\"}\nNULL|NULL");
}

// Rows [k, s]; ties of the ORDER BY key keep binds-table order, DISTINCT
// keeps the first row of each group.
TEST_F(Stage5Return, OrderingDistinctAndPaging) {
  binds({"__unwind__id INTEGER", "x__value BLOB"},
        "(1, NULL, tagged(3, '[1,\"b\"]')), (2, NULL, tagged(3, '[0,\"a\"]')), "
        "(3, NULL, tagged(3, '[1,\"c\"]')), (4, NULL, tagged(3, '[0,\"d\"]'))");
  // Sorted by x[0], rows 2 and 4 come first, giving a, d, b, c; SKIP 1 LIMIT 2 then leaves d, b.
  // Under DESC the groups swap but ties don't reverse: b still precedes c. DISTINCT without ORDER
  // BY lists values as first met, 1 before 0. In the last case z is false throughout, so four rows
  // shrink to two before LIMIT takes one.
  const std::pair<std::string, std::string> cases[] = {
      {"RETURN x[1] AS s", "s\n'b'\n'a'\n'c'\n'd'"},
      {"RETURN x[1] AS s ORDER BY x[0]", "s\n'a'\n'd'\n'b'\n'c'"},
      {"RETURN x[1] AS s ORDER BY x[0] DESC", "s\n'b'\n'c'\n'a'\n'd'"},
      {"RETURN x[1] AS s ORDER BY x[0] SKIP 1 LIMIT 2", "s\n'd'\n'b'"},
      {"RETURN x[1] AS s SKIP 3", "s\n'd'"},
      {"RETURN DISTINCT x[0] AS k", "k\n1\n0"},
      {"RETURN DISTINCT x[0] AS k ORDER BY k", "k\n0\n1"},
      {"RETURN DISTINCT x[0] AS k, x[1] = 'z' AS z ORDER BY k DESC LIMIT 1", "k|z\n1|X'00'"},
  };
  for (const auto& [tail, expected] : cases)
    EXPECT_EQ(returned("UNWIND [0] AS x CREATE (:N) " + tail), expected) << tail;

  // ORDER BY with LIMIT projects only the rows that survive paging.
  const auto limited = select_of(last_block_plan("UNWIND [0] AS x CREATE (:N) RETURN x[1] AS s ORDER BY x[0] LIMIT 1"));
  // Paging before or after the projection returns the same rows, so only the SQL text can prove
  // the order of the two.
  EXPECT_NE(limited.select_sql.find("FROM __ordered b"), std::string::npos) << limited.select_sql;

  // Hidden ordering keys are computed but never returned.
  HybridPlan plan = last_block_plan("UNWIND [0] AS x CREATE (:N) RETURN x[1] AS s ORDER BY x[0]");
  // The plan holds x[1] and the hidden key x[0]. Erasing the first leaves no visible item, and
  // since a SELECT needs a column, a filler named _ stands in and keeps the row count at four.
  ASSERT_EQ(plan.projection->items.size(), 2u);
  plan.projection->items.erase(plan.projection->items.begin());
  const auto hidden_only = select_of(plan);
  EXPECT_EQ(hidden_only.column_flags, std::vector<std::uint8_t>{0});
  EXPECT_EQ(run(hidden_only.select_sql), "_\n1\n1\n1\n1");
}

TEST_F(Stage5Return, RefusedShapesAndNoProjection) {
  binds({"n__id INTEGER"}, "");
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (a)-[r]->(b) CREATE (:Log) RETURN sum(type(r))",
       "RETURN aggregates: SUM/AVG/MIN/MAX over type(r) not supported"},
  };
  for (const auto& [query, detail] : cases) {
    // The init-capture gives the lambda a name of its own for query, because some compilers reject
    // a plain capture of a structured binding.
    const auto blocks = [&query = query] {
      auto statements = ql::parse_and_analyze(query);
      return engine::segment_statement(std::get<ql::QueryStatement>(statements->front()).clauses);
    }();
    engine::ir::FunctionRegistry registry;
    engine::ir::CarriedScope scope;
    try {
      // Lowering happens inside the try too, so an error from it would also land in the catch; the
      // Stage5 prefix in the expected message tells the two apart. The refusal comes while the SQL
      // is emitted, so the empty binds table is never read.
      emit_stage5(Stage5Context{}, stage3_, engine::ir::lower_hybrid_segment(blocks.front(), registry, scope));
      ADD_FAILURE() << query;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery) << query;
      EXPECT_EQ(e.message(), "unsupported Stage5 shape: " + detail) << query;
    }
  }
  // A statement without RETURN is no error: it yields NoProjection and no steps to run.
  const Stage5Output none = emit_stage5(Stage5Context{}, stage3_, last_block_plan("MATCH (n) CREATE (:Log)"));
  EXPECT_EQ(none.result, Stage5Result::NoProjection);
  EXPECT_TRUE(none.steps.empty());
}

// The first block's WITH fills __binds_2 from __binds_1 and drops it; the
// table read back in __rn order.
TEST_F(Stage5Return, WithHandsOverTheNextTable) {
  // Runs each emitted step in order, then reads the new table with SELECT *, so a stray extra
  // column would show up. The std::get also demands that each step is a plain Exec. Errors come
  // back as text to be compared like a result.
  const auto handed_over = [&](const std::string& query) {
    try {
      const Stage5Output out = emit_stage5(Stage5Context{}, stage3_, block_plan(query, 0));
      EXPECT_EQ(out.result, Stage5Result::HandOver) << query;
      EXPECT_EQ(out.handover->name, "__binds_2") << query;
      for (const engine::Op& step : out.steps) exec(std::get<engine::op::Exec>(step).sql.c_str());
      return run("SELECT * FROM __binds_2 ORDER BY __rn");
    } catch (const EngineError& e) {
      return "engine error: " + e.message();
    }
  };
  // Plain and WHERE projections keep the old __rn, gaps included: z > 2 keeps 3 * 2 = 6 at row 1
  // and 2 * 2 = 4 at row 4. Sorting, paging, DISTINCT and aggregation number the rows anew from 1.
  // For ORDER BY -x the order is 3, 2, 1, 1, so SKIP 1 LIMIT 1 leaves 2. A passed-on variable
  // keeps the __value suffix, even when renamed, while a computed item is stored under its bare
  // alias.
  const std::pair<std::string, std::string> cases[] = {
      {"WITH x", "__rn|x__value\n1|3\n2|1\n4|2\n5|1"},
      {"WITH x AS y, x * 2 AS z WHERE z > 2", "__rn|y__value|z\n1|3|6\n4|2|4"},
      {"WITH x ORDER BY x DESC LIMIT 3", "__rn|x__value\n1|3\n2|2\n3|1"},
      {"WITH x SKIP 1", "__rn|x__value\n1|1\n2|2\n3|1"},
      {"WITH DISTINCT x", "__rn|x__value\n1|3\n2|1\n3|2"},
      {"WITH DISTINCT x ORDER BY x", "__rn|x__value\n1|1\n2|2\n3|3"},
      {"WITH x ORDER BY -x SKIP 1 LIMIT 1", "__rn|x__value\n1|2"},
      {"WITH x, toInteger(x) + 0.5 AS f, 1 AS one WHERE x = 1", "__rn|x__value|f|one\n2|1|1.5|1\n5|1|1.5|1"},
      {"WITH count(x) AS c", "__rn|c\n1|4"},
  };
  for (const auto& [with, expected] : cases) {
    // The steps of each case drop __binds_1, so it has to be filled again before the next one.
    binds({"__unwind__id INTEGER", "x__value BLOB"}, "(1, NULL, 3), (2, NULL, 1), (4, NULL, 2), (5, NULL, 1)");
    EXPECT_EQ(handed_over("UNWIND [0] AS x CREATE (:N) " + with + " CREATE (:M)"), expected) << with;
  }

  // Nodes hand over their ids, properties and ids their values.
  binds({"n__id INTEGER"}, "(1, 3), (2, 1), (3, 2)");
  // The order follows i, so the ids 3, 1, 2 are stored as 1, 2, 3 under new row numbers. Node m
  // travels as m__id alone, while i and name are plain columns; node 2 has no name and hands over
  // null.
  EXPECT_EQ(handed_over("MATCH (n) CREATE (:Log) WITH n AS m, id(n) AS i, n.name AS name ORDER BY i CREATE (:M)"),
            "__rn|m__id|i|name\n1|1|1|'Ann'\n2|2|2|NULL\n3|3|3|'x'");
  // The current table is dropped once the next is filled.
  EXPECT_EQ(run("SELECT count(*) FROM sqlite_temp_master WHERE name = '__binds_1'"), "count(*)\n0");
  // Only the column list is checked and no step is run, since __binds_1 no longer exists at this
  // point.
  const Stage5Output out =
      emit_stage5(Stage5Context{}, stage3_, block_plan("MATCH (n) CREATE (:Log) WITH n, 1 AS k CREATE (:M)", 0));
  EXPECT_EQ(out.handover->columns, (std::vector<std::string>{"n__id", "k"}));
}

// A quoted name is unquoted first, with doubled quotes made single, and the number at its end is
// raised by one; a plus sign before the digits is accepted and disappears. Names without a usable
// number get the suffix _with instead: letters, a minus sign, a lone plus, or the largest unsigned
// 64-bit value, where adding one would overflow.
TEST(Stage5Clauses, NextBindsTableName) {
  const std::pair<std::string, std::string> cases[] = {
      {"__binds_7", "__binds_8"},         {"\"__binds_7\"", "__binds_8"},
      {"__binds_+41", "__binds_42"},      {"__binds_x", "__binds_x_with"},
      {"__binds_-1", "__binds_-1_with"},  {"__binds_+", "__binds_+_with"},
      {"__binds_18446744073709551615", "__binds_18446744073709551615_with"},
      {"\"we\"\"ird\"", "we\"ird_with"},
  };
  for (const auto& [name, next] : cases) EXPECT_EQ(next_binds_table_name(name), next) << name;
}

TEST(Stage5Clauses, PagingAndWhereBodies) {
  const auto paging = [](const std::string& tail) {
    return paging_clause_sql(*last_block_plan("MATCH (n) CREATE (:Log) RETURN n " + tail).projection);
  };
  // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit, so SKIP alone
  // needs LIMIT -1.
  EXPECT_EQ(paging("SKIP 5"), "LIMIT -1 OFFSET 5");
  EXPECT_EQ(paging("SKIP 2 LIMIT 3"), "LIMIT 3 OFFSET 2");
  EXPECT_EQ(paging("LIMIT 3"), "LIMIT 3");
  EXPECT_EQ(paging(""), "");
  // The keyword is optional and the spaces around the body are trimmed. A WHERE with nothing after
  // it gives nullopt instead of an empty string, so a caller can leave the clause out.
  EXPECT_EQ(where_clause_body("WHERE  "), std::nullopt);
  EXPECT_EQ(where_clause_body(" x = 1 "), "x = 1");
  EXPECT_EQ(where_clause_body("WHERE (a)\n"), "(a)");
}

// The declared type a projected value is carried with.
TEST(Stage5Analysis, DeclaredTypes) {
  BindsSchema schema;
  // Only i and s have a known type; x is left out on purpose, to show what happens to a column the
  // schema doesn't list.
  schema.columns = {BindsColumn{"i", true, BindsColumnType::Integer}, BindsColumn{"s", true, BindsColumnType::Text}};
  const engine::ir::NameSet nodes, edges;
  // Blob is the fallback when the type isn't certain, as SQLite converts nothing stored in a BLOB
  // column, while a TEXT column would turn numbers into text. So abs follows a numeric argument,
  // Integer for i and Real for -2.5, but gives Blob for the text s. round(x) is Real even though x
  // is unknown, and the literal 'a' is carried as Blob, not Text.
  const std::pair<std::string, BindsColumnType> cases[] = {
      {"toInteger(x)", BindsColumnType::Integer}, {"abs(toInteger(x))", BindsColumnType::Integer},
      {"abs(i)", BindsColumnType::Integer},       {"abs(-2.5)", BindsColumnType::Real},
      {"abs(s)", BindsColumnType::Blob},          {"ceil(i)", BindsColumnType::Real},
      {"ceil(s)", BindsColumnType::Blob},         {"round(x)", BindsColumnType::Real},
      {"1", BindsColumnType::Integer},            {"'a'", BindsColumnType::Blob},
      {"i", BindsColumnType::Integer},            {"x + 1", BindsColumnType::Blob},
  };
  for (const auto& [cypher, type] : cases) {
    // Both name sets are empty, so i, s and x are lowered as plain values and not as nodes or
    // relationships.
    const auto expr = engine::ir::lower_expr(engine::ir::testing::cypher_expr(cypher),
                                             engine::ir::VarScopes::over(nodes, edges));
    EXPECT_EQ(scalar_decl_type(expr, schema), type) << cypher;
  }
}

}  // namespace
}  // namespace zarn::staged
