// Blocks driven by UNWIND lists: real queries lowered, Stage 3 run on a
// connection, the binds rows read back in __rn order with JSON-backed
// values shown as their JSON text.
#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/emit_stage3.h"
#include "stage3_test_support.h"

namespace zarn::staged::row_driven_binds_test {

// Lowers queries whose last block is driven by an UNWIND list, runs the SQL that comes out and
// compares the binds rows with literal text. A query goes through emit to a StageOutput, run
// executes its ops, and binds_rows then reads __binds_2 back, taking its columns from the schema
// in that same output. insert_sql joins the SQL text of the ops, so a test can also check which
// form of SQL was chosen. Tests with carried rows must create __binds_1 themselves and pass a
// matching SeedTable before the emitted ops run.
class RowDrivenBinds : public testing::Stage3SqlTest {
 protected:
  StageOutput emit(const std::string& query, std::optional<SeedTable> seed = std::nullopt) {
    return emit_last_block(query, ids_, std::move(seed));
  }

  // Every binds row, __rn first, tagged JSON values as "json:<text>".
  std::string binds_rows(const StageOutput& output) {
    std::string columns = "\"__rn\"";
    // The expected strings follow the schema's column order after __rn, so a change in that order
    // breaks them even when the values are right.
    for (const BindsColumn& column : output.schema.columns) {
      const std::string c = sql::requote_ident(column.name);
      // A blob whose first byte is X'03' holds JSON: the text starts at byte 2, so the tag is cut
      // off before the cast. Other blobs pass through unchanged, which is why true reads back as
      // X'01'.
      columns += ", CASE WHEN typeof(" + c + ") = 'blob' AND substr(" + c + ", 1, 1) = X'03' THEN 'json:' || " +
                 "CAST(substr(" + c + ", 2) AS TEXT) ELSE " + c + " END";
    }
    return rows("SELECT " + columns + " FROM \"__binds_2\" ORDER BY \"__rn\"");
  }

  std::string insert_sql(const StageOutput& output) {
    std::string text;
    // std::get throws when an op is not an Exec, so a different kind of op ends the test instead
    // of being skipped.
    for (const engine::Op& op : output.ops) text += std::get<engine::op::Exec>(op).sql;
    return text;
  }

