// A MATCH whose WHERE reads its path's nodes, then an OPTIONAL MATCH that
// multiplies the rows, on a ring of 24 :N nodes with a chord out of every
// third: the WHERE removes the MATCH's rows before the OPTIONAL MATCH
// multiplies them instead of running on every multiplied row.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kFilterBeforeOptionalQueries[] = {
    "MATCH p = (a:N)-[*..2]-(b) WHERE b IN nodes(p) AND a.i < 12 OPTIONAL MATCH (x:N)-[*1..2]->(y) "
    "RETURN count(*)",
};

void BM_MatchFilterBeforeOptional(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK ||
      zarn_run(db, "UNWIND range(1, 24) AS i CREATE (:N {i: i})", nullptr) != ZARN_OK ||
      zarn_run(db, "MATCH (a:N), (b:N) WHERE b.i = a.i % 24 + 1 CREATE (a)-[:E]->(b)", nullptr) != ZARN_OK ||
      zarn_run(db, "MATCH (a:N), (b:N) WHERE a.i % 3 = 0 AND b.i = (a.i * 5) % 24 + 1 CREATE (a)-[:C]->(b)",
               nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kFilterBeforeOptionalQueries[state.range(0)]);
}
BENCHMARK(BM_MatchFilterBeforeOptional)->DenseRange(0, 0)->Unit(benchmark::kMillisecond);

}  // namespace
