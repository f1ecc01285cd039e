// A list of N nodes collected before a SET and returned after it: every
// element is read again from the graph, one of them as the SET left it.
// Beside it the same statement without the SET, which reads nothing again.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace {

void BM_HeldListAfterWrites(benchmark::State& state) {
  zarn_db* db = open_memory_database();
  const std::string setup = "UNWIND range(1, " + std::to_string(state.range(0)) + ") AS i CREATE (:N {k: i})";
  if (db == nullptr || zarn_run(db, setup.c_str(), nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db,
                        state.range(1) != 0 ? "MATCH (a:N) WITH collect(a) AS c MATCH (b:N {k: 1}) SET b.x = 1 RETURN c"
                                            : "MATCH (a:N) WITH collect(a) AS c MATCH (b:N {k: 1}) RETURN c");
}
// (nodes, with the SET)
BENCHMARK(BM_HeldListAfterWrites)
    ->ArgsProduct({{500, 2000, 8000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
