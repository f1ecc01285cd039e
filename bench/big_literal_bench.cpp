// Memory of big inputs: a query text of about 10 MB holding one list literal,
// and a 100 MB string stored as a property, from a literal and from a
// parameter. Each run reports the growth of the process's peak resident set
// over the run (`peak_growth_MiB`), next to the size of the input
// (`input_MiB`); parsing, analysing and lowering a literal should stay within
// a small multiple of its text.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench_support.h"

namespace {

// The peak resident set in KiB, after resetting it to the current one when
// `reset` (Linux: "5" to clear_refs); 0 where /proc is not there.
std::size_t peak_rss_kib(bool reset) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

constexpr double kKibPerMib = 1024.0;

void report(benchmark::State& state, std::size_t input_bytes, std::size_t peak_before, std::size_t peak_after) {
  state.counters["input_MiB"] = static_cast<double>(input_bytes) / (kKibPerMib * kKibPerMib);
  state.counters["peak_growth_MiB"] = static_cast<double>(peak_after - peak_before) / kKibPerMib;
}

// Runs `cypher` on a fresh in-memory database per iteration, with `params`.
void run_measured(benchmark::State& state, const std::string& cypher, zarn_query_params* params,
                  std::size_t input_bytes) {
  std::size_t peak_before = 0;
  std::size_t peak_after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zarn_db* db = open_memory_database();
    peak_before = peak_rss_kib(true);
    state.ResumeTiming();
    char* err = nullptr;
    zarn_exec_options options{};
    options.params = params;
    const int32_t rc = zarn_run_with_options(db, cypher.c_str(), &options, &err);
    state.PauseTiming();
    peak_after = peak_rss_kib(false);
    zarn_close(db);
    if (rc != ZARN_OK) {
      skip_with_error(state, err);
      return;
    }
    state.ResumeTiming();
  }
  report(state, input_bytes, peak_before, peak_after);
}

void BM_ListLiteralOf10MB(benchmark::State& state) {
  std::string cypher = "UNWIND [";
  for (int i = 0; i < 1388888; ++i) {
    if (i > 0) cypher += ", ";
    cypher += std::to_string(i);
  }
  cypher += "] AS x RETURN count(x), sum(x)";
  run_measured(state, cypher, nullptr, cypher.size());
}
BENCHMARK(BM_ListLiteralOf10MB)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr std::size_t kBigString = 100u << 20;

void BM_StringLiteralOf100MB(benchmark::State& state) {
  const std::string cypher = "CREATE (:S {v: '" + std::string(kBigString, 'x') + "'})";
  run_measured(state, cypher, nullptr, cypher.size());
}
BENCHMARK(BM_StringLiteralOf100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StringParameterOf100MB(benchmark::State& state) {
  const std::string value(kBigString, 'x');
  zarn_query_params* params = zarn_query_params_new();
  zarn_query_params_set_text(params, "v", 1, value.data(), value.size(), nullptr);
  run_measured(state, "CREATE (:S {v: $v})", params, value.size());
  zarn_query_params_free(params);
}
BENCHMARK(BM_StringParameterOf100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
