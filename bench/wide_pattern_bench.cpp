// Long patterns on a directed cycle of three :N nodes: 18 relationships
// between labelled nodes, undirected (no walk can take 18 distinct
// relationships of three, so every read counts 0) or in MATCH clauses of
// three (each counts 3), and 40 typed relationships with property maps.
// Joined in one SELECT of some 56 tables, the undirected read planned and
// ran for minutes; a pattern of 40 relationships takes more tables than
// SQLite joins in one SELECT. The first argument picks the query, the
// second the route: the read fast path (0) or the staged script (1).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace {

// `hops` relationships `relationship` between nodes `node`, a new MATCH
// clause every `per_clause` of them.
std::string chain_query(int hops, int per_clause, const std::string& relationship, const std::string& node) {
  std::string text;
  for (int i = 0; i < hops; ++i) {
    if (i % per_clause == 0) text += (i > 0 ? " MATCH (a" : "MATCH (a") + std::to_string(i) + node + ")";
    text += relationship + "(a" + std::to_string(i + 1) + node + ")";
  }
  return text + " RETURN count(*) AS n";
}

const std::string kWideQueries[] = {
    chain_query(18, 18, "-[:R]-", ":N"),
    chain_query(18, 3, "-[:R]->", ":N"),
    chain_query(40, 40, "-[:R {w: 1}]->", ":N {v: 1}"),
};

void BM_WidePattern(benchmark::State& state) {
  zarn_db* db = open_memory_database();
  if (db == nullptr ||
      zarn_run(db, "CREATE (a:N {v: 1})-[:R {w: 1}]->(b:N {v: 1})-[:R {w: 1}]->(c:N {v: 1})-[:R {w: 1}]->(a)",
               nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  setenv("ZARN_READ_FAST_PATH", state.range(1) == 0 ? "1" : "0", 1);
  time_query_then_close(state, db, kWideQueries[state.range(0)].c_str());
  unsetenv("ZARN_READ_FAST_PATH");
}
BENCHMARK(BM_WidePattern)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
