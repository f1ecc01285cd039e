// A walk of one to two U relationships either way from a node tested
// against a list literal, on 3,000 nodes with three U relationships out each,
// on the staged route: a list of one kind (argument 0) and lists of several
// kinds (1: integer and float, 2: integer and text, 3: integer and null),
// whose test the walk's start applies too.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace mixed_list_walk_start_bench {

constexpr const char* kQueries[] = {
    "MATCH (x)-[:U*1..2]-(y) WHERE x.i IN [7, 8] RETURN count(*)",
    "MATCH (x)-[:U*1..2]-(y) WHERE x.i IN [7, 8.0] RETURN count(*)",
    "MATCH (x)-[:U*1..2]-(y) WHERE x.i IN [7, 'a'] RETURN count(*)",
    "MATCH (x)-[:U*1..2]-(y) WHERE x.i IN [7, null] RETURN count(*)",
};

bool build_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 2999) AS k CREATE (:N {i: k})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:N) UNWIND [(a.i * 7 + 13) % 3000, (a.i * 131 + 1001) % 3000, (a.i * 997 + 77) % 3000] "
                  "AS t MATCH (b:N) WHERE b.i = t CREATE (a)-[:U]->(b)",
                  nullptr) == ZARN_OK;
}

void BM_MixedListWalkStart(benchmark::State& state) {
  setenv("ZARN_READ_FAST_PATH", "0", 1);
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK || !build_graph(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    unsetenv("ZARN_READ_FAST_PATH");
    return;
  }
  time_query_then_close(state, db, kQueries[state.range(0)]);
  unsetenv("ZARN_READ_FAST_PATH");
}
BENCHMARK(BM_MixedListWalkStart)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace mixed_list_walk_start_bench
