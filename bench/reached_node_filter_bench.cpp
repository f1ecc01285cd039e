// A range or list test on a node the pattern reaches, not on the node that
// drives the read, on 2,000 :N nodes each with one T relationship out: the
// test reads that node's own property row, where scanning the key's values
// for every row joined before it costs nodes x matches. Each query on both
// read routes (even argument: read fast path; odd: staged route).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "zarn.h"

namespace reached_node_filter_bench {

constexpr const char* kQueries[] = {
    "MATCH (a:N)-[:T]->()-[:T]->(b) WHERE b.id > 40 RETURN count(*)",
    "MATCH (a:N)-[:T*2]->(b) WHERE b.id > 40 RETURN count(*)",
    "MATCH (a:N)-[:T]->()-[:T]->(b) WHERE b.id IN [5, 7, 9] RETURN count(*)",
    "MATCH (a:N)-[:T]->(b) WHERE b.id > 40 RETURN count(*)",
};

bool build_graph(zarn_db* db) {
  return zarn_run(db, "UNWIND range(1, 2000) AS i CREATE (:N {id: i})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "UNWIND range(1, 2000) AS i WITH i, i * 7 % 2000 + 1 AS j MATCH (a:N {id: i}), (b:N {id: j}) "
                  "CREATE (a)-[:T]->(b)",
                  nullptr) == ZARN_OK;
}

void BM_ReachedNodeFilter(benchmark::State& state) {
  time_query_on_graph(state, build_graph, state.range(0) % 2 == 1 ? "0" : "1", kQueries[state.range(0) / 2]);
}
BENCHMARK(BM_ReachedNodeFilter)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace reached_node_filter_bench
