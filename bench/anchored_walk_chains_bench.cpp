// Chains of variable-length relationships from one anchored node on a graph
// of 24 :N nodes with two relationships out of each: walks one after the
// other ending in a fixed relationship, and walks with fixed relationships
// between them. Each walk starts where the anchored part of the chain
// reaches instead of at every node. Each query also on the staged script.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kAnchoredWalkChainQueries[] = {
    "MATCH (a:N {i: 1})-[*1..2]-(b)-[*1..2]-(c)-[*1..2]-(d)-[:T]-(e) RETURN count(*)",
    "MATCH (a:N {i: 1})-[*1..2]-(b)-[*1..2]-(c)-[*1..2]-(d)-[:T]-(e) WHERE size([zz IN [1] | zz]) = 1 "
    "RETURN count(*)",
    "MATCH (a:N {i: 1})-[*1..2]-(b)-[:T]-(c)-[*1..2]-(d) RETURN count(*)",
    "MATCH (a:N {i: 1})-[*1..2]-(b)-[:T]-(c)-[*1..2]-(d) WHERE size([zz IN [1] | zz]) = 1 RETURN count(*)",
};

void BM_AnchoredWalkChains(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK ||
      zarn_run(db, "UNWIND range(1, 24) AS i CREATE (:N {i: i})", nullptr) != ZARN_OK ||
      zarn_run(db, "MATCH (a:N), (b:N) WHERE b.i = a.i % 24 + 1 CREATE (a)-[:E]->(b)", nullptr) != ZARN_OK ||
      zarn_run(db, "MATCH (a:N), (b:N) WHERE b.i = (a.i * 7) % 24 + 1 AND a <> b CREATE (a)-[:T]->(b)", nullptr) !=
          ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kAnchoredWalkChainQueries[state.range(0)]);
}
// 0, 1: three walks one after the other on the read path and the staged
// script; 2, 3: two walks with a fixed relationship between them.
BENCHMARK(BM_AnchoredWalkChains)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
