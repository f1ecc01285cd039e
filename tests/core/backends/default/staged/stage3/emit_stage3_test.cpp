// Stage 3 over real block plans: the binds schema the analysis decides, the
// steps that fill the binds table run on a connection, the seed carry and
// pass-through, and the shapes it refuses.
#include "core/backends/default/staged/stage3/emit_stage3.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/block_scans.h"
#include "core/backends/default/staged/stage3/orchestrate_block.h"
#include "stage3_test_support.h"

namespace zarn::staged::emit_stage3_test {

// Flattens a schema into one comparable line: columns first, in schema order, then each variable's
// kind as its enum number, as in "a__id:INTEGER a=0". Kinds follow their container's order, so m=0
// can precede n=0 although n__id is the first column.
std::string schema_text(const BindsSchema& schema) {
  // Indexed by the numeric value of BindsColumnType, so the names must stay in the order of that
  // enum.
  static constexpr std::string_view kTypes[] = {"INTEGER", "REAL", "TEXT", "BLOB", "NUMERIC"};
  std::string text;
  for (const BindsColumn& column : schema.columns) {
    text += (text.empty() ? "" : " ") + column.name + ":" + std::string(kTypes[static_cast<int>(column.sql_type)]);
  }
  for (const auto& [name, kind] : schema.kinds) text += " " + name + "=" + std::to_string(static_cast<int>(kind));
  return text;
}

class EmitStage3 : public testing::Stage3SqlTest {
 protected:
  // The context points at the fixture's ids_, so it must not outlive the fixture. Without a seed
  // the block starts from its own reads, or from a single row when it has none.
  Stage3Context context_for(std::string table, std::optional<SeedTable> seed = std::nullopt) {
    Stage3Context context;
    context.block_ids = &ids_;
    context.inputs.binds_table = std::move(table);
    context.inputs.seed = std::move(seed);
    return context;
  }

  // Stage 3 of the last block of `query`.
  StageOutput emit_last(const std::string& query, const Stage3Context& context, std::uint64_t counter = 4) {
    // The plans are kept in a local so that the reference from back() stays valid while Stage 3 is
    // emitted.
    const auto plans = testing::block_plans(query);
    return emit_stage3(context, counter, plans.back());
  }

  std::string error_of(const std::string& query) {
    try {
      emit_last(query, context_for("__binds_1"));
      return "no error";
    } catch (const EngineError& e) {
      return std::string(e.kind() == ErrorKind::InvalidQuery ? "invalid: " : "other: ") + e.message();
    }
  }

  BlockIds ids_{{{"x", 1}, {"n", 2}}, {}, {}, {}, {}};
};

// With nothing to read, one row numbered 1 drives the writes. Named elements get an id column that
// stays NULL at this stage, while the anonymous (:P) gets none.
TEST_F(EmitStage3, WriteOnlyBlockGetsOneDrivingRow) {
  const struct {
    std::string query, schema, row;
  } cases[] = {
      {"CREATE (:P)", "", "1"},
      {"CREATE (a:P {n: 'a'})-[:R {w: 1.5}]->(b:P {n: 'b'})", "a__id:INTEGER b__id:INTEGER a=0 b=0", "1|NULL|NULL"},
      {"CREATE (a)-[r:R]->(b) RETURN r", "a__id:INTEGER b__id:INTEGER r__id:INTEGER a=0 b=0 r=1", "1|NULL|NULL|NULL"},
      // Names are quoted, never pasted, and a user name is not a dictionary table.
      {"CREATE (`x\"; DROP TABLE node; --`:P)", "x\"; DROP TABLE node; --__id:INTEGER x\"; DROP TABLE node; --=0", "1|NULL"},
      {"CREATE (key_dict {k: 'label_type'})", "key_dict__id:INTEGER key_dict=0", "1|NULL"},
  };
  for (const auto& c : cases) {
    const StageOutput output = emit_last(c.query, context_for("__binds_3"), 4);
    EXPECT_EQ(output.table, "__binds_3") << c.query;
    // The counter passed in comes back unchanged, since these blocks take no extra temporary name.
    EXPECT_EQ(output.temp_counter, 4u) << c.query;
    EXPECT_EQ(schema_text(output.schema), c.schema) << c.query;
    run(output.ops);
    EXPECT_EQ(rows("SELECT * FROM __binds_3"), c.row) << c.query;
  }
  // Stage 3 only prepares rows, so no node has been created yet. The query succeeding also shows
  // that the variable name containing DROP TABLE did not remove the node table.
  EXPECT_EQ(rows("SELECT count(*) FROM node"), "0");
  // Running the steps again (a cached plan) starts from a fresh table.
  const StageOutput again = emit_last("CREATE (:P)", context_for("__binds_3"));
  run(again.ops);
  run(again.ops);
  EXPECT_EQ(rows("SELECT * FROM __binds_3"), "1");
  // The row-producing INSERT is the last step, after the table has been created.
  const auto* insert = std::get_if<engine::op::Exec>(&again.ops.back());
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->sql,
            "\n-- Unit driver (no MATCH/UNWIND/seed): single row to drive write-only Stage4.\n"
            "INSERT INTO \"__binds_3\"(\"__rn\")\nSELECT\n  1 AS \"__rn\"\n;");
}

