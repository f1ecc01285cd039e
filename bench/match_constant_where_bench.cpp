// A MATCH whose WHERE holds a constant that does not hold
// (toBoolean('false')): no row passes, and the product of the pattern's
// unconnected parts must not be enumerated first. With a constant that
// holds, the full product, for comparison.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace match_constant_where_bench {

// Forty rows, each crossed with 57,600 pairs of relationships.
constexpr const char* kStatements[] = {
    "MATCH (a)-->(b) WHERE a.k < 10 MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
    "MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
    "MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('true') RETURN count(*)",
};

// Sixty nodes, each with relationships to the next four (wrapping round).
bool build_ring(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 59) AS i CREATE (:N {k: i})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:N), (b:N) WHERE (b.k - a.k + 60) % 60 IN [1, 2, 3, 4] "
                  "CREATE (a)-[:R]->(b)",
                  nullptr) == ZARN_OK;
}

void BM_MatchConstantWhere(benchmark::State& state) {
  // 0: false, after an earlier MATCH; 1: false, alone; 2: true, alone.
  zarn_db* db = open_memory_database();
  if (db == nullptr || !build_ring(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kStatements[state.range(0)]);
}
BENCHMARK(BM_MatchConstantWhere)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace match_constant_where_bench