  // No dictionary has an entry, so the queries' labels and keys, such as N and v, have no ids
  // here; the binds rows must come out right without them.
  BlockIds ids_{};
};

TEST_F(RowDrivenBinds, ListsAndRangesGiveOneRowPerElementInListOrder) {
  const struct {
    // sql_has pins the form picked for the list. [5, 3, 1] has the even step -2 and becomes a
    // recursive range with "value + (-2)"; [1, 2, 4] has steps 1 and 2 and is spelled out with
    // UNION ALL. range(1, 2, 5) stops after 1 because 6 is past the end, so it becomes a single
    // SELECT. Lists known to be empty become "WHERE 0".
    std::string query, rows, sql_has;
  } cases[] = {
      {"UNWIND [1, 2, 3] AS x CREATE (:N {v: x})", "1|1;2|2;3|3", "\"__range\""},
      {"UNWIND [5, 3, 1] AS x CREATE (:N {v: x})", "1|5;2|3;3|1", "value + (-2)"},
      {"UNWIND [1, 2, 4] AS x CREATE (:N {v: x})", "1|1;2|2;3|4", "UNION ALL SELECT"},
      {"UNWIND [7] AS x CREATE (:N {v: x})", "1|7", "SELECT 0 AS \"__ord\", 7 AS value"},
      {"UNWIND [3, 1, 2] AS x CREATE (:N {v: x})", "1|3;2|1;3|2", "UNION ALL"},
      {"UNWIND range(1, 10, 3) AS x CREATE (:N {v: x})", "1|1;2|4;3|7;4|10", "\"__range\""},
      {"UNWIND range(5, 1, -2) AS x CREATE (:N {v: x})", "1|5;2|3;3|1", "\"__range\""},
      {"UNWIND range(1, 3) AS x CREATE (:N {v: x})", "1|1;2|2;3|3", "\"__range\""},
      {"UNWIND range(5, 1) AS x CREATE (:N {v: x})", "", "WHERE 0"},
      {"UNWIND range(1, -1, 3) AS x CREATE (:N {v: x})", "", "WHERE 0"},
      {"UNWIND range(1, 2, 5) AS x CREATE (:N {v: x})", "1|1", "SELECT 0 AS \"__ord\", 1 AS value"},
      {"UNWIND range(1, null) AS x CREATE (:N {v: x})", "", "WHERE 0"},
      {"UNWIND [] AS x CREATE (:N {v: x})", "", "WHERE 0"},
      {"UNWIND null AS x CREATE (:N {v: x})", "", "WHERE 0"},
      {"UNWIND 5 AS x CREATE (:N {v: x})", "1|5", "json_each"},
      {"UNWIND 'ab' AS x CREATE (:N {v: x})", "1|'ab'", "json_each"},
      {"UNWIND [1, \"it's\", 2.5, true, null, [2, 'a\"b'], {k: 'x'}] AS x CREATE (:N {v: x})",
       "1|1;2|'it''s';3|2.5;4|X'01';5|NULL;6|'json:[2,\"a\\\"b\"]';7|'json:{\"k\":\"x\"}'", "UNION ALL"},
      {"UNWIND [1, 2] AS a UNWIND ['p', 'q'] AS b CREATE (:N {a: a, b: b})",
       "1|1|'p';2|1|'q';3|2|'p';4|2|'q'", "UNION ALL"},
  };
  for (const auto& c : cases) {
    const StageOutput output = emit(c.query);
    // The heading is compared byte for byte, dash and newline included, and is expected even for
    // lists that give no rows.
    EXPECT_NE(insert_sql(output).find("-- Base binds (rowsource/seed driven; NO graph driver) — INSERT into explicit "
                                      "wide binds table.\n"),
              std::string::npos)
        << c.query;
    EXPECT_NE(insert_sql(output).find(c.sql_has), std::string::npos) << c.query << "\n" << insert_sql(output);
    // The cases share one connection and one table name, so the emitted steps have to replace the
    // __binds_2 left by the case before.
    run(output.ops);
    EXPECT_EQ(binds_rows(output), c.rows) << c.query;
  }
}

TEST_F(RowDrivenBinds, MapFieldsAreReadAsMembersWhateverTheKey) {
  // The key x.y is one member name, not a path through x to y, and it's carries a quote that has
  // to survive both the member lookup and the column name.
  const StageOutput output = emit(
      "UNWIND [{a: 1, b: true, c: [1, 2], `x.y`: 4, `it's`: 5}, {a: 'z'}] AS r "
      "CREATE (:N {a: r.a, b: r.b, c: r.c, d: r.`x.y`, e: r.`it's`})");
  run(output.ops);
  std::string names;
  for (const BindsColumn& column : output.schema.columns) names += column.name + " ";
  // Field columns come after r__value in name order, not in order of use: the query reads x.y
  // before it's, yet r__it's is listed first.
  EXPECT_EQ(names, "r__value r__a r__b r__c r__it's r__x.y ");
  // The second map has only a, so its other fields are NULL; substr and CAST keep r__c NULL as
  // well.
  EXPECT_EQ(rows("SELECT \"__rn\", \"r__a\", \"r__b\", CAST(substr(\"r__c\", 2) AS TEXT), \"r__it's\", \"r__x.y\" "
                 "FROM \"__binds_2\" ORDER BY \"__rn\""),
            "1|1|X'01'|'[1,2]'|5|4;2|'z'|NULL|NULL|NULL|NULL");
}

TEST_F(RowDrivenBinds, AliasesThatSpellSqlStayNames) {
  for (const std::string alias : {"a\"b", "x; DROP TABLE node; --", "line\nbreak", "u_1", "key_dict"}) {
    // The backticks make the whole alias one Cypher name, so its quotes, semicolons and newline
    // reach the emitter as part of that name.
    std::string quoted = "`" + alias + "`";
    const StageOutput output = emit("UNWIND [{k: 1}, {k: 2}] AS " + quoted + " CREATE (:N {v: " + quoted + ".k})");
    run(output.ops);
    EXPECT_EQ(rows("SELECT \"__rn\" FROM \"__binds_2\""), "1;2") << alias;
  }
  // The node table must still exist after the alias that contains DROP TABLE node has been run.
  EXPECT_EQ(rows("SELECT count(*) FROM sqlite_master WHERE name = 'node'"), "1");
}

TEST_F(RowDrivenBinds, CarriedRowsAreCrossedWithTheListAndNumberedFirst) {
  // The ids descend while __rn ascends, so ordering by a__id instead of the carried row number
  // would put 10 first and fail.
  run({engine::op::Exec{"CREATE TEMP TABLE \"__binds_1\"(\"__rn\" INTEGER PRIMARY KEY, \"a__id\" INTEGER);"
                        "INSERT INTO \"__binds_1\" VALUES (1, 20), (2, 10);"}});
  const StageOutput output =
      emit("CREATE (a:A) WITH a UNWIND [1, 2] AS x CREATE (:N {v: x})", SeedTable{"__binds_1", {"__rn", "a__id"}});
  run(output.ops);
  // The carried row is the outer order and the list position the inner one: both elements for id
  // 20 get __rn 1 and 2 before id 10 gets 3 and 4.
  EXPECT_EQ(binds_rows(output), "1|1|20;2|2|20;3|1|10;4|2|10");
}

TEST_F(RowDrivenBinds, ListsComputedFromTheRowAreOpenedPerRow) {
  // The three rows give a normal bound, a NULL and a one-element range. For NULL, range(1, n)
  // gives no row, while [n, n * 10] is still a list of two elements and gives two NULL rows.
  run({engine::op::Exec{"CREATE TEMP TABLE \"__binds_1\"(\"__rn\" INTEGER PRIMARY KEY, \"n__value\" BLOB);"
                        "INSERT INTO \"__binds_1\" VALUES (1, 3), (2, NULL), (3, 1);"}});
  const SeedTable seed{"__binds_1", {"__rn", "n__value"}};
  const struct {
    std::string query, rows;
  } cases[] = {
      {"UNWIND [3] AS n WITH n UNWIND range(1, n) AS i CREATE (:R {i: i})", "1|3|1;2|3|2;3|3|3;4|1|1"},
      {"UNWIND [3] AS n WITH n UNWIND [n, n * 10] AS i CREATE (:R {i: i})",
       "1|3|3;2|3|30;3|NULL|NULL;4|NULL|NULL;5|1|1;6|1|10"},
      // A value that is not a list is one row; NULL is none.
      {"UNWIND [3] AS n WITH n UNWIND n AS i CREATE (:R {i: i})", "1|3|3;2|1|1"},
      {"UNWIND [3] AS n WITH n UNWIND {k: n} AS i CREATE (:R {i: i.k})",
       "1|3|'json:{\"k\":3}'|3;2|NULL|'json:{\"k\":null}'|NULL;3|1|'json:{\"k\":1}'|1"},
  };
  for (const auto& c : cases) {
    const StageOutput output = emit(c.query, seed);
    run(output.ops);
    EXPECT_EQ(binds_rows(output), c.rows) << c.query;
  }
  // These need no seed, since their variables come from the block's own lists. The remainder keeps
  // the sign of the left operand and the fraction: 5.5 % 2 is 1.5 and -7 % 2 is -1. With a real
  // divisor, 5 % 2.5 stays real and reads 0.0.
  const std::pair<std::string, std::string> computed[] = {
      {"UNWIND [x IN [5.5, -7, 5] | x % 2] AS m CREATE (:N {v: m})", "1|1.5;2|-1;3|1"},
      {"UNWIND [x IN [5.5, -7, 5] WHERE x > 0 | x % 2.5] AS m CREATE (:N {v: m})", "1|0.5;2|0.0"},
      {"UNWIND [1, 2] AS a UNWIND [a, a + 10] AS b CREATE (:N {a: a, b: b})", "1|1|1;2|1|11;3|2|2;4|2|12"},
  };
  for (const auto& [query, rows] : computed) {
    const StageOutput output = emit(query);
    run(output.ops);
    EXPECT_EQ(binds_rows(output), rows) << query;
  }
  try {
    // The same query works above with a seed. Without one, n has no column to be read from, so
    // emit itself must throw before any SQL is run.
    emit("UNWIND [3] AS n WITH n UNWIND range(1, n) AS i CREATE (:R {i: i})");
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), "dynamic UNWIND expression cannot reference scalar alias 'n' in this Stage3 path");
  }
}

}  // namespace zarn::staged::row_driven_binds_test
