// A read over a variable-length relationship through the C interface: the
// distinct far ends within three hops of one node, answered by the
// in-memory walk's distinct-endpoint route and, for comparison, by the
// staged script (a list comprehension in the WHERE keeps the statement off
// the read path).

#include <benchmark/benchmark.h>

#include <string>

#include "zarn.h"

namespace {

constexpr const char* kReachable = "MATCH (a:P {id: 7})-[:T*1..3]->(b) RETURN DISTINCT b.id";
constexpr const char* kReachableStaged =
    "MATCH (a:P {id: 7})-[:T*1..3]->(b) WHERE size([zz IN [1] | zz]) = 1 RETURN DISTINCT b.id";

// A ring of 500 nodes with a chord from every node (a few hundred paths of
// three hops from any node).
bool build_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 499) AS i CREATE (:P {id: i})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:P), (b:P) WHERE b.id = (a.id + 1) % 500 OR b.id = (a.id * 7 + 3) % 500 "
                  "CREATE (a)-[:T]->(b)",
                  nullptr) == ZARN_OK;
}

std::size_t row_count(zarn_table* table) {
  zarn_rows* rows = nullptr;
  if (zarn_table_rows_open(table, &rows, nullptr) != ZARN_OK) return 0;
  zarn_cell cell{};
  std::size_t written = 0, count = 0;
  while (zarn_rows_next(rows, &cell, 1, &written, nullptr) == 1) ++count;
  zarn_rows_close(rows);
  return count;
}

void BM_ReachableWithinThreeHops(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK || !build_graph(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  const char* text = state.range(0) == 0 ? kReachable : kReachableStaged;
  for (auto _ : state) {
    zarn_table* table = nullptr;
    if (zarn_exec_one(db, text, &table, nullptr) != ZARN_OK) {
      state.SkipWithError("query failed");
      break;
    }
    benchmark::DoNotOptimize(row_count(table));
    zarn_table_close(table);
  }
  zarn_close(db);
}
// 0: read path, 1: staged script.
BENCHMARK(BM_ReachableWithinThreeHops)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
