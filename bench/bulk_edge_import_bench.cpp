// Row-driven import through the C interface: parameter rows {a, b}
// unwound, an A node and a B node merged by key per row and one T
// relationship merged between them, into an empty database. With the
// small-write switch on (bulk scripts: 100,000 rows) and off (staged
// script: 2,000 rows). Reports rows per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kImport = "UNWIND $rows AS r MERGE (a:A {id: r.a}) MERGE (b:B {id: r.b}) MERGE (a)-[:T]->(b)";

// Rows {a: i, b: (7 * i) % (count / 2 + 1)} for i below `count`: every B
// key is shared by about two rows.
zarn_query_params* import_params(std::size_t count) {
  std::vector<zarn_cell> cells(count * 2);
  const std::size_t targets = count / 2 + 1;
  for (std::size_t i = 0; i < count; ++i) {
    cells[2 * i] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>(i), 0.0, nullptr, 0};
    cells[2 * i + 1] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>((7 * i) % targets), 0.0, nullptr, 0};
  }
  return rows_param({{"a", 1}, {"b", 1}}, cells);
}

void BM_UnwindMergeImport(benchmark::State& state) {
  const char* route = state.range(0) == 0 ? "on" : "off";
  const auto rows = static_cast<std::size_t>(state.range(1));
  zarn_query_params* import_rows = import_params(rows);
  if (import_rows == nullptr) {
    state.SkipWithError("parameter setup failed");
  } else {
    const zarn_exec_options options{0, 0, import_rows};
    timed_switched_writes(state, open_memory_database, route, kImport, options, rows, "rows_per_second");
  }
  zarn_query_params_free(import_rows);
}
// {0: bulk scripts, 1: staged script; rows}.
BENCHMARK(BM_UnwindMergeImport)
    ->Args({0, 100000})
    ->Args({1, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
