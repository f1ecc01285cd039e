// Paths of three variable-length relationships one after the other on a
// graph of three nodes and six relationships (a self-loop and a cycle among
// them): a few thousand paths, each one split between the three walks.
// Bounded walks are read by the read SELECT, open ones by the staged
// pattern join; each also on the staged script.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kConsecutiveWalkQueries[] = {
    "MATCH p = (a)-[*..5]-(b)-[*..5]-(c)-[*..5]-(d) RETURN count(p)",
    "MATCH p = (a)-[*..5]-(b)-[*..5]-(c)-[*..5]-(d) WHERE size([zz IN [1] | zz]) = 1 RETURN count(p)",
    "MATCH p = (a)-[*]-(b)-[*]-(c)-[*]-(d) RETURN count(p)",
    "MATCH p = (a)-[*]-(b)-[*]-(c)-[*]-(d) WHERE size([zz IN [1] | zz]) = 1 RETURN count(p)",
};

void BM_ConsecutiveWalks(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK ||
      zarn_run(db,
               "CREATE (a:A), (b:B), (c:C), (a)-[:T]->(b), (b)-[:T]->(c), (c)-[:S]->(a), (a)-[:T]->(a), "
               "(b)-[:S]->(a), (a)-[:R]->(c)",
               nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  const char* text = kConsecutiveWalkQueries[state.range(0)];
  time_query_then_close(state, db, text);
}
// 0, 1: bounded walks on the read path and the staged script; 2, 3: open walks.
BENCHMARK(BM_ConsecutiveWalks)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
