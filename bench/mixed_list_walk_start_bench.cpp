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
  time_query_on_graph(state, build_graph, "0", kQueries[state.range(0)]);
}
BENCHMARK(BM_MixedListWalkStart)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace mixed_list_walk_start_bench
