// Row-driven relationship SET through the C interface: parameter rows
// {a, b, w} unwound over 100,000 P nodes, each consecutive pair linked by a
// T relationship. SET on the matched relationship, and MERGE of the
// relationship then SET, the type fresh (no relationship yet) or in use
// (every pair linked). With the small-write switch on (bulk plans: 100,000
// rows) and off (staged script: 2,000 rows). Reports rows per second; the
// graph is made outside the timing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zarn.h"

namespace bulk_edge_set_bench {

constexpr std::size_t kNodeCount = 100000;
constexpr const char* kNodes = "UNWIND $rows AS r CREATE (:P {id: r.a})";
constexpr const char* kLinks = "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T]->(b)";
constexpr const char* kSet = "UNWIND $rows AS r MATCH (a:P {id: r.a})-[t:T]->(b:P {id: r.b}) SET t.w = r.w";
constexpr const char* kMergeSet =
    "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[t:T]->(b) SET t.w = r.w";

// Rows {a: i, b: (i + 1) % kNodeCount, w: 2 * i} for i below `count`.
zarn_query_params* pair_params(std::size_t count) {
  std::vector<zarn_cell> cells(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    cells[3 * i] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>(i), 0.0, nullptr, 0};
    cells[3 * i + 1] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>((i + 1) % kNodeCount), 0.0, nullptr, 0};
    cells[3 * i + 2] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>(2 * i), 0.0, nullptr, 0};
  }
  return rows_param({{"a", 1}, {"b", 1}, {"w", 1}}, cells);
}

// A fresh database holding the P nodes 0 to kNodeCount - 1, with `linked`
// a T relationship from each to the next; none on failure.
zarn_db* pair_database(const zarn_exec_options& pairs, bool linked) {
  setenv(kSmallWriteSwitch, "on", 1);
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK) return nullptr;
  if (zarn_run_with_options(db, kNodes, &pairs, nullptr) != ZARN_OK ||
      (linked && zarn_run_with_options(db, kLinks, &pairs, nullptr) != ZARN_OK)) {
    zarn_close(db);
    return nullptr;
  }
  return db;
}

// Times `cypher` over `rows` rows on the graph, switch `route`.
void run_relationship_write(benchmark::State& state, const char* cypher, const char* route, std::size_t rows,
                            bool linked) {
  zarn_query_params* graph_rows = pair_params(kNodeCount);
  zarn_query_params* write_rows = pair_params(rows);
  if (graph_rows == nullptr || write_rows == nullptr) {
    state.SkipWithError("parameter setup failed");
  } else {
    const zarn_exec_options graph{0, 0, graph_rows};
    const zarn_exec_options writes{0, 0, write_rows};
    timed_switched_writes(state, [&] { return pair_database(graph, linked); }, route, cypher, writes, rows,
                          "rows_per_second");
  }
  zarn_query_params_free(graph_rows);
  zarn_query_params_free(write_rows);
}

const char* route_of(const benchmark::State& state) { return state.range(0) == 0 ? "on" : "off"; }

void BM_UnwindMatchSetRelationships(benchmark::State& state) {
  run_relationship_write(state, kSet, route_of(state), static_cast<std::size_t>(state.range(1)), true);
}
// {0: bulk script, 1: staged script; rows}.
BENCHMARK(BM_UnwindMatchSetRelationships)
    ->Args({0, 100000})
    ->Args({1, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_UnwindMatchMergeSetRelationships(benchmark::State& state) {
  run_relationship_write(state, kMergeSet, route_of(state), static_cast<std::size_t>(state.range(1)),
                         state.range(2) != 0);
}
// {0: bulk plan, 1: staged script; rows; 0: fresh type, 1: every pair linked}.
BENCHMARK(BM_UnwindMatchMergeSetRelationships)
    ->Args({0, 100000, 0})
    ->Args({0, 100000, 1})
    ->Args({1, 2000, 0})
    ->Args({1, 2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace bulk_edge_set_bench
