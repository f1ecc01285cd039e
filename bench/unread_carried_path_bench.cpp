// Rows a MATCH hands to a later MATCH (after an UNWIND that reads them, or
// after an OPTIONAL MATCH) while nothing after reads their path or their
// relationship list: those values must not be built for every row, on
// either read route (over a second for some thousands of rows when they
// were). The same statement returning the path, for comparison. Also a
// path read after a later MATCH of four unrelated nodes whose WHERE keeps
// few of the 26k rows it crosses: the rows the WHERE drops should cost no
// more than testing it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace unread_carried_path_bench {

constexpr const char* kUnreadAfterUnwind =
    "MATCH p = (a:P)-[r*1..3]-(b) UNWIND keys(a) AS x "
    "MATCH (c)<-[:T]-(:P)-[*0..1]->(d:P {i: b.i})-[:T]-(e) RETURN e.k AS k ORDER BY k SKIP 2";
constexpr const char* kUnreadAfterOptional =
    "MATCH p = (a:P)-[r*1..3]-(b) OPTIONAL MATCH (z {i: 7}) "
    "MATCH (c)<-[:T]-(:P)-[*0..1]->(d:P {i: b.i})-[:T]-(e) RETURN e.k AS k ORDER BY k SKIP 2";
constexpr const char* kPathRead =
    "MATCH p = (a:P)-[r*1..3]-(b) UNWIND keys(a) AS x "
    "MATCH (c)<-[:T]-(:P)-[*0..1]->(d:P {i: b.i})-[:T]-(e) RETURN length(p) AS k ORDER BY k SKIP 2";

constexpr const char* kCrossFilterPrefix =
    "MATCH p = (a:P)-->(b) UNWIND [a.k, b.k] AS x MATCH (c), (d), (e), (f) WHERE c.k + d.k + e.k + f.k = x ";
constexpr const char* kCrossFilterReturns[] = {"RETURN count(*)", "RETURN count(head([p]))",
                                               "RETURN count(nodes(p))"};

// Six :P nodes with a handful of properties each and ten :T edges among
// them, two of them self-loops.
bool build_small_graph(zarn_db* db) {
  return zarn_run(db,
                  "UNWIND range(0, 5) AS i CREATE (:P {i: i % 3, k: i, s: 'n' + toString(i), f: 1.5 * i, "
                  "d: date('2020-01-01'), l: [i, i + 1]})",
                  nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:P), (b:P) WHERE (b.k = (a.k + 1) % 6 OR b.k = (a.k * 5 + 1) % 6) AND a.k < 5 "
                  "CREATE (a)-[:T {w: a.k}]->(b)",
                  nullptr) == ZARN_OK &&
         zarn_run(db, "MATCH (a:P) WHERE a.k IN [0, 4] CREATE (a)-[:T {w: 9}]->(a)", nullptr) == ZARN_OK;
}

// Times `text` on the small graph, on the read path or the staged route.
void time_on_small_graph(benchmark::State& state, bool staged, const char* text) {
  setenv("ZARN_READ_FAST_PATH", staged ? "0" : "1", 1);
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK || !build_small_graph(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
  } else {
    time_query_then_close(state, db, text);
  }
  unsetenv("ZARN_READ_FAST_PATH");
}

void BM_UnreadCarriedPath(benchmark::State& state) {
  // Arg 0/1: after UNWIND, read path / staged route; 2/3: after OPTIONAL
  // MATCH; 4: the path returned, read path.
  const char* text = state.range(0) == 4 ? kPathRead : state.range(0) >= 2 ? kUnreadAfterOptional : kUnreadAfterUnwind;
  time_on_small_graph(state, state.range(0) % 2 == 1, text);
}
BENCHMARK(BM_UnreadCarriedPath)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_CarriedPathFilteredCross(benchmark::State& state) {
  // Arg 0..2: the RETURN of kCrossFilterReturns, read path; 3..5: the same,
  // staged route.
  const std::string text = std::string(kCrossFilterPrefix) + kCrossFilterReturns[state.range(0) % 3];
  time_on_small_graph(state, state.range(0) >= 3, text.c_str());
}
BENCHMARK(BM_CarriedPathFilteredCross)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace unread_carried_path_bench
