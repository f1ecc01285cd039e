// A WHERE holding a constant that does not hold (toBoolean('false')): in a
// MATCH no row passes, in an OPTIONAL MATCH every row keeps its nulls; in
// neither may the product of the pattern's unconnected parts be enumerated
// first, whether the group shares a variable with the rows or not, on the
// read fast path or the staged route, nor before a write. With a constant
// that holds, the full product, for comparison. And the cost of preparing
// such a read with variable-length walks, which the test must not multiply.
// Last, a WHERE one of whose conjuncts is never true beside others, on a
// walk among them.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace constant_where_bench {

// Forty rows; the OPTIONAL group has 57,600 matches, or 960 from each row's b.
constexpr const char* kOptionalStatements[] = {
    "MATCH (a)-->(b) WHERE a.k < 10 OPTIONAL MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
    "MATCH (a)-->(b) WHERE a.k < 10 OPTIONAL MATCH (b)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
    "MATCH (a)-->(b) WHERE a.k < 10 OPTIONAL MATCH (b)-->(d), (e)-->(f) WHERE toBoolean('true') RETURN count(*)",
};

// Forty rows, each crossed with 57,600 pairs of relationships.
constexpr const char* kMatchStatements[] = {
    "MATCH (a)-->(b) WHERE a.k < 10 MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
    "MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
    "MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('true') RETURN count(*)",
};

// Sixty nodes, each with relationships to the next four (wrapping round).
bool build_ring(zarn_db* db) {
  return zarn_run(db, "UNWIND range(0, 59) AS i CREATE (:N {k: i})", nullptr) == ZARN_OK &&
         zarn_run(db,
                  "MATCH (a:N), (b:N) WHERE (b.k - a.k + 60) % 60 IN [1, 2, 3, 4] "
                  "CREATE (a)-[:R]->(b)",
                  nullptr) == ZARN_OK;
}

// Times `text` on the ring, on the read fast path unless `staged`. A
// statement that writes goes by the staged route either way and returns no
// table: it is run, not read.
void time_on_ring(benchmark::State& state, const char* text, bool staged = false, bool writes = false) {
  if (staged) setenv("ZARN_READ_FAST_PATH", "0", 1);
  zarn_db* db = open_memory_database();
  if (db == nullptr || !build_ring(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
  } else if (!writes) {
    time_query_then_close(state, db, text);
  } else {
    for (auto _ : state) {
      char* err = nullptr;
      if (zarn_run(db, text, &err) != ZARN_OK) {
        skip_with_error(state, err);
        break;
      }
    }
    zarn_close(db);
  }
  unsetenv("ZARN_READ_FAST_PATH");
}

void BM_OptionalConstantWhere(benchmark::State& state) {
  // 0: false, the group shares no variable; 1: false, it shares one;
  // 2: true, it shares one.
  time_on_ring(state, kOptionalStatements[state.range(0)]);
}
BENCHMARK(BM_OptionalConstantWhere)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MatchConstantWhere(benchmark::State& state) {
  // 0: false, after an earlier MATCH; 1: false, alone; 2: true, alone.
  time_on_ring(state, kMatchStatements[state.range(0)]);
}
BENCHMARK(BM_MatchConstantWhere)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same statements on the staged route, then two that write: nothing
// after a false WHERE, so each run leaves the ring as it was.
constexpr const char* kMatchWrites[] = {
    "MATCH (a)-->(b) WHERE a.k < 10 MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') CREATE (:X)",
    "MATCH (a), (c)-->(d), (e)-->(f) WHERE toBoolean('false') SET a.z = 1",
};

void BM_StagedMatchConstantWhere(benchmark::State& state) {
  // 0..2: as BM_MatchConstantWhere; 3: CREATE after an earlier MATCH; 4: SET.
  const auto arg = static_cast<std::size_t>(state.range(0));
  const bool writes = arg >= 3;
  time_on_ring(state, writes ? kMatchWrites[arg - 3] : kMatchStatements[arg], true, writes);
}
BENCHMARK(BM_StagedMatchConstantWhere)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A conjunct that holds on no row beside one reading a path, which is
// tested on the product of the pattern's parts: the empty slice of an empty
// list (1 IN [][0..2]) and the size of a two-element list tested against
// [1] keep no row as false does. On the read fast path (0 to 2) and the
// staged route (3 to 5); 1 and 4 with a variable-length walk.
constexpr const char* kNeverTrueStatements[] = {
    "MATCH p = (c)-->(d), (e)-->(f) WHERE size(relationships(p)) > 0 AND abs(-1 % 2) IN [][0..2] RETURN count(*)",
    "MATCH p = (c)-[*1..3]->(d), (e)-->(f) WHERE none(r IN relationships(p) WHERE r.w = 1) AND abs(-1 % 2) IN [][0..2] "
    "RETURN count(*)",
    "MATCH p = (c)-->(d) WHERE c.k IN [x IN nodes(p) | x.k] MATCH (e)-->(f) WHERE size([c.k, e.k]) IN [1] "
    "RETURN count(*)",
};

void BM_NeverTrueConjunct(benchmark::State& state) {
  const auto arg = static_cast<std::size_t>(state.range(0));
  time_on_ring(state, kNeverTrueStatements[arg % 3], arg >= 3);
}
BENCHMARK(BM_NeverTrueConjunct)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A conjunct that holds on no row beside one on a walk and one on its end,
// before a MATCH each walk would be crossed with: a comparison of constants
// (head([1, 2]) >= 2) and the empty slice of an empty list. On the read fast
// path (0, 1) and the staged route (2, 3).
constexpr const char* kBesideWalkStatements[] = {
    "MATCH (a)-[r*1..2]->(b) WHERE b.k >= 0 AND size(r) > 1 AND head([1, 2]) >= 2 MATCH (c)-->(d) RETURN count(*)",
    "MATCH (a)-[r*1..2]->(b) WHERE b.k >= 0 AND size(r) > 1 AND 1 IN [][0..2] MATCH (c)-->(d) RETURN count(*)",
};

void BM_NeverTrueBesideWalk(benchmark::State& state) {
  const auto arg = static_cast<std::size_t>(state.range(0));
  time_on_ring(state, kBesideWalkStatements[arg % 2], arg >= 2);
}
BENCHMARK(BM_NeverTrueBesideWalk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Two unconnected parts with variable-length walks, on an empty graph: the
// time is what preparing the statement costs. Each iteration's text is new,
// so no prepared plan is reused.
constexpr const char* kWalkStatements[] = {
    "MATCH (a)-[*1..3]-(b)-->(c), (d)-[*1..2]->(e)-[*2]-(f) WHERE toBoolean('false{}') RETURN a, f",
    "MATCH (a)-[*1..3]-(b)-->(c), (d)-[*1..2]->(e)-[*2]-(f) WHERE false AND 'x{}' = 'x' RETURN a, f",
};

void BM_WalksConstantWherePrepare(benchmark::State& state) {
  // 0: a constant computed by a call; 1: literals only.
  zarn_db* db = open_memory_database();
  std::string text = kWalkStatements[state.range(0)];
  const std::size_t hole = text.find("{}");
  for (std::size_t i = 0; auto _ : state) {
    const std::string statement = text.substr(0, hole) + std::to_string(i++) + text.substr(hole + 2);
    zarn_table* table = nullptr;
    char* err = nullptr;
    if (zarn_exec_one(db, statement.c_str(), &table, &err) != ZARN_OK) {
      skip_with_error(state, err);
      break;
    }
    zarn_table_close(table);
  }
  zarn_close(db);
}
BENCHMARK(BM_WalksConstantWherePrepare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace constant_where_bench
