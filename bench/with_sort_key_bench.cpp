// A RETURN ordered by a key that reads a WITH item inside a CASE. An item
// that cannot fail (a property of a matched node) is read in the key
// itself, as the RETURN folded with its WITH; one that may fail is
// computed on every row the WITH keeps first, for comparison. On both read
// routes, over 20k nodes.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace with_sort_key_bench {

constexpr const char* kStatements[] = {
    "MATCH (n:P) WITH n, n.k AS k RETURN n.i ORDER BY CASE WHEN n.i > 2 THEN k END, n.i LIMIT 10",
    "MATCH (n:P) WITH n, n.k % 7 AS k RETURN n.i ORDER BY CASE WHEN n.i > 2 THEN k END, n.i LIMIT 10",
};

void BM_WithItemInSortKey(benchmark::State& state) {
  // Arg 0/1: the item cannot fail, read path / staged route; 2/3: it may.
  setenv("ZARN_READ_FAST_PATH", state.range(0) % 2 == 1 ? "0" : "1", 1);
  zarn_db* db = open_memory_database();
  if (db == nullptr ||
      zarn_run(db, "UNWIND range(0, 19999) AS i CREATE (:P {i: i % 5, k: (i * 7919) % 1000})", nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
  } else {
    time_query_then_close(state, db, kStatements[state.range(0) / 2]);
  }
  unsetenv("ZARN_READ_FAST_PATH");
}
BENCHMARK(BM_WithItemInSortKey)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace with_sort_key_bench
