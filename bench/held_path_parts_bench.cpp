// nodes(), relationships() and length() of a path held in a value: the path
// put in a list and picked out again (in RETURN or a MATCH WHERE), or unwound
// from a list holding it; and the path picked whole out of a list. Some two
// thousand paths over a chain of forty nodes with a few properties each;
// each part should cost what reading the path's value costs, as nodes(p) of
// the path variable does (the first query, for comparison).

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kHeldPathQueries[] = {
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) RETURN count(nodes(p))",
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) RETURN count(nodes([p, p][1]))",
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) RETURN count(relationships(head([p])))",
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) RETURN sum(length({k: p}.k))",
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) UNWIND [[p][0]] AS q RETURN count(nodes(q))",
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) RETURN sum(size([r IN relationships([q IN [p] | q][0]) | r.w]))",
    "MATCH (c:N {i: 1}) MATCH p = (a)-[*1..3]->(b) WHERE [r IN relationships([q IN [p] | q][0]) | r.w][0] >= 0 "
    "RETURN count(*)",
    "MATCH (c:N {i: 1}) MATCH p = (a)-[*1..3]->(b) WHERE [r IN relationships(p) | r.w][0] >= 0 RETURN count(*)",
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) UNWIND [p] AS q RETURN count(relationships(q)), sum(length(q))",
    "MATCH p = (a)-[*1..3]->(b) WHERE a.i <= 20 UNWIND [1, 2] AS x MATCH (c:N) WHERE c.i > 34 + x "
    "RETURN c.i AS i, head([p]) AS h",
    "MATCH p = (a)-[*1..3]->(b) WHERE a.i <= 20 UNWIND [1, 2] AS x MATCH (c:N) WHERE c.i > 34 + x "
    "RETURN c.i AS i, p AS h",
    "MATCH p = (a)-[*1..3]->(b) WHERE a.i <= 20 UNWIND [1, 2] AS x MATCH (c:N) WHERE c.i > 34 + x "
    "RETURN c.i AS i, length(p) AS h",
    "MATCH p = (a)-[*1..3]->(b) WHERE a.i <= 20 UNWIND [1, 2] AS x MATCH (c:N) WHERE c.i > 34 + x "
    "RETURN c.i AS i, 0 AS h",
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) RETURN a.i AS i, length([a, p][-1]) AS l",
    "MATCH p = (a)-[*1..3]->(b), (c:N {i: 1}) RETURN a.i AS i, length(p) AS l",
    "MATCH p = (a)-[*1..3]->()<-[*0..1]-() RETURN DISTINCT last(nodes([p, p][1])).i AS i, head(nodes(p)).name AS n",
    "MATCH p = (a)-[*1..3]->()<-[*0..1]-(b) RETURN DISTINCT b.i AS i, a.name AS n",
};

void BM_HeldPathParts(benchmark::State& state) {
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK ||
      zarn_run(db, "UNWIND range(1, 40) AS i CREATE (:N {i: i, name: 'n' + toString(i), d: date('2020-01-01')})",
               nullptr) != ZARN_OK ||
      zarn_run(db, "MATCH (a:N), (b:N) WHERE b.i = a.i + 1 OR b.i = a.i + 3 CREATE (a)-[:R {w: a.i}]->(b)",
               nullptr) != ZARN_OK) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
    return;
  }
  const char* text = kHeldPathQueries[state.range(0)];
  time_query_then_close(state, db, text);
}
// 0: the path variable; 1-3: held in a list or map; 4 and 8: unwound from a
// list; 5: read through list comprehensions; 6: so read in a MATCH WHERE,
// which should cost what 7, the path variable there, costs. 9-12: some
// 2,500 rows an UNWIND and a later MATCH make of 280 paths, 22,400 before
// the MATCH's WHERE cuts them: the path picked out of a list (9) should cost
// what returning it (10) costs, and length() of it (11) little more than
// not reading it (12). 13: length() of the path picked out of a list by a
// negative index should cost what 14, length() of the path variable, costs.
// 15: the first and last nodes of some 8,000 paths should cost what 16, the
// variables at the ends of the pattern, cost.
BENCHMARK(BM_HeldPathParts)->DenseRange(0, 16)->Unit(benchmark::kMillisecond);

}  // namespace
