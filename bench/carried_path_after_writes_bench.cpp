// N paths a WITH passes on after a SET and a later MATCH returns: every
// node and relationship of each path is read again from the graph. Beside
// it the same paths held in one-element lists, which were read again
// already, and the statement without the SET, which reads nothing again.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kForms[] = {
    "MATCH p = (a:A)-->() WITH p, a SET a.x = 1 WITH p MATCH (:C) RETURN p",
    "MATCH p = (a:A)-->() WITH [p] AS l, a SET a.x = 1 WITH l MATCH (:C) RETURN l",
    "MATCH p = (a:A)-->() WITH p, a WITH p MATCH (:C) RETURN p",
};

void BM_CarriedPathAfterWrites(benchmark::State& state) {
  zarn_db* db = open_memory_database();
  const std::string setup =
      "UNWIND range(1, " + std::to_string(state.range(0)) + ") AS i CREATE (:A {k: i})-[:R {w: i}]->(:B {k: i})";
  if (db == nullptr || zarn_run(db, setup.c_str(), nullptr) != ZARN_OK ||
      zarn_run(db, "CREATE (:C)", nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kForms[state.range(1)]);
}
// (paths, form: 0 the path after the SET, 1 a list holding it, 2 no SET)
BENCHMARK(BM_CarriedPathAfterWrites)->ArgsProduct({{500, 2000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
