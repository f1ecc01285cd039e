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
//
// BM_UnwindAfterPartFilters: two MATCH clauses sharing no variable, each
// with a WHERE its part applies, then an UNWIND of each path's node names
// (17,268 rows from 4,740 crossed ones). Both WHEREs were tested again on
// every unwound row (1.1 s); now on the parts alone (0.45 s).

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

constexpr const char* kUnwindAfterPartFiltersGraph =
    "CREATE (n0:A:B:C {name: 'n0', i: 3, f: 2.0, b: false, tl: [], d: date('2020-01-02'), "
    "ldt: localdatetime('2021-06-30T23:59:59.5'), lt: localtime('08:30:15.5'), du: duration('P1D'), x: 2}), "
    "(n1:B:C {name: 'n1', f: 2.0, s: 'a b', b: true, tl: [], d: date('2020-01-01'), "
    "ldt: localdatetime('2020-01-01T10:00:00'), lt: localtime('08:30:15.5'), x: '1'}), (n2:C {name: 'n2', "
    "f: 2.5, s: 'ab', b: true, tl: ['a', 'b'], d: date('2020-01-02'), "
    "dt: datetime('2021-06-30T23:59:59.5Z'), lt: localtime('23:59'), du: duration('P1M2DT3S'), x: 1}), "
    "(n3:A:C {name: 'n3', f: 2.0, s: 'abc', b: true, tl: ['a'], d: date('1999-12-31'), "
    "lt: localtime('12:00:00'), x: '1'}), (n4:C {name: 'n4', f: 2.5, s: 'ba', b: false, tl: ['a'], "
    "d: date('1999-12-31'), ldt: localdatetime('2021-06-30T23:59:59.5'), lt: localtime('12:00:00'), "
    "du: duration('PT1H30M'), x: 1}), (n5:B:C {name: 'n5', f: 0.0, s: 'B', b: true, l: [1, 2.5], tl: ['a'], "
    "d: date('2020-01-01'), lt: localtime('08:30:15.5'), du: duration('P1M2DT3S'), x: '1'}), "
    "(n6:A:C {name: 'n6', f: 1.0, s: 'B', b: true, tl: ['b'], d: date('1999-12-31'), lt: localtime('23:59'), "
    "x: '1'}), (n7:A:C {name: 'n7', i: -1, f: 0.5, s: 'a b', b: true, tl: [], d: date('2020-01-01'), "
    "ldt: localdatetime('2020-01-01T10:00:00'), lt: localtime('12:00:00'), du: duration('P1M2DT3S'), "
    "x: 1.0}), (n8 {name: 'n8', i: 0, f: 0.0, s: 'B', tl: ['a'], d: date('1999-12-31'), "
    "ldt: localdatetime('2020-01-01T10:00:00'), lt: localtime('08:30:15.5'), du: duration('PT1H30M'), "
    "x: 1}), (n9 {name: 'n9', f: 2.0, b: true, l: [1.0], tl: [], d: date('2020-01-01'), "
    "lt: localtime('12:00:00'), du: duration('PT1H30M'), x: true}), (n10:A:B {name: 'n10', f: 1.0, s: 'abc', "
    "b: false, tl: ['b'], d: date('2020-01-01'), dt: datetime('2020-01-01T10:00:00Z'), "
    "lt: localtime('08:30:15.5'), x: [1]}), (n11:A:B:C {name: 'n11', i: -1, f: 0.5, b: true, tl: ['b'], "
    "d: date('2020-01-01'), ldt: localdatetime('2020-01-01T10:00:00'), lt: localtime('12:00:00'), x: '1'}), "
    "(n12 {name: 'n12', f: 1.0, tl: ['b'], d: date('1999-12-31'), ldt: localdatetime('2020-01-01T10:00:00'), "
    "lt: localtime('12:00:00'), x: 1.0}), (n13:A:B {f: 1.0, tl: ['a'], d: date('2020-01-01'), "
    "dt: datetime('2020-01-01T10:00:00Z'), ldt: localdatetime('2020-01-01T10:00:00'), "
    "lt: localtime('12:00:00'), x: '1'}), (n14 {name: 'n14', f: 2.0, s: 'ba', tl: ['a'], "
    "d: date('1999-12-31'), lt: localtime('12:00:00'), du: duration('P1D'), x: true}), (n15:B {name: 'n15', "
    "i: 3, f: 2.0, s: 'a b', b: true, tl: ['b'], d: date('1999-12-31'), "
    "ldt: localdatetime('2020-01-01T10:00:00'), lt: localtime('12:00:00'), x: 1.5}), (n3)-[:S {f: 1.0, "
    "d: date('2020-01-01')}]->(n0), (n9)-[:S {w: 1, d: date('2021-06-30')}]->(n3), (n1)-[:S]->(n3), "
    "(n15)-[:S]->(n6), (n15)-[:T {w: 2}]->(n1), (n4)-[:T]->(n9), (n12)-[:S {w: 1, "
    "d: date('2020-01-01')}]->(n11), (n7)-[:T {w: 1, d: date('1999-12-31'), z: null}]->(n13), "
    "(n11)-[:T]->(n6), (n7)-[:T]->(n6), (n3)-[:T {s: 'a'}]->(n5), (n15)-[:R]->(n0), (n13)-[:T {w: 0, "
    "f: -1.5}]->(n14), (n8)-[:T {f: -1.5}]->(n5), (n9)-[:T {w: 0, s: 'abc', d: date('2020-01-02')}]->(n10), "
    "(n15)-[:T {d: date('2021-06-30')}]->(n7), (n15)-[:R {d: date('2020-01-02'), z: null}]->(n2), "
    "(n9)-[:T {w: 0, s: 'a', d: date('2020-01-01')}]->(n15), (n5)-[:R {w: 3, s: 'b', "
    "d: date('2020-01-02')}]->(n13), (n15)-[:T {w: 2, d: date('2021-06-30')}]->(n2), (n3)-[:S {s: 'abc', "
    "d: date('2020-01-01')}]->(n0), (n11)-[:R {f: 1.0}]->(n7), (n12)-[:R {w: 1, f: 0.0, "
    "d: date('2020-01-02')}]->(n11), (n7)-[:S]->(n1), (n3)-[:S]->(n6), "
    "(n6)-[:S {d: date('1999-12-31')}]->(n15)";

void BM_UnwindAfterPartFilters(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK ||
      zarn_run(db, kUnwindAfterPartFiltersGraph, nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db,
                        "MATCH p2 = (a0)-[*1..3]-(a1) WHERE a0 = [y0 IN [a0] | y0][0] "
                        "MATCH (a3:C)-[:T]-(a4)<-[:S]-(a5)--(a6:C:A)-[r7:R]-(a8:C:B) "
                        "WHERE (CASE head(labels(a4)) WHEN 'a' THEN 'x' WHEN 'b' THEN type(r7) ELSE 'z' END) <> 'ba' "
                        "UNWIND [y0 IN nodes(p2) | y0.name] AS x9 RETURN a5.lt.millisecond AS c0");
}
BENCHMARK(BM_UnwindAfterPartFilters)->Unit(benchmark::kMillisecond);

}  // namespace
