// Row-driven node creation through the C interface: parameter rows unwound
// into one node each, with the small-write switch on (bulk script: 100,000
// rows) and off (staged script: 400 rows, as it writes the rows into its SQL
// text and fails on larger lists). Reports nodes per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kCreate = "UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name})";

// Rows {id: i, name: "name-i"} as row-major cells.
zarn_query_params* row_params(std::size_t count, std::vector<std::string>& names) {
  names.clear();
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back("name-" + std::to_string(i));
  std::vector<zarn_cell> cells(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    cells[2 * i] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>(i), 0.0, nullptr, 0};
    cells[2 * i + 1] = zarn_cell{ZARN_CELL_TEXT, 0, 0.0, reinterpret_cast<const uint8_t*>(names[i].data()),
                                 names[i].size()};
  }
  return rows_param({{"id", 2}, {"name", 4}}, cells);
}

void BM_UnwindCreateNodes(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(1));
  std::vector<std::string> names;
  zarn_query_params* params = row_params(rows, names);
  if (params == nullptr) {
    state.SkipWithError("parameter setup failed");
    return;
  }
  const zarn_exec_options options{0, 0, params};
  timed_switched_writes(state, open_memory_database, state.range(0) == 0 ? "on" : "off", kCreate, options, rows,
                        "nodes_per_second");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  zarn_query_params_free(params);
}
// {0: bulk script, 1: staged script; rows}.
BENCHMARK(BM_UnwindCreateNodes)->Args({0, 100000})->Args({1, 400})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
