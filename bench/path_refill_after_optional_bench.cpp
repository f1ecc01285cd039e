// A MATCH's named path read only by its own filter, then an OPTIONAL MATCH
// that multiplies the rows: the path's rows must not be written again for
// every multiplied row when nothing after the OPTIONAL MATCH reads the path
// (a key of properties(r) does not). Some 30 000 rows on the staged route;
// the same statement reading the path, for comparison.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace path_refill_after_optional_bench {

constexpr const char* kHead =
    "MATCH p = (a:N)-[*1..2]-(b) WHERE b IN nodes(p) OPTIONAL MATCH (x:N)-[r:S]->(y) ";
constexpr const char* kReturns[] = {
    "RETURN (properties(r)).d AS d, count(*) AS c",
    "RETURN count(*) AS c",
    "RETURN max(length(p)) AS l, count(*) AS c",
};

// Thirty :N nodes, each with two outgoing :S edges.
bool build_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 29) AS i CREATE (:N {i: i, d: date('2020-01-01')})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:N), (b:N) WHERE b.i = (a.i + 1) % 30 OR b.i = (a.i * 7 + 3) % 30 "
                  "CREATE (a)-[:S {d: date('2020-01-02')}]->(b)",
                  nullptr) == ZARN_OK;
}

void BM_PathRefillAfterOptional(benchmark::State& state) {
  // Arg 0: a key of properties(r) returned; 1: count(*) only; 2: the path
  // read after the OPTIONAL MATCH.
  const std::string text = std::string(kHead) + kReturns[state.range(0)];
  time_query_on_graph(state, build_graph, "0", text.c_str());
}
BENCHMARK(BM_PathRefillAfterOptional)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace path_refill_after_optional_bench
