// A product of OPTIONAL MATCH rows, some 290,000 of them, over a path an
// earlier clause carried: grouped by nodes(p) it should cost about what
// grouping by length(p) or by a plain value costs (the last two queries,
// for comparison), and a named path of the OPTIONAL MATCH that nothing
// reads should add nothing (the first query beside the second). Twenty
// nodes, each pointing at the nine others of its parity.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace carried_path_groups_bench {

constexpr const char* kCarriedPathGroupQueries[] = {
    "MATCH p = (a)-->(b) WITH p OPTIONAL MATCH (x)-->(y) OPTIONAL MATCH q = (y)-->(z) "
    "RETURN nodes(p) AS n, count(*) AS c",
    "MATCH p = (a)-->(b) WITH p OPTIONAL MATCH (x)-->(y) OPTIONAL MATCH (y)-->(z) RETURN nodes(p) AS n, count(*) AS c",
    "MATCH p = (a)-->(b) WITH p OPTIONAL MATCH (x)-->(y) OPTIONAL MATCH (y)-->(z) RETURN length(p) AS l, count(*) AS c",
    "MATCH p = (a)-->(b) WITH p, a.i AS k OPTIONAL MATCH (x)-->(y) OPTIONAL MATCH (y)-->(z) RETURN k, count(*) AS c",
};

void BM_CarriedPathGroups(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK ||
      zarn_run(db, "UNWIND range(1, 20) AS i CREATE (:N {i: i})", nullptr) != ZARN_OK ||
      zarn_run(db, "MATCH (a:N), (b:N) WHERE a.i <> b.i AND (a.i + b.i) % 2 = 0 CREATE (a)-[:R]->(b)", nullptr) !=
          ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  const char* text = kCarriedPathGroupQueries[state.range(0)];
  time_query_then_close(state, db, text);
}
// 0: with an unread path q; 1: without it; 2: by length(p); 3: by a plain value.
BENCHMARK(BM_CarriedPathGroups)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace carried_path_groups_bench
