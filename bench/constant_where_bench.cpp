// A WHERE holding a constant that does not hold (toBoolean('false')): in a
// MATCH no row passes, in an OPTIONAL MATCH every row keeps its nulls; in
// neither may the product of the pattern's unconnected parts be enumerated
// first, whether the group shares a variable with the rows or not. With a
// constant that holds, the full product, for comparison.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace constant_where_bench {

// Forty rows; the OPTIONAL group has 57,600 matches, or 960 from each row's b.
constexpr const char* kOptionalStatements[] = {
    "MATCH (a)-->(b) WHERE a.k < 10 OPTIONAL MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
    "MATCH (a)-->(b) WHERE a.k < 10 OPTIONAL MATCH (b)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
    "MATCH (a)-->(b) WHERE a.k < 10 OPTIONAL MATCH (b)-->(d), (e)-->(f) WHERE toBoolean('true') RETURN count(*)",
};

// Forty rows, each crossed with 57,600 pairs of relationships.
constexpr const char* kMatchStatements[] = {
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

void time_on_ring(benchmark::State& state, const char* text) {
  zarn_db* db = open_memory_database();
  if (db == nullptr || !build_ring(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, text);
}

void BM_OptionalConstantWhere(benchmark::State& state) {
  // 0: false, the group shares no variable; 1: false, it shares one;
  // 2: true, it shares one.
  time_on_ring(state, kOptionalStatements[state.range(0)]);
}
BENCHMARK(BM_OptionalConstantWhere)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MatchConstantWhere(benchmark::State& state) {
  // 0: false, after an earlier MATCH; 1: false, alone; 2: true, alone.
  time_on_ring(state, kMatchStatements[state.range(0)]);
}
BENCHMARK(BM_MatchConstantWhere)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace constant_where_bench
