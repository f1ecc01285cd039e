// One row per path of a variable-length relationship from one node, through
// the C interface: walked in memory (the path-values route), through the
// read path's hop chain (an extra constant column keeps the walk from taking
// the statement) and through the staged script (a list comprehension in the
// WHERE).

#include <benchmark/benchmark.h>

#include "zarn.h"

namespace {

constexpr const char* kTexts[] = {
    "MATCH (a:P {id: 7})-[:T*1..3]->(b) RETURN b.id",
    "MATCH (a:P {id: 7})-[:T*1..3]->(b) RETURN b.id, 1 AS one",
    "MATCH (a:P {id: 7})-[:T*1..3]->(b) WHERE size([zz IN [1] | zz]) = 1 RETURN b.id",
};

// A ring of 500 nodes with a chord from every node.
bool build_native_varlen_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 499) AS i CREATE (:P {id: i})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:P), (b:P) WHERE b.id = (a.id + 1) % 500 OR b.id = (a.id * 7 + 3) % 500 "
                  "CREATE (a)-[:T]->(b)",
                  nullptr) == ZARN_OK;
}

std::size_t native_varlen_rows(zarn_table* table) {
  zarn_rows* rows = nullptr;
  if (zarn_table_rows_open(table, &rows, nullptr) != ZARN_OK) return 0;
  zarn_cell cells[2]{};
  std::size_t written = 0, count = 0;
  while (zarn_rows_next(rows, cells, 2, &written, nullptr) == 1) ++count;
  zarn_rows_close(rows);
  return count;
}

void BM_PathsWithinThreeHops(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK || !build_native_varlen_graph(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) {
    zarn_table* table = nullptr;
    if (zarn_exec_one(db, text, &table, nullptr) != ZARN_OK) {
      state.SkipWithError("query failed");
      break;
    }
    benchmark::DoNotOptimize(native_varlen_rows(table));
    zarn_table_close(table);
  }
  zarn_close(db);
}
// 0: in-memory walk, 1: read path, 2: staged script.
BENCHMARK(BM_PathsWithinThreeHops)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
