// A RETURN that orders and pages 20k matched nodes. Items that cannot fail
// (properties of the node) are read on the kept rows alone; an item that
// may fail is computed on every row first, for comparison. On both read
// routes.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace paged_return_items_bench {

constexpr const char* kStatements[] = {
    "MATCH (n:P) RETURN n.i, n.k ORDER BY n.k, n.i LIMIT 10",
    "MATCH (n:P) RETURN n.i, 1000 / (n.k + 1) AS y ORDER BY n.k, n.i LIMIT 10",
};

void BM_PagedReturnItems(benchmark::State& state) {
  // Arg 0/1: the items cannot fail, read path / staged route; 2/3: one may.
  setenv("ZARN_READ_FAST_PATH", state.range(0) % 2 == 1 ? "0" : "1", 1);
  zarn_db* db = open_memory_database();
  if (db == nullptr ||
      zarn_run(db, "UNWIND range(0, 19999) AS i CREATE (:P {i: i, k: (i * 7919) % 1000})", nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
  } else {
    time_query_then_close(state, db, kStatements[state.range(0) / 2]);
  }
  unsetenv("ZARN_READ_FAST_PATH");
}
BENCHMARK(BM_PagedReturnItems)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace paged_return_items_bench
