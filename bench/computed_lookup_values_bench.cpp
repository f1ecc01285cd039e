// A MATCH comparing a node property with a value computed from earlier
// clauses' variables, on 3,000 :V nodes {i: 1..3000}: the staged route
// finds each row's node through the property index instead of comparing the
// value with every node.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace computed_lookup_values_bench {

constexpr const char* kRead =
    "UNWIND range(1, 300) AS i MATCH (b:V) WHERE b.i = (i * 7919) % 3000 + 1 RETURN count(*)";
// The load form: both MATCH clauses in one block, and split by a WITH.
constexpr const char* kLinks[] = {
    "UNWIND range(1, 3000) AS i MATCH (a:V {i: i}) MATCH (b:V) WHERE b.i = (i * 7919) % 3000 + 1 "
    "CREATE (a)-[:U]->(b)",
    "UNWIND range(1, 3000) AS i MATCH (a:V {i: i}) WITH i, a MATCH (b:V) WHERE b.i = (i * 7919) % 3000 + 1 "
    "CREATE (a)-[:U]->(b)",
};

zarn_db* nodes_database() {
  zarn_db* db = open_memory_database();
  if (db != nullptr && zarn_run(db, "UNWIND range(1, 3000) AS i CREATE (:V {i: i})", nullptr) != ZARN_OK) {
    zarn_close(db);
    return nullptr;
  }
  return db;
}

// {0: read fast path on, 1: off}.
void BM_ComputedLookupRead(benchmark::State& state) {
  zarn_db* db = nodes_database();
  if (db == nullptr) {
    state.SkipWithError("database setup failed");
    return;
  }
  setenv("ZARN_READ_FAST_PATH", state.range(0) == 0 ? "1" : "0", 1);
  time_query_then_close(state, db, kRead);
  unsetenv("ZARN_READ_FAST_PATH");
}
BENCHMARK(BM_ComputedLookupRead)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// {form in kLinks}: one run per iteration on a fresh graph.
void BM_ComputedLookupLinks(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    zarn_db* db = nodes_database();
    if (db == nullptr) {
      state.SkipWithError("database setup failed");
      break;
    }
    if (!timed_run_then_close(state, db, kLinks[state.range(0)], zarn_exec_options{})) break;
  }
}
BENCHMARK(BM_ComputedLookupLinks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace computed_lookup_values_bench
