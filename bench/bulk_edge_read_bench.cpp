// Row-driven relationship reads through the C interface: host rows {a, b}
// bound under a name and unwound, both endpoints found by key among 100,000
// P nodes linked i -> i + 1, one result row each. With the small-write
// switch on (endpoint tables: 100,000 rows) and off (staged script: 2,000
// rows). Reports rows read per second; the graph is made outside the timing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zarn.h"

namespace bulk_edge_read_bench {  // named: the unity build joins the benchmark files

constexpr std::size_t kNodeCount = 100000;
constexpr const char* kNodes = "UNWIND BIND('links') AS r CREATE (:P {id: r.a})";
constexpr const char* kLink = "UNWIND BIND('links') AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:T]->(b)";
constexpr const char* kRead =
    "UNWIND BIND('probe') AS r MATCH (a:P)-[t:T]->(b:P) WHERE a.id = r.a AND b.id = r.b RETURN a.id, b.id";

// Binds rows {a: i, b: (i + 1) % kNodeCount} for i below `count` as `name`.
bool bind_links(zarn_db* db, const char* name, std::size_t count) {
  std::vector<zarn_cell> cells(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    cells[2 * i] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>(i), 0.0, nullptr, 0};
    cells[2 * i + 1] = zarn_cell{ZARN_CELL_INT, static_cast<int64_t>((i + 1) % kNodeCount), 0.0, nullptr, 0};
  }
  const zarn_str_view columns[] = {{"a", 1}, {"b", 1}};
  return zarn_bind_cells(db, name, columns, 2, cells.data(), count, nullptr) == ZARN_OK;
}

// A fresh database holding the linked P nodes and the probe rows, none on
// failure.
zarn_db* linked_database(std::size_t probe_rows) {
  setenv(kSmallWriteSwitch, "on", 1);
  zarn_db* db = nullptr;
  if (zarn_open(":memory:", &db, nullptr) != ZARN_OK) return nullptr;
  if (!bind_links(db, "links", kNodeCount) || !bind_links(db, "probe", probe_rows) ||
      zarn_run(db, kNodes, nullptr) != ZARN_OK || zarn_run(db, kLink, nullptr) != ZARN_OK) {
    zarn_close(db);
    return nullptr;
  }
  return db;
}

void BM_UnwindMatchReadRelationships(benchmark::State& state) {
  const char* route = state.range(0) == 0 ? "on" : "off";
  const auto rows = static_cast<std::size_t>(state.range(1));
  zarn_db* db = linked_database(rows);
  if (db == nullptr) {
    state.SkipWithError("graph setup failed");
    unsetenv(kSmallWriteSwitch);
    return;
  }
  setenv(kSmallWriteSwitch, route, 1);
  for (auto _ : state) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    if (zarn_exec_one(db, kRead, &table, &err) != ZARN_OK) {
      skip_with_error(state, err);
      break;
    }
    zarn_table_close(table);
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * rows), benchmark::Counter::kIsRate);
  zarn_close(db);
  unsetenv(kSmallWriteSwitch);
}
// {0: endpoint tables, 1: staged script; rows}.
BENCHMARK(BM_UnwindMatchReadRelationships)
    ->Args({0, 100000})
    ->Args({1, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace bulk_edge_read_bench
