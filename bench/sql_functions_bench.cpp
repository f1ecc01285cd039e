// The Cypher comparison and collect functions beside SQLite's own operators
// over the same table of 1,000,000 integer rows: the cost of calling a
// registered function per row.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>
#include <string>

#include "types/sql_functions/registration.h"

namespace {

// Pairs a built-in SQLite operator or aggregate with its zarn counterpart in otherwise identical
// queries, so the gap between the two timings is what the registered function adds. The benchmarks
// go through run_query, which takes its connection from shared_table; the first one to run fills
// the table before its timing loop starts. The queries only read, so the order of the benchmarks
// does not change the data.
constexpr int kRows = 1'000'000;

sqlite3* shared_table() {
  // The static's initialiser runs once, on the first call; the connection is then kept open until
  // the process ends.
  static sqlite3* db = [] {
    sqlite3* conn = nullptr;
    if (sqlite3_open(":memory:", &conn) != SQLITE_OK) std::abort();
    // SQLite registers functions per connection, so this must precede preparing any query that
    // names them.
    zarn::types::register_sql_functions(conn);
    sqlite3_exec(conn, "CREATE TABLE t(a INTEGER, b INTEGER)", nullptr, nullptr, nullptr);
    // A single transaction spares a commit for each inserted row.
    sqlite3_exec(conn, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(conn, "INSERT INTO t VALUES (?1, ?2)", -1, &insert, nullptr);
    // With 100 equally likely values per column, a = b holds for about 1% of rows and a < b for
    // about 49.5%.
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int> small(0, 99);
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int64(insert, 1, small(rng));
      sqlite3_bind_int64(insert, 2, small(rng));
      sqlite3_step(insert);
      // A stepped statement must be reset before it accepts new bindings.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
    return conn;
  }();
  return db;
}

// Runs one query to completion per iteration; the rows it reads are counted.
void run_query(benchmark::State& state, const char* sql) {
  sqlite3* db = shared_table();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    return;
  }
  for (auto _ : state) {
    while (sqlite3_step(stmt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, 0));
    // Rewinds the statement, so the next iteration scans again without a new prepare.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  // Counts rows scanned rather than rows returned, since each query yields a single aggregate row.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteEq(benchmark::State& state) { run_query(state, "SELECT count(*) FROM t WHERE a = b"); }
void BM_CypherEq(benchmark::State& state) {
  run_query(state, "SELECT count(*) FROM t WHERE zarn_cypher_eq(a, b)");
}
void BM_SqliteLt(benchmark::State& state) { run_query(state, "SELECT count(*) FROM t WHERE a < b"); }
void BM_CypherLt(benchmark::State& state) {
  run_query(state, "SELECT count(*) FROM t WHERE zarn_cypher_lt(a, b)");
}
void BM_JsonGroupArray(benchmark::State& state) { run_query(state, "SELECT json_group_array(a) FROM t"); }
void BM_CypherCollect(benchmark::State& state) { run_query(state, "SELECT zarn_cypher_collect(a) FROM t"); }

BENCHMARK(BM_SqliteEq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CypherEq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CypherLt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonGroupArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CypherCollect)->Unit(benchmark::kMillisecond);

}  // namespace
