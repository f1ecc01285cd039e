// The SQL of the read plan builder's shapes, and the statements it leaves to
// the staged script.
#include "core/backends/default/runtime/read_plan_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/backends/default/runtime/read_only_query.h"
#include "core/database.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::read_plan_builder_test {

// A parse error throws and doesn't give an empty list. The tests below read an empty result as
// "the builder declined", so a misspelled query must not look like one.
std::vector<ql::Clause> clauses_of(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

// The SQL of the one SELECT the plan yields, "" when the builder declines.
std::string built_sql(Database& db, const std::string& query) {
  const auto plan = build_read_plan(db.store(), clauses_of(query));
  if (!plan) return "";
  // The SELECT sits between a deferred begin and a commit. These checks don't stop the test, but
  // the std::get below throws if the middle step is of another kind.
  EXPECT_EQ(plan->ops.size(), 3u) << query;
  EXPECT_TRUE(std::holds_alternative<engine::op::BeginDeferred>(plan->ops.front())) << query;
  EXPECT_TRUE(std::holds_alternative<engine::op::Commit>(plan->ops.back())) << query;
  return std::get<engine::op::YieldSelect>(plan->ops.at(1)).select_sql;
}

// One flag per returned column: 1 for a node, 2 for a relationship, 0 for a plain value. A
// declined query gives an empty vector, which differs from the flags of a query that returns
// columns.
std::vector<std::uint8_t> built_flags(Database& db, const std::string& query) {
  const auto plan = build_read_plan(db.store(), clauses_of(query));
  return plan ? std::get<engine::op::YieldSelect>(plan->ops.at(1)).column_flags : std::vector<std::uint8_t>{};
}

TEST(ReadPlanBuilder, UnwindChainIsOneValuesTablePerList) {
  Database db = Database::open_in_memory();
  // Both ends of range are included, so range(1, 3) gives three rows. The ord column carries the
  // list position, because SQL promises no row order without an ORDER BY.
  EXPECT_EQ(built_sql(db, "UNWIND range(1, 3) AS x RETURN x"),
            "WITH \"u_0\"(ord, value) AS (VALUES (0, 1), (1, 2), (2, 3))\n"
            "SELECT \"u_0\".value AS \"x\"\nFROM \"u_0\"\nORDER BY \"u_0\".ord");
  // VALUES can't be written with no rows, so an empty list becomes a SELECT with a false WHERE
  // that still supplies the ord and value columns.
  EXPECT_EQ(built_sql(db, "UNWIND [] AS x RETURN x"),
            "WITH \"u_0\"(ord, value) AS (SELECT CAST(NULL AS INTEGER) AS ord, NULL AS value WHERE 0)\n"
            "SELECT \"u_0\".value AS \"x\"\nFROM \"u_0\"\nORDER BY \"u_0\".ord");
  const std::string two =
      built_sql(db, "UNWIND [1, 2] AS x UNWIND ['a', 'b'] AS y RETURN x, y ORDER BY y DESC LIMIT 3");
  // Each list gets its own table, and ord starts again at 0 in each one.
  EXPECT_NE(two.find("\"u_1\"(ord, value) AS (VALUES (0, 'a'), (1, 'b'))"), std::string::npos) << two;
  // The query's ORDER BY takes the place of the list order. In SQLite, CROSS JOIN also keeps the
  // planner from swapping the two tables.
  EXPECT_NE(two.find("FROM \"u_0\"\nCROSS JOIN \"u_1\"\nORDER BY zarn_cypher_sort_key"), std::string::npos) << two;
  EXPECT_TRUE(two.ends_with(" DESC\nLIMIT 3")) << two;
  // Ranges stepping down, and one whose next value would overflow.
  EXPECT_NE(built_sql(db, "UNWIND range(3, 1, -2) AS x RETURN x").find("VALUES (0, 3), (1, 1))"), std::string::npos);
  // The start is one below the largest 64-bit integer. Adding the step of 5 would overflow, so the
  // range must end after its first value although the upper bound isn't reached.
  EXPECT_NE(built_sql(db, "UNWIND range(9223372036854775806, 9223372036854775807, 5) AS x RETURN x")
                .find("VALUES (0, 9223372036854775806))"),
            std::string::npos);
}

TEST(ReadPlanBuilder, MatchThenOptionalJoinsOnSharedNodeIds) {
  Database db = Database::open_in_memory();
  const std::string sql = built_sql(db, "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.k, b.k AS bk, r");
  // Each MATCH becomes a table of its own: the base holds the rows that must survive, the optional
  // one the rows that may be absent.
  EXPECT_TRUE(sql.starts_with("WITH \"__zarn_base_0\" AS (\n")) << sql;
  EXPECT_NE(sql.find("\n),\n\"__zarn_optional_0\" AS (\n"), std::string::npos) << sql;
  // Both tables carry the id of the shared node in "__corr_a", and the join compares only that
  // column. The LEFT JOIN keeps a base row without a partner and leaves bk and r null. The id
  // column isn't selected, so the result has just the three columns asked for.
  EXPECT_TRUE(sql.ends_with(
      "SELECT \"__zarn_base_0\".\"a.k\" AS \"a.k\", \"__zarn_optional_0\".\"bk\" AS \"bk\", "
      "\"__zarn_optional_0\".\"r\" AS \"r\"\n"
      "FROM \"__zarn_base_0\"\nLEFT JOIN \"__zarn_optional_0\" ON "
      "\"__zarn_base_0\".\"__corr_a\" = \"__zarn_optional_0\".\"__corr_a\""))
      << sql;
  // a is a node, r a relationship and b.k a plain value, which gives 1, 2, 0 in RETURN order.
  EXPECT_EQ(built_flags(db, "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a, r, b.k"),
            (std::vector<std::uint8_t>{1, 2, 0}));
}

TEST(ReadPlanBuilder, OptionalAloneAddsOneNullRowWhenNothingMatches) {
  Database db = Database::open_in_memory();
  const std::string sql = built_sql(db, "OPTIONAL MATCH (n:Missing) RETURN n ORDER BY n");
  // There is no base table to join from, so the null row is added by UNION ALL, and only when the
  // optional table is empty. The ORDER BY stands outside the union and so sorts whichever branch
  // supplied the rows.
  EXPECT_NE(sql.find("\n),\n\"__zarn_optional_rows_0\" AS (\nSELECT \"__zarn_optional_0\".\"n\" AS \"n\"\n"
                     "FROM \"__zarn_optional_0\"\nUNION ALL\nSELECT NULL AS \"n\"\n"
                     "WHERE NOT EXISTS (SELECT 1 FROM \"__zarn_optional_0\")\n)\n"
                     "SELECT \"__zarn_optional_rows_0\".\"n\" AS \"n\"\nFROM \"__zarn_optional_rows_0\"\n"
                     "ORDER BY zarn_cypher_sort_key"),
            std::string::npos)
      << sql;
}

TEST(ReadPlanBuilder, MatchWithReturnFiltersTheWithRows) {
  Database db = Database::open_in_memory();
  const std::string sql = built_sql(db, "MATCH (n) WITH n.name AS name WHERE name STARTS WITH 'A' RETURN name");
  EXPECT_TRUE(sql.starts_with("WITH \"__zarn_with_raw_0\" AS (\n")) << sql;
  // The filter needs a table of its own because it refers to the alias that the WITH defines. The
  // raw table computes name, and the second table filters on it.
  EXPECT_NE(sql.find("\n),\n\"__zarn_with_0\" AS (\nSELECT * FROM \"__zarn_with_raw_0\"\nWHERE CASE WHEN ("),
            std::string::npos)
      << sql;
  EXPECT_NE(sql.find("\"__zarn_with_raw_0\".\"name\""), std::string::npos) << sql;
  EXPECT_TRUE(sql.ends_with("\n)\nSELECT \"__zarn_with_0\".\"name\" AS \"name\"\nFROM \"__zarn_with_0\"")) << sql;
  // Without a WHERE the WITH's SELECT is read directly; its order carries over.
  const std::string ordered =
      built_sql(db, "MATCH (n) WITH n.name AS name ORDER BY name LIMIT 2 RETURN name + '!' AS s");
  EXPECT_TRUE(ordered.starts_with("WITH \"__zarn_with_0\" AS (\n")) << ordered;
  // SQL doesn't promise that an outer SELECT keeps the order of the table it reads, so the sort is
  // written again outside. It sorts by name although only s is returned.
  EXPECT_NE(ordered.find("\nORDER BY zarn_cypher_sort_key(\"__zarn_with_0\".\"name\") ASC"), std::string::npos)
      << ordered;
  // A node passed through WITH keeps its node flag, while the constant is a plain value.
  EXPECT_EQ(built_flags(db, "MATCH (n) WITH n RETURN n, 1 AS one"), (std::vector<std::uint8_t>{1, 0}));
  // A further WITH is a SELECT over the one before, with its own filter,
  // ordering and paging; the RETURN keeps the last WITH's order.
  const std::string chained =
      built_sql(db, "MATCH (n) WITH n, n.name AS name WITH DISTINCT n, name ORDER BY name DESC SKIP 1 RETURN n");
  // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit, so SKIP 1
  // becomes LIMIT -1 OFFSET 1. The RETURN asks only for n, yet name must stay a column of the last
  // WITH table because the final ORDER BY reads it.
  EXPECT_NE(chained.find("\n),\n\"__zarn_with_1\" AS (\nSELECT DISTINCT \"__zarn_with_0\".\"n\" AS \"n\", "
                         "\"__zarn_with_0\".\"name\" AS \"name\"\nFROM \"__zarn_with_0\"\n"
                         "ORDER BY zarn_cypher_sort_key(\"__zarn_with_0\".\"name\") DESC\nLIMIT -1 OFFSET 1\n)\n"
                         "SELECT \"__zarn_with_1\".\"n\" AS \"n\"\nFROM \"__zarn_with_1\"\n"
                         "ORDER BY zarn_cypher_sort_key(\"__zarn_with_1\".\"name\") DESC"),
            std::string::npos)
      << chained;
  // The column one is dropped by the second WITH, so a single node flag remains.
  EXPECT_EQ(built_flags(db, "MATCH (n) WITH n, 1 AS one WITH n WHERE n IS NOT NULL RETURN n"),
            (std::vector<std::uint8_t>{1}));
}

TEST(ReadPlanBuilder, WithPassingVariablesOnFoldsIntoTheMatch) {
  Database db = Database::open_in_memory();
  const auto single =
      plan_read_only_query(db.store(), clauses_of("MATCH (n)-->(m) WHERE n.x > 1 AND m.y = 2 RETURN n"));
  // The expected text comes from the planner for read-only queries, given one MATCH with both
  // conditions joined by AND.
  const std::string expected = std::get<engine::op::YieldSelect>(single.ops.at(1)).select_sql;
  // The WITH neither renames, computes nor drops a variable, so its WHERE can join the one of the
  // MATCH. Comparing whole strings shows that no WITH table is left behind.
  EXPECT_EQ(built_sql(db, "MATCH (n)-->(m) WHERE n.x > 1 WITH n, m WHERE m.y = 2 RETURN n"), expected);
}

TEST(ReadPlanBuilder, DeclinesWhatOneSelectCannotAnswer) {
  Database db = Database::open_in_memory();
  // Many of these sit close to a shape accepted above. A range with step 0 never advances, [x]
  // depends on a row of an earlier list, and $list and $n aren't constants of the query. Others
  // add an aggregate, an optional part without a shared node, a shared relationship, or a WHERE
  // that reads x from outside the optional pattern. Support for a new shape means moving its query
  // out of this list.
  const char* declined[] = {
      "UNWIND range(1, 5, 0) AS x RETURN x",
      "UNWIND [1] AS x UNWIND [1] AS x2 UNWIND [x] AS y RETURN y",
      "UNWIND range(1, 20000) AS x RETURN x",
      "UNWIND $list AS x RETURN x",
      "UNWIND [1, 2] AS x RETURN count(x) AS c",
      "UNWIND [1, 2] AS x RETURN x ORDER BY x + 1",
      "UNWIND [1, 2] AS x RETURN x LIMIT $n",
      "MATCH (a) OPTIONAL MATCH (b)-->(c) RETURN a, c",
      "MATCH (a)-[r]->(b) OPTIONAL MATCH (a)-[r]->(c) RETURN c",
      "MATCH (a), (x) OPTIONAL MATCH (a)-->(b) WHERE b.v = x.v RETURN b",
      "MATCH (a) OPTIONAL MATCH (a)-->(b) RETURN count(b) AS c",
      "MATCH (a) OPTIONAL MATCH p = (a)-->(b) RETURN b",
      "MATCH (a) OPTIONAL MATCH (a)-[*]->(b) RETURN b",
      "MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b } OPTIONAL MATCH (a)-->(c) RETURN c",
      "OPTIONAL MATCH (n) RETURN count(n) AS c",
      "MATCH (n) WITH n.x AS x, n AS m WHERE (m)-->() RETURN x",
      "MATCH (n) WITH n ORDER BY n.x LIMIT 1 WHERE n.x > 1 RETURN n",
      "MATCH (n) WITH n.x AS x RETURN count(*) AS c",
      "MATCH (n) WITH n.x AS x RETURN x.y AS y",
      "MATCH (n)-->(m) WITH n WHERE n.x > 1 RETURN *",
      "MATCH (n) WITH n.x AS x ORDER BY n.y RETURN x",
      "MATCH (n) WITH n.x AS x, count(*) AS c WHERE c > 1 RETURN x",
  };
  // clauses_of throws on a parse error, so an empty string here means that the query parsed and
  // the builder returned no plan.
  for (const char* query : declined) EXPECT_EQ(built_sql(db, query), "") << query;
}

}  // namespace zarn::runtime::read_plan_builder_test
