// A MATCH of two parts whose WHERE is a list comprehension reading both
// (380 rows, 301 kept) followed by an unrelated MATCH of a variable-length
// walk (132 rows): the WHERE should be tested on the 380 rows before the
// walk multiplies them, not on each of the 50k crossed rows, on either
// route (0.7 s when it was, 0.13 s now).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace filter_before_later_match_bench {

constexpr const char* kFilterThenUnrelatedMatch =
    "MATCH (a:P)-[:T]->(b), (x:P)-[:T]->(y) WHERE none(v IN [w IN a.l WHERE w > x.k | w + b.k] WHERE v < y.k) "
    "MATCH (c:P)-[*1..2]-(d) RETURN count(*)";

// Ten :P nodes with a list each and twenty :T edges among them.
bool build_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 9) AS i CREATE (:P {k: i, l: [i, i + 1, i + 2]})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:P), (b:P) WHERE b.k = (a.k + 1) % 10 OR b.k = (a.k * 3 + 1) % 10 "
                  "CREATE (a)-[:T]->(b)",
                  nullptr) == ZARN_OK;
}

void BM_FilterBeforeLaterMatch(benchmark::State& state) {
  // Arg 0: read path; 1: staged route.
  time_query_on_graph(state, build_graph, state.range(0) == 1 ? "0" : "1", kFilterThenUnrelatedMatch);
}
BENCHMARK(BM_FilterBeforeLaterMatch)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace filter_before_later_match_bench