TEST_F(EmitStage3, SeededBlockCarriesTheSeedRowsInSeedOrder) {
  // The seed's row numbers have gaps and are not in id order. Sorted by __rn, 2, 4, 9 carry the
  // ids 20, 10, 30, and the new table renumbers them 1, 2, 3.
  run({engine::op::Exec{"CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY, n__id INTEGER) WITHOUT ROWID;"
                        "INSERT INTO __binds_1 VALUES (4, 10), (2, 20), (9, 30);"}});
  const SeedTable seed{"__binds_1", {"__rn", "n__id"}};
  const std::string query = "MATCH (n) WITH n CREATE (n)-[:R]->(m:Q)";
  const StageOutput output = emit_last(query, context_for("__binds_2", seed));
  // m is created by this block, so its id column is added to the carried n__id and holds NULL.
  EXPECT_EQ(schema_text(output.schema), "n__id:INTEGER m__id:INTEGER m=0 n=0");
  run(output.ops);
  EXPECT_EQ(rows("SELECT * FROM __binds_2"), "1|20|NULL;2|10|NULL;3|30|NULL");

  // A seed table under the target's name is rebuilt through "__next".
  const StageOutput swapped = emit_last(query, context_for("\"__binds_1\"", seed));
  run(swapped.ops);
  EXPECT_EQ(rows("SELECT * FROM __binds_1"), "1|20|NULL;2|10|NULL;3|30|NULL");
  // The intermediate name must be gone afterwards, or it would linger on the connection.
  EXPECT_EQ(rows("SELECT count(*) FROM sqlite_temp_master WHERE name = '__binds_1__next'"), "0");
}

TEST_F(EmitStage3, SeedCarryDerivesIdsFromCarriedEntityValues) {
  // This seed carries n itself and no n__id. A plain integer serves as the id, so 7 stays 7, while
  // a JSON value gives up its identity field, so the second row yields 8.
  run({engine::op::Exec{"CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY, n BLOB) WITHOUT ROWID;"
                        "INSERT INTO __binds_1 VALUES (1, 7), (2, '{\"identity\":8}');"}});
  const StageOutput output =
      emit_last("MATCH (n) WITH n CREATE (n)-[:R]->(:Q)", context_for("__binds_2", SeedTable{"__binds_1", {"__rn", "n"}}));
  run(output.ops);
  EXPECT_EQ(rows("SELECT * FROM __binds_2"), "1|7;2|8");
}

// A WITH hands a computed value over under its alias; the next block keeps
// it as "{alias}__value", a row-driven block reads it there too.
TEST_F(EmitStage3, ComputedValuesHandedOverUnderTheirAlias) {
  // The value 30 cannot come from the query's own 1 * 10, so finding it in the result proves that
  // m is read from the seed and not computed again.
  run({engine::op::Exec{"CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY, m BLOB) WITHOUT ROWID;"
                        "INSERT INTO __binds_1 VALUES (2, 30), (5, 10);"}});
  const SeedTable seed{"__binds_1", {"__rn", "m"}};
  const StageOutput carried =
      emit_last("UNWIND [1] AS x WITH x * 10 AS m CREATE (:Q {m: m})", context_for("__binds_2", seed));
  // The carried value gets a BLOB column, which in SQLite applies no type conversion, so 30 and 10
  // remain integers. Kind 2 marks a value, where nodes show 0 and relationships 1.
  EXPECT_EQ(schema_text(carried.schema), "m__value:BLOB m=2");
  run(carried.ops);
  EXPECT_EQ(rows("SELECT * FROM __binds_2"), "1|30;2|10");

  // Each seed row expands into two: 30 gives 30 and 31, then 10 gives 10 and 11. Seed order comes
  // first and list order second, and __rn runs on from 1 to 4 across both.
  const StageOutput unwound = emit_last("UNWIND [1] AS x WITH x * 10 AS m UNWIND [m, m + 1] AS i CREATE (:Q {i: i})",
                                        context_for("__binds_3", seed));
  run(unwound.ops);
  EXPECT_EQ(rows("SELECT \"__rn\", \"m__value\", \"i__value\" FROM __binds_3"), "1|30|30;2|30|31;3|10|10;4|10|11");
}

