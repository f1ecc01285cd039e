// x IN a list literal of nodes on a product of two MATCH parts over 30 :N
// nodes in a ring: per row, on the read path and on the staged script
// (the list comprehension in the WHERE keeps the query off the read path).

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kEntityInListQueries[] = {
    "MATCH (a:N)-[:E]->(b), (c:N) WHERE c IN [a, b] RETURN count(*)",
    "MATCH (a:N)-[:E]->(b), (c:N) WHERE c IN [a, b] AND size([zz IN [1] | zz]) = 1 RETURN count(*)",
};

void BM_EntityInList(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK ||
      zarn_run(db, "UNWIND range(1, 30) AS i CREATE (:N {i: i, name: 'n' + toString(i)})", nullptr) != ZARN_OK ||
      zarn_run(db, "MATCH (a:N), (b:N) WHERE b.i = a.i % 30 + 1 CREATE (a)-[:E]->(b)", nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kEntityInListQueries[state.range(0)]);
}
// 0: the read path; 1: the staged script.
BENCHMARK(BM_EntityInList)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
