// A collected list of nodes unwound again before a write: P nodes collected
// into one list, the list unwound and each node SET. When the rows read the
// list after the UNWIND (size(ns)) each unwound row holds the list, so the
// time and memory grow with the square of the node count; when they do not,
// the rows hold one element each. The same write after a WITH that passes
// the list on, which copied it into every row it handed over. Both
// small-write routes; the nodes are made outside the timing. Reports nodes
// per second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace collected_list_unwind_bench {

constexpr const char* kListReadAfter =
    "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m SET m.k = size(ns)";
constexpr const char* kListOnlyUnwound = "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m SET m.k = 1";
constexpr const char* kListPassedOn =
    "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns SET m.k = size(ns)";

// A fresh database holding `count` P nodes; none on failure.
zarn_db* collected_list_database(std::size_t count) {
  zarn_db* db = open_memory_database();
  if (db == nullptr) return nullptr;
  const std::string nodes = "UNWIND range(1, " + std::to_string(count) + ") AS i CREATE (:P {i: i})";
  if (zarn_run(db, nodes.c_str(), nullptr) != ZARN_OK) {
    zarn_close(db);
    return nullptr;
  }
  return db;
}

// {0: small-write switch on, 1: off; node count}.
void run_collected_list_write(benchmark::State& state, const char* cypher) {
  const char* route = state.range(0) == 0 ? "on" : "off";
  const auto count = static_cast<std::size_t>(state.range(1));
  const zarn_exec_options options{0, 0, nullptr};
  timed_switched_writes(state, [count] { return collected_list_database(count); }, route, cypher, options, count,
                        "nodes_per_second");
}

void BM_CollectedListReadAfterUnwind(benchmark::State& state) { run_collected_list_write(state, kListReadAfter); }
void BM_CollectedListOnlyUnwound(benchmark::State& state) { run_collected_list_write(state, kListOnlyUnwound); }
void BM_CollectedListPassedOnThenWritten(benchmark::State& state) { run_collected_list_write(state, kListPassedOn); }

BENCHMARK(BM_CollectedListReadAfterUnwind)
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({0, 3000})
    ->Args({1, 3000})
    ->Args({0, 5000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_CollectedListPassedOnThenWritten)
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({0, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_CollectedListOnlyUnwound)
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({0, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace collected_list_unwind_bench