TEST_F(EmitStage3, BlockThatAddsNothingReadsTheSeedTable) {
  // The seed already holds n__id and the created elements are anonymous, so there is no column to
  // add.
  const StageOutput output =
      emit_last("MATCH (n) WITH n CREATE (n)-[:R]->(:Q)",
                context_for("__binds_2", SeedTable{"__binds_1", {"__rn", "n__id"}}), 6);
  // The returned name is the seed's and not the requested __binds_2, which is never created. Later
  // stages must therefore read the table named in the output.
  EXPECT_EQ(output.table, "__binds_1");
  EXPECT_TRUE(output.ops.empty());
  EXPECT_EQ(output.temp_counter, 6u);
  EXPECT_EQ(schema_text(output.schema), "n__id:INTEGER n=0");
}

// Host rows are checked for, then read through a view made when the block
// runs: a field the host did not bind reads NULL, the row order is kept.
TEST_F(EmitStage3, HostRowsAreReadThroughAViewOfTheFieldsTheBlockReads) {
  // The host table has k but no column called missing, which the query also reads.
  run({engine::op::Exec{"CREATE TEMP TABLE rows(k, extra); INSERT INTO rows VALUES (5, 'a'), (3, 'b');"}});
  const StageOutput output =
      emit_last("UNWIND bind('rows') AS row CREATE (:N {v: row.k, w: row.missing})", context_for("__binds_1"));
  // The first two steps are indexed directly below, so their presence is asserted before that.
  ASSERT_GE(output.ops.size(), 2u);
  const auto* ensure = std::get_if<engine::op::EnsureBindSource>(&output.ops[0]);
  ASSERT_NE(ensure, nullptr);
  EXPECT_EQ(ensure->name, "rows");
  const auto* make_view = std::get_if<engine::op::CallbackFn>(&output.ops[1]);
  ASSERT_NE(make_view, nullptr);
  // The callback creates the view on this connection, so it has to run after the source check and
  // before the remaining SQL, which selects from that view.
  make_view->f(db_);
  run({output.ops.begin() + 2, output.ops.end()});
  EXPECT_EQ(rows("SELECT \"__rn\", \"row__k\", \"row__missing\" FROM __binds_1"), "1|5|NULL;2|3|NULL");
  EXPECT_EQ(rows("SELECT * FROM \"__pad_rows\""), "1|5|NULL|X'037B226B223A352C226578747261223A2261227D';"
                                                   "2|3|NULL|X'037B226B223A332C226578747261223A2262227D'");
}

TEST_F(EmitStage3, AnalysisPlacesFiltersAndReadsRowFields) {
  const auto plans = testing::block_plans(
      "MATCH (a {x: 1})-[r]->(b) WHERE a.x = b.n CREATE (c {n: a.x}) RETURN c");
  const Stage3Analysis analysis = analyze_stage3_block(context_for("__binds_1"), plans.back());
  std::string placements;
  // The placements are joined as enum numbers, so the expected "0" proves both that exactly one
  // filter is deferred and which placement it has.
  for (const DeferredFilter& deferred : analysis.deferred_filters) {
    placements += std::to_string(static_cast<int>(deferred.placement.kind()));
  }
  // The global WHERE is kept; a's constant filter pushes down.
  EXPECT_TRUE(analysis.where_filter.has_value());
  EXPECT_EQ(placements, "0");
  ASSERT_TRUE(analysis.read_shape.has_value());
  EXPECT_TRUE(analysis.read_shape->binds_anything());
}

