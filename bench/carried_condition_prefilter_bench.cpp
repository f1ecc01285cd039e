// A MATCH after earlier clauses whose WHERE tests only a variable bound
// before it, on a graph of 12 nodes (4 :A, 4 :B, 2 :B:C) with 16
// relationships: the incoming rows the test rejects are removed before the
// new pattern's parts multiply them, instead of the test running on every
// row of the product.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace carried_condition_prefilter_bench {

// After an OPTIONAL MATCH.
constexpr const char* kAfterOptionalMatch =
    "MATCH (x) MATCH (a2)-[r1]->() OPTIONAL MATCH (a3:B:C) MATCH (a5:A), (a6) WHERE a2.i IN [100] RETURN a2.i";
// After WITH *.
constexpr const char* kAfterWithStar =
    "MATCH (x) MATCH (a2)-[r1]->() OPTIONAL MATCH (a3:B:C) WITH * MATCH (a5:A), (a6) WHERE a2.i IN [100] "
    "RETURN a2.i";
// A carried value beside a condition on the new pattern.
constexpr const char* kCarriedValue =
    "MATCH (x), (a2)-[r1]->(y) WITH x, y.i AS k MATCH (a5:A), (a6) WHERE k = 100 AND a6.i > 2 RETURN count(*)";
constexpr const char* kCarriedConditionQueries[] = {kAfterOptionalMatch, kAfterWithStar, kCarriedValue};

bool build_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 11) AS i CREATE ({i: i})", nullptr) == ZARN_OK &&
         zarn_run(db, "MATCH (n) WHERE n.i < 4 SET n:A", nullptr) == ZARN_OK &&
         zarn_run(db, "MATCH (n) WHERE n.i >= 4 AND n.i < 10 SET n:B", nullptr) == ZARN_OK &&
         zarn_run(db, "MATCH (n) WHERE n.i >= 8 AND n.i < 10 SET n:C", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a), (b) WHERE b.i = (a.i + 1) % 12 OR (a.i % 3 = 0 AND b.i = (a.i * 5 + 2) % 12) "
                  "CREATE (a)-[:R]->(b)",
                  nullptr) == ZARN_OK;
}

void BM_CarriedConditionBeforeJoin(benchmark::State& state) {
  zarn_db* db = open_memory_database();
  if (db == nullptr || !build_graph(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kCarriedConditionQueries[state.range(0)]);
}
BENCHMARK(BM_CarriedConditionBeforeJoin)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace carried_condition_prefilter_bench
