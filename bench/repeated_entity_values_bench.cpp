// Nodes returned whole on a product of 50 :A and 50 :B nodes with four
// properties each, so that every node is on 50 rows: bare, in a list, and
// collected, on the read path and on the staged script (the list
// comprehension in the WHERE keeps the query off the read path).

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kRepeatedEntityQueries[] = {
    "MATCH (a:A), (b:B) RETURN a, b",
    "MATCH (a:A), (b:B) WHERE size([zz IN [1] | zz]) = 1 RETURN a, b",
    "MATCH (a:A), (b:B) WHERE size([zz IN [1] | zz]) = 1 RETURN [a, b] AS l",
    "MATCH (a:A), (b:B) WHERE size([zz IN [1] | zz]) = 1 RETURN a.i, collect(b) AS bs",
};

void BM_RepeatedEntityValues(benchmark::State& state) {
  zarn_db* db = open_memory_database();
  if (db == nullptr ||
      zarn_run(db, "UNWIND range(1, 50) AS i CREATE (:A {i: i, name: 'a' + toString(i), k: [i, i + 1], f: i * 0.5})",
               nullptr) != ZARN_OK ||
      zarn_run(db, "UNWIND range(1, 50) AS i CREATE (:B {i: i, name: 'b' + toString(i), k: [i], f: i * 1.5})",
               nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kRepeatedEntityQueries[state.range(0)]);
}
// 0: the read path; 1-3: the staged script.
BENCHMARK(BM_RepeatedEntityValues)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The elements of 50 one-hop paths on a product with 50 :C nodes, so that
// every path is on 50 rows: the path whole, a comprehension over its nodes,
// and one over the relationships of the path carried through WITH (staged
// script); the size of the nodes of the path picked out of a literal, in an
// aggregate and in an UNWIND list; comprehensions reading the elements'
// properties in an UNWIND list and in a WHERE after WITH.
constexpr const char* kRepeatedPathQueries[] = {
    "MATCH p = (:A)-->(:B), (c:C) WHERE size([zz IN [1] | zz]) = 1 RETURN p, c.i",
    "MATCH p = (:A)-->(:B), (c:C) WHERE size([zz IN [1] | zz]) = 1 RETURN [y IN nodes(p) | y.i] AS l, c.i",
    "MATCH p = (:A)-->(:B), (c:C) WITH p AS q, c RETURN [y IN relationships(q) | y.w][0] AS w, c.i",
    "MATCH p = (:A)-->(:B), (c:C) RETURN sum(DISTINCT size(nodes([y IN [p] | y][0]))) AS s, count(c) AS n",
    "MATCH p = (:A)-->(:B), (c:C) UNWIND [length([p][0])] AS v RETURN sum(v) AS s",
    "MATCH p = (:A)-->(:B), (c:C) UNWIND [y IN nodes(p) | y.i] AS v RETURN sum(v) AS s",
    "MATCH p = (:A)-->(:B), (c:C) WITH p, c WHERE any(y IN nodes(p) WHERE y.i > c.i) RETURN count(*) AS n",
};

void BM_RepeatedPathElements(benchmark::State& state) {
  zarn_db* db = open_memory_database();
  if (db == nullptr ||
      zarn_run(db,
               "UNWIND range(1, 50) AS i CREATE (:A {i: i, name: 'a' + toString(i), k: [i, i + 1], f: i * 0.5})"
               "-[:R {w: i, s: 'r' + toString(i)}]->(:B {i: i, name: 'b' + toString(i), k: [i], f: i * 1.5})",
               nullptr) != ZARN_OK ||
      zarn_run(db, "UNWIND range(1, 50) AS i CREATE (:C {i: i})", nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  time_query_then_close(state, db, kRepeatedPathQueries[state.range(0)]);
}
BENCHMARK(BM_RepeatedPathElements)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
