// A MATCH sharing no variable with the ten thousand rows handed to it by an
// UNWIND of a list each row builds: the pattern should be matched once and
// crossed with the rows, not matched again from each row, on either route.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace unrelated_match_after_rows_bench {

constexpr const char* kUnrelatedAfterUnwind =
    "MATCH (a:P) UNWIND [a.k, -a.k] AS x MATCH (b:Q)-[r]-(c:Q) RETURN count(*)";

// Five thousand :P nodes; two hundred :Q nodes, the first three in a chain
// of two :T edges.
bool build_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(1, 5000) AS i CREATE (:P {k: i})", nullptr) == ZARN_OK &&
         zarn_run(db, "UNWIND range(1, 200) AS i CREATE (:Q {k: i})", nullptr) == ZARN_OK &&
         zarn_run(db, "MATCH (a:Q), (b:Q) WHERE b.k = a.k + 1 AND b.k <= 3 CREATE (a)-[:T]->(b)", nullptr) ==
             ZARN_OK;
}

void BM_UnrelatedMatchAfterUnwind(benchmark::State& state) {
  // Arg 0: read path; 1: staged route.
  time_query_on_graph(state, build_graph, state.range(0) == 1 ? "0" : "1", kUnrelatedAfterUnwind);
}
BENCHMARK(BM_UnrelatedMatchAfterUnwind)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace unrelated_match_after_rows_bench
