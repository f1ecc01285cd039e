// Row-driven relationship creation through the C interface: parameter rows
// {a, b} unwound, both endpoints found by key among 100,000 P nodes, one
// relationship each. With the small-write switch on (bulk script: 100,000
// rows) and off (staged script: 2,000 rows). Reports relationships per
// second; the nodes are made outside the timing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr std::size_t kNodeCount = 100000;
constexpr const char* kNodes = "UNWIND $rows AS r CREATE (:P {id: r.a})";
constexpr const char* kLink = "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T]->(b)";

// Rows {a: i, b: (i + 1) % kNodeCount} for i below `count`.
zarn_query_params* link_params(std::size_t count) {
  std::vector<zarn_cell> cells(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    cells[2 * i] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>(i), 0.0, nullptr, 0};
    cells[2 * i + 1] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>((i + 1) % kNodeCount), 0.0, nullptr, 0};
  }
  return rows_param({{"a", 1}, {"b", 1}}, cells);
}

// A fresh database holding the P nodes 0 to kNodeCount - 1, none on failure.
zarn_db* node_database(const zarn_exec_options& nodes) {
  setenv(kSmallWriteSwitch, "on", 1);
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK) return nullptr;
  if (zarn_run_with_options(db, kNodes, &nodes, nullptr) != ZARN_OK) {
    zarn_close(db);
    return nullptr;
  }
  return db;
}

void BM_UnwindMatchCreateRelationships(benchmark::State& state) {
  const char* route = state.range(0) == 0 ? "on" : "off";
  const auto rows = static_cast<std::size_t>(state.range(1));
  zarn_query_params* node_rows = link_params(kNodeCount);
  zarn_query_params* link_rows = link_params(rows);
  if (node_rows == nullptr || link_rows == nullptr) {
    state.SkipWithError("parameter setup failed");
  } else {
    const zarn_exec_options nodes{0, 0, node_rows};
    const zarn_exec_options links{0, 0, link_rows};
    timed_switched_writes(state, [&] { return node_database(nodes); }, route, kLink, links, rows,
                          "relationships_per_second");
  }
  zarn_query_params_free(node_rows);
  zarn_query_params_free(link_rows);
}
// {0: bulk script, 1: staged script; rows}.
BENCHMARK(BM_UnwindMatchCreateRelationships)
    ->Args({0, 100000})
    ->Args({1, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
