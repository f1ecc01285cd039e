// A collected list unwound again by a read on the staged route: every pair
// of P nodes times the relationship lists ending at a Q node, grouped by
// one node of the pair, the list and the Q node, the other node collected
// and unwound before an OPTIONAL MATCH. Each unwound row held a copy of the
// whole list when a MATCH followed the UNWIND (gigabytes for 56 nodes), and
// the grouping built each row's relationship list to key it. The same
// statement with the list read after the UNWIND, for comparison. Then the
// list read by every unwound row with nothing else to do (sum(size(ns))
// over N nodes): each read parsed the whole list, so the time grew with
// the square of N. Then each unwound row testing its membership in the
// list (count of m IN ns, and SET m.in = m IN ns): each test cast the whole
// list to JSON text and compared it item by item. Then a WITH after the
// UNWIND passing the list on (WITH *, and WITH m, ns WHERE m IN ns): each
// row it handed over held a copy of the list. Then the list read beside a
// list property of each row's node: each row's own list pushed the shared
// one out of the decoded-list cache, so every row parsed it again.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace collected_list_unwind_read_bench {

constexpr const char* kListOnlyUnwound =
    "MATCH (a:P), (b:P) MATCH ()-[r:R*..2]-(c:Q) WITH b, r, c, collect(a) AS ns UNWIND ns AS a "
    "OPTIONAL MATCH (c)<-[:R*1..2]-(d) RETURN d.i AS i, count(*) AS k ORDER BY i";
constexpr const char* kListReadAfter =
    "MATCH (a:P), (b:P) MATCH ()-[r:R*..2]-(c:Q) WITH b, r, c, collect(a) AS ns UNWIND ns AS a "
    "OPTIONAL MATCH (c)<-[:R*1..2]-(d) RETURN d.i AS i, count(*) AS k, max(size(ns)) AS s ORDER BY i";

// `count` P nodes with a few properties, each tenth also a Q node, in a
// ring of R relationships with a chord from each fourth node.
zarn_db* collected_read_database(long count) {
  zarn_db* db = open_memory_database();
  if (db == nullptr) return nullptr;
  const std::string n = std::to_string(count);
  const std::string setup =
      "UNWIND range(0, " + n + " - 1) AS i CREATE (:P {i: i, s: 'node ' + toString(i), f: i * 0.5, l: [i, i + 1]})";
  const std::string labels = "MATCH (p:P) WHERE p.i % 10 = 0 SET p:Q";
  const std::string ring = "MATCH (a:P), (b:P) WHERE b.i = (a.i + 1) % " + n + " CREATE (a)-[:R {w: a.i}]->(b)";
  const std::string chords = "MATCH (a:P), (b:P) WHERE a.i % 4 = 0 AND b.i = (a.i + 7) % " + n +
                             " CREATE (a)-[:R {w: -a.i}]->(b)";
  for (const std::string* text : {&setup, &labels, &ring, &chords}) {
    if (zarn_run(db, text->c_str(), nullptr) != ZARN_OK) {
      zarn_close(db);
      return nullptr;
    }
  }
  return db;
}

// {P node count}.
void run_collected_read(benchmark::State& state, const char* cypher) {
  zarn_db* db = collected_read_database(state.range(0));
  if (db == nullptr) {
    state.SkipWithError("database setup failed");
    return;
  }
  setenv("ZARN_READ_FAST_PATH", "0", 1);
  time_query_then_close(state, db, cypher);
  unsetenv("ZARN_READ_FAST_PATH");
}

// `count` P nodes, each with a few properties.
zarn_db* plain_nodes_database(long count) {
  zarn_db* db = open_memory_database();
  if (db == nullptr) return nullptr;
  const std::string nodes = "UNWIND range(1, " + std::to_string(count) +
                            ") AS i CREATE (:P {i: i, s: 'node ' + toString(i), f: i * 0.5})";
  if (zarn_run(db, nodes.c_str(), nullptr) != ZARN_OK) {
    zarn_close(db);
    return nullptr;
  }
  return db;
}

// {0: read fast path on, 1: off; P node count}.
void BM_CollectedListSizeReadPerRow(benchmark::State& state) {
  zarn_db* db = plain_nodes_database(state.range(1));
  if (db == nullptr) {
    state.SkipWithError("database setup failed");
    return;
  }
  setenv("ZARN_READ_FAST_PATH", state.range(0) == 0 ? "1" : "0", 1);
  time_query_then_close(state, db, "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m RETURN sum(size(ns))");
  unsetenv("ZARN_READ_FAST_PATH");
}

