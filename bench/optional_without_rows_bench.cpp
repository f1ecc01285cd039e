// A pattern that shares no variable with the rows before it (an OPTIONAL
// MATCH, or a second MATCH the rows cross), after rows that are none: its
// walk must cost nothing, however many matches it has (over a second's
// worth on this graph of 11 nodes), on both read routes. With one row, the
// same pattern's full matching, for comparison.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace optional_without_rows_bench {

constexpr const char* kNoRows =
    "MATCH (a)-[*1..3]->(b) WHERE a.k > 100 "
    "OPTIONAL MATCH p = (c)-[*1..3]-(d)--(e)--(f)--(g)--(h) RETURN a, p";
constexpr const char* kOneRow =
    "MATCH (a) WHERE a.k = 1 "
    "OPTIONAL MATCH p = (c)-[*1..3]-(d)--(e)--(f)--(g)--(h) RETURN count(p)";
constexpr const char* kNoRowsCrossed =
    "MATCH (a) WHERE a.k > 100 MATCH (c)-[*1..3]-(d)--(e)--(f)--(g)--(h) RETURN a";

// Eleven nodes in a ring with a chord from every node and a self-loop.
bool build_dense_ring(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 10) AS i CREATE (:N {k: i})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:N), (b:N) WHERE b.k = (a.k + 1) % 11 OR b.k = (a.k * 3 + 2) % 11 "
                  "CREATE (a)-[:R]->(b)",
                  nullptr) == ZARN_OK &&
         zarn_run(db, "MATCH (a:N {k: 4}) CREATE (a)-[:R]->(a)", nullptr) == ZARN_OK;
}

void BM_OptionalWalkAfterRows(benchmark::State& state) {
  // 0/1: no rows on the read path / staged route; 2: one row, read path;
  // 3: no rows crossed by a second MATCH, staged route.
  setenv("ZARN_READ_FAST_PATH", state.range(0) % 2 == 1 ? "0" : "1", 1);
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK || !build_dense_ring(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    unsetenv("ZARN_READ_FAST_PATH");
    return;
  }
  const char* text = state.range(0) == 2 ? kOneRow : state.range(0) == 3 ? kNoRowsCrossed : kNoRows;
  time_query_then_close(state, db, text);
  unsetenv("ZARN_READ_FAST_PATH");
}
BENCHMARK(BM_OptionalWalkAfterRows)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace optional_without_rows_bench
