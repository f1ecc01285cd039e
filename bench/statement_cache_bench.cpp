// zarn_run on a text whose statements are already in the handle's cache:
// the cost a host pays per call before SQLite does any work, measured
// through the C interface as a host calls it.

#include <benchmark/benchmark.h>

#include <string>

#include "zarn.h"

namespace {

// One PRAGMA, then the same PRAGMA repeated: the second shows how the cost
// of a hit grows with the cached statement list.
std::string pragma_script(int statements) {
  std::string text;
  for (int i = 0; i < statements; ++i) text += i == 0 ? "PRAGMA cache_size" : "; PRAGMA cache_size";
  return text;
}

void BM_RunCachedPragma(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK) {
    state.SkipWithError("zarn_open failed");
    return;
  }
  const std::string text = pragma_script(static_cast<int>(state.range(0)));
  if (zarn_run(db, text.c_str(), nullptr) != ZARN_OK) state.SkipWithError("zarn_run failed");  // fills the cache
  for (auto _ : state) benchmark::DoNotOptimize(zarn_run(db, text.c_str(), nullptr));
  zarn_close(db);
}
BENCHMARK(BM_RunCachedPragma)->Arg(1)->Arg(8);

}  // namespace
