// Runs of MATCH clauses a checker found slow on small graphs.
//
// BM_MultipliedWalks: three MATCH clauses over a graph of five nodes and
// one relationship, with two undirected variable-length relationships of
// one to three hops in one join of some thirty tables: unrolled, their
// walks would give 14 x 14 copies of the read SELECT for SQLite to plan
// (1.4 s); walked recursively, one. The first MATCH has no match. Also on
// the staged script.
//
// BM_PartFilterBeforeCross: two MATCH clauses sharing no variable, on the
// staged script (a list comprehension reads a path held in a value); the
// first clause's WHERE keeps none of its rows. Tested on the cross of the
// two parts (10,800 rows), it took 0.17 s; on the first part alone, 0.01.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kMultipliedWalksGraph =
    "CREATE (n0:A:B {s: '', lt: localtime('12:00:00')}), (n1:C {lt: localtime('23:59')}), "
    "(n2:B:C {s: 'a b', lt: localtime('23:59')}), (n3 {s: 'ba', d: date('2020-01-02')}), (n4 {i: 1, s: 'B'}), "
    "(n3)-[:T {w: 2, f: 2.0, s: 'b'}]->(n2)";

constexpr const char* kMultipliedWalkQueries[] = {
    "MATCH (a0)-->(a1:A)-[r2]-(a3:A)-[r4:T]->(a5)-[:T|R*1..3 {w: 3}]-(a6:B:B {s: 'a'}) "
    "MATCH (a7)-[*1..3 {s: 'b'}]-(a8:C:B), (a9)<-[r2:S]-(a10:A)-[r4]-(a11)<-[:S|T]-(a3) "
    "WHERE (a8.lt >= localtime('12:00:00')) AND ([a5][0].s > 'abc') "
    "MATCH (a12:C:B)-[:T {w: -1}]->(a13), (a14:C)-[:T|S]->(a3)<-[:R|T {f: 2.5}]-(a15:B)-[r16]->(:A) "
    "RETURN [a7, null] AS c0, ((a7.d - duration('P1D'))).weekYear AS c2, [r2.w, a14.f][0] AS c3",
    "MATCH (a0)-->(a1:A)-[r2]-(a3:A)-[r4:T]->(a5)-[:T|R*1..3 {w: 3}]-(a6:B:B {s: 'a'}) "
    "MATCH (a7)-[*1..3 {s: 'b'}]-(a8:C:B), (a9)<-[r2:S]-(a10:A)-[r4]-(a11)<-[:S|T]-(a3) "
    "WHERE (a8.lt >= localtime('12:00:00')) AND ([a5][0].s > 'abc') AND size([zz IN [1] | zz]) = 1 "
    "MATCH (a12:C:B)-[:T {w: -1}]->(a13), (a14:C)-[:T|S]->(a3)<-[:R|T {f: 2.5}]-(a15:B)-[r16]->(:A) "
    "RETURN [a7, null] AS c0, ((a7.d - duration('P1D'))).weekYear AS c2, [r2.w, a14.f][0] AS c3",
};

void BM_MultipliedWalks(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK || zarn_run(db, kMultipliedWalksGraph, nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kMultipliedWalkQueries[state.range(0)]);
}
// 0: the read fast path; 1: the staged script.
BENCHMARK(BM_MultipliedWalks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

constexpr const char* kPartFilterGraph[] = {
    "UNWIND range(0, 29) AS i CREATE (:N {i: i, s: 'a b'})",
    "MATCH (n:N) WHERE n.i % 3 = 0 SET n.s = 'ab'",
    "MATCH (a:N), (b:N) WHERE b.i = (a.i * 7 + 3) % 30 CREATE (a)-[:T {w: a.i % 3}]->(b)",
    "MATCH (a:N), (b:N) WHERE b.i = (a.i * 11 + 5) % 30 CREATE (a)-[:S]->(b)",
};

void BM_PartFilterBeforeCross(benchmark::State& state) {
  zarn_db* db = nullptr;
  bool built = zarn_open(":memory:", &db, nullptr) == ZARN_OK;
  for (const char* statement : kPartFilterGraph) built = built && zarn_run(db, statement, nullptr) == ZARN_OK;
  if (!built) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db,
                        "MATCH (a0)-[:S|T]-(a1) WHERE head(split('' + a0.s, ' ')) IN ['b'] "
                        "MATCH p3 = ()-[*1]-()<-[:T]-(a2) WHERE [y1 IN relationships([y0 IN [p3] | y0][0]) | y1.w] "
                        "IS NOT NULL RETURN a1, a2 LIMIT 2");
}
BENCHMARK(BM_PartFilterBeforeCross)->Unit(benchmark::kMillisecond);

}  // namespace