// {0: read fast path on, 1: off; P node count}.
void BM_CollectedListMembershipPerRow(benchmark::State& state) {
  zarn_db* db = plain_nodes_database(state.range(1));
  if (db == nullptr) {
    state.SkipWithError("database setup failed");
    return;
  }
  setenv("ZARN_READ_FAST_PATH", state.range(0) == 0 ? "1" : "0", 1);
  time_query_then_close(state, db,
                        "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m RETURN count(*), "
                        "sum(CASE WHEN m IN ns THEN 1 ELSE 0 END)");
  unsetenv("ZARN_READ_FAST_PATH");
}

// {P node count}.
void BM_CollectedListMembershipSetPerRow(benchmark::State& state) {
  zarn_db* db = plain_nodes_database(state.range(0));
  if (db == nullptr) {
    state.SkipWithError("database setup failed");
    return;
  }
  time_query_then_close(state, db,
                        "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m SET m.in = m IN ns RETURN count(*)");
}

// {P node count}: each node carries about 1 KiB, so from 16,000 nodes on the
// collected list is past what a place or the decoded-list cache copies.
void BM_LargeCollectedListSetPerRow(benchmark::State& state) {
  zarn_db* db = open_memory_database();
  const std::string nodes = "UNWIND range(1, " + std::to_string(state.range(0)) + ") AS i CREATE (:P {i: i, s: '" +
                            std::string(1000, 'x') + "' + toString(i)})";
  if (db == nullptr || zarn_run(db, nodes.c_str(), nullptr) != ZARN_OK) {
    if (db != nullptr) zarn_close(db);
    state.SkipWithError("database setup failed");
    return;
  }
  time_query_then_close(state, db,
                        "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m SET m.k = size(ns) "
                        "RETURN count(*), sum(size(ns)), min(m.i)");
}

constexpr const char* kPassedOnForms[] = {
    "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m WITH * RETURN count(*), sum(size(ns))",
    "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m WITH m, ns WHERE m IN ns RETURN count(*)",
};

// {form (kPassedOnForms), 0: read fast path on, 1: off; P node count}.
void BM_CollectedListPassedOnByWith(benchmark::State& state) {
  zarn_db* db = plain_nodes_database(state.range(2));
  if (db == nullptr) {
    state.SkipWithError("database setup failed");
    return;
  }
  setenv("ZARN_READ_FAST_PATH", state.range(1) == 0 ? "1" : "0", 1);
  time_query_then_close(state, db, kPassedOnForms[state.range(0)]);
  unsetenv("ZARN_READ_FAST_PATH");
}

// {P node count}: each node holds a list of 101 numbers.
void BM_CollectedListReadBesideRowLists(benchmark::State& state) {
  zarn_db* db = open_memory_database();
  const std::string nodes =
      "UNWIND range(1, " + std::to_string(state.range(0)) + ") AS i CREATE (:P {i: i, l: range(i, i + 100)})";
  if (db == nullptr || zarn_run(db, nodes.c_str(), nullptr) != ZARN_OK) {
    if (db != nullptr) zarn_close(db);
    state.SkipWithError("database setup failed");
    return;
  }
  time_query_then_close(state, db,
                        "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m RETURN sum(size(ns) + size(m.l))");
}

void BM_CollectedListUnwoundByRead(benchmark::State& state) { run_collected_read(state, kListOnlyUnwound); }
void BM_CollectedListReadAfterReadUnwind(benchmark::State& state) { run_collected_read(state, kListReadAfter); }

BENCHMARK(BM_CollectedListUnwoundByRead)->Arg(30)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectedListReadAfterReadUnwind)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectedListSizeReadPerRow)
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({1, 4000})
    ->Args({0, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CollectedListMembershipPerRow)
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({1, 2000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CollectedListMembershipSetPerRow)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectedListPassedOnByWith)
    ->Args({0, 0, 2000})
    ->Args({0, 1, 2000})
    ->Args({1, 0, 2000})
    ->Args({1, 1, 2000})
    ->Args({1, 0, 4000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CollectedListReadBesideRowLists)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LargeCollectedListSetPerRow)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace collected_list_unwind_read_bench