TEST_F(EmitStage3, RowAliasesGetValueAndFieldColumns) {
  const auto plans = testing::block_plans("UNWIND bind('rows') AS row CREATE (:N {v: row.k, w: row.id})");
  const Stage3Analysis analysis = analyze_stage3_block(context_for("__binds_1"), plans.back());
  // row.k becomes the column row__k, but row.id adds no row__id, a name that would look like the
  // entity id columns such as n__id.
  EXPECT_EQ(schema_text(analysis.schema), "row__value:BLOB row__k:BLOB row=2");
  ASSERT_EQ(analysis.row_sources.size(), 1u);
  EXPECT_EQ(analysis.row_sources.begin()->first, "row");
}

TEST_F(EmitStage3, AnalysisFindsTheNamedPathsTheBlockNeeds) {
  // Naming a path is not enough to need it. It counts when the RETURN uses it, even inside a
  // larger expression such as length(p) + 1, and not when only a is returned.
  const std::pair<std::string, std::size_t> cases[] = {
      {"MATCH p = (a)-->(b) CREATE (c) RETURN p", 1},
      {"MATCH p = (a)-->(b) CREATE (c) RETURN length(p) + 1 AS l", 1},
      {"MATCH p = (a)-->(b) CREATE (c) RETURN a", 0},
  };
  for (const auto& [query, count] : cases) {
    const auto plans = testing::block_plans(query);
    EXPECT_EQ(analyze_stage3_block(context_for("__binds_1"), plans.back()).path_ids.size(), count) << query;
  }
}

TEST_F(EmitStage3, OrchestrationRunsPreludesThenUnitsAndIndexesKnownColumns) {
  const auto plans = testing::block_plans("CREATE (a)-[r:R]->(b)");
  const Stage3Context context = context_for("__binds_5");
  const Stage3Analysis analysis = analyze_stage3_block(context, plans.back());
  // The units are written by hand so that the index step can ask for gone__id, a column the schema
  // lacks. It is skipped and takes no number, so a__id gets the suffix _idx_1.
  const std::vector<Stage3Step> units{BaseStep{"__binds_5", {"1"}, *analysis.read_shape},
                                      IndexStep{"__binds_5", {"r__id", "gone__id", "a__id"}}};
  // The blank fill statement is dropped. That leaves two prelude statements, two for the base step
  // and two indexes, six in all.
  const PreludeTable prelude{"__path_2", "CREATE TEMP TABLE p2(x);", {" ", "INSERT INTO p2 VALUES (1);"}};
  const std::vector<engine::Op> ops = orchestrate_stage3_block(context, analysis, units, {prelude});
  std::vector<std::string> texts;
  // std::get throws if a step is not plain SQL, so this also checks that each one is an Exec.
  for (const engine::Op& op : ops) texts.push_back(std::get<engine::op::Exec>(op).sql);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0], "CREATE TEMP TABLE p2(x);");
  EXPECT_EQ(texts[1], "INSERT INTO p2 VALUES (1);");
  EXPECT_EQ(texts[4], "CREATE INDEX IF NOT EXISTS \"__binds_5_idx_0\" ON \"__binds_5\"(\"r__id\");");
  EXPECT_EQ(texts[5], "CREATE INDEX IF NOT EXISTS \"__binds_5_idx_1\" ON \"__binds_5\"(\"a__id\");");
  // Running the steps shows that the order works in practice: the indexes need the binds table,
  // which must already exist.
  run(ops);
  EXPECT_EQ(rows("SELECT count(*) FROM sqlite_temp_master WHERE type = 'index' AND tbl_name = '__binds_5'"), "2");
}

TEST(WhereNeedsLookup, PropertyReadsAndPatternsNeedTheGraph) {
  // Ids are already columns of the binds table, so comparing them needs no graph read. Properties,
  // keys() and patterns do, and one such part anywhere under NOT or OR is enough to make the whole
  // condition need the lookup.
  const std::pair<std::string, bool> cases[] = {
      {"a.x = b.x", true},
      {"id(a) = id(b)", false},
      {"NOT (id(a) = id(b) OR a.x > b.x)", true},
      {"(a)-->(b)", true},
      {"keys(a) = keys(b)", true},
  };
  for (const auto& [condition, needs] : cases) {
    const auto plans = testing::block_plans("MATCH (a), (b) WHERE " + condition + " CREATE ()");
    // The filter is dereferenced next, so a plan without one has to stop the test here.
    ASSERT_TRUE(plans.back().filter.has_value()) << condition;
    EXPECT_EQ(where_needs_lookup(*plans.back().filter), needs) << condition;
  }
}

}  // namespace zarn::staged::emit_stage3_test
