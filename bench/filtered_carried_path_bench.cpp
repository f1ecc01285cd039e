// A path a WITH passes on and filters or orders by its parts: some 21,600
// paths of one or two steps over 600 nodes with three relationships each.
// The WHERE after the WITH should read length() and size(nodes()) from the
// path's rows, as the MATCH's WHERE does (the last query, for comparison),
// not build each path's value for it (seconds on the staged route when it
// did, against tenths with the filter in the MATCH).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace filtered_carried_path_bench {

constexpr const char* kFilteredPathQueries[] = {
    "MATCH p = (x)-[:U*1..2]-(y) WITH p WHERE length(p) > 1 RETURN count(*)",
    "MATCH p = (x)-[:U*1..2]-(y) WITH p, x WHERE size(nodes(p)) > 2 RETURN count(*)",
    "MATCH p = (x)-[:U*1..2]-(y) WITH p AS q WHERE length(q) = 2 RETURN count(*)",
    "MATCH p = (x)-[:U*1..2]-(y) WITH p ORDER BY length(p) DESC LIMIT 5 RETURN length(p)",
    "MATCH p = (x)-[:U*1..2]-(y) WHERE length(p) > 1 RETURN count(*)",
};

bool build_ring_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 599) AS i CREATE (:V {id: i})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:V), (b:V) WHERE b.id IN [(a.id + 1) % 600, (a.id + 7) % 600, (a.id + 31) % 600] "
                  "CREATE (a)-[:U]->(b)",
                  nullptr) == ZARN_OK;
}

void BM_FilteredCarriedPath(benchmark::State& state) {
  // Arg 2k: query k on the read fast path; 2k + 1: on the staged route.
  setenv("ZARN_READ_FAST_PATH", state.range(0) % 2 == 1 ? "0" : "1", 1);
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK || !build_ring_graph(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
  } else {
    time_query_then_close(state, db, kFilteredPathQueries[state.range(0) / 2]);
  }
  unsetenv("ZARN_READ_FAST_PATH");
}
BENCHMARK(BM_FilteredCarriedPath)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

}  // namespace filtered_carried_path_bench
