#pragma once
// What the benchmarks share: `$rows` parameters given column by column, and
// skipping a run with the engine's message.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zarn.h"

inline constexpr const char* kSmallWriteSwitch = "ZARN_SMALL_WRITE_FAST_PATH";

// A fresh in-memory database, none on failure.
inline zarn_db* open_memory_database() {
  zarn_db* db = nullptr;
  return zarn_open(":memory:", &db, nullptr) == ZARN_OK ? db : nullptr;
}

// `$rows` of row-major `cells` under `columns`; none on failure.
inline zarn_query_params* rows_param(const std::vector<zarn_str_view>& columns, const std::vector<zarn_cell>& cells) {
  const std::size_t row_count = columns.empty() ? 0 : cells.size() / columns.size();
  zarn_query_params* params = zarn_query_params_new();
  if (zarn_query_params_set_row_map_columns(params, "rows", 4, row_count, columns.data(), columns.size(),
                                            cells.data(), nullptr, nullptr) != ZARN_OK) {
    zarn_query_params_free(params);
    return nullptr;
  }
  return params;
}

// Skips the run with the first line of `err` (a message may quote a long SQL
// text) and frees it.
inline void skip_with_error(benchmark::State& state, char* err) {
  const std::string message = err != nullptr ? std::string(err) : "statement failed";
  state.SkipWithError(message.substr(0, message.find('\n')).c_str());
  zarn_string_free(err);
}

// Times `cypher`, its whole table, once per iteration on `db`, then closes
// `db`; skips the run with the engine's message on a failure.
inline void time_query_then_close(benchmark::State& state, zarn_db* db, const char* cypher) {
  for (auto _ : state) {
    zarn_table* table = nullptr;
    char* err = nullptr;
    if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) {
      skip_with_error(state, err);
      break;
    }
    zarn_table_close(table);
  }
  zarn_close(db);
}

// Times `cypher` as time_query_then_close does on a fresh in-memory graph
// that `build` fills, with the read fast path switched to `fast_path` ("0":
// the staged route); skips the run when the graph cannot be built.
inline void time_query_on_graph(benchmark::State& state, bool (*build)(zarn_db*), const char* fast_path,
                                const char* cypher) {
  setenv("ZARN_READ_FAST_PATH", fast_path, 1);
  zarn_db* db = open_memory_database();
  if (db == nullptr || !build(db)) {
    state.SkipWithError("graph setup failed");
    zarn_close(db);
  } else {
    time_query_then_close(state, db, cypher);
  }
  unsetenv("ZARN_READ_FAST_PATH");
}

// Times one run of `cypher` on `db` from a paused clock, then closes `db`
// with the clock paused; false after skipping the run with the engine's
// message.
inline bool timed_run_then_close(benchmark::State& state, zarn_db* db, const char* cypher,
                                 const zarn_exec_options& options) {
  state.ResumeTiming();
  char* err = nullptr;
  const int32_t rc = zarn_run_with_options(db, cypher, &options, &err);
  state.PauseTiming();
  zarn_close(db);
  if (rc != ZARN_OK) {
    skip_with_error(state, err);
    return false;
  }
  state.ResumeTiming();
  return true;
}

// Times one run of `cypher` per iteration, each on a fresh database that
// `make_db` builds with the clock paused (none skips the run), with the
// small-write switch set to `route` while the statement runs; reports
// `counter` as `rows` per second. `options` must hold valid parameters.
template <class MakeDb>
void timed_switched_writes(benchmark::State& state, MakeDb make_db, const char* route, const char* cypher,
                           const zarn_exec_options& options, std::size_t rows, const char* counter) {
  for (auto _ : state) {
    state.PauseTiming();
    zarn_db* db = make_db();
    if (db == nullptr) {
      state.SkipWithError("database setup failed");
      break;
    }
    setenv(kSmallWriteSwitch, route, 1);
    const bool ran = timed_run_then_close(state, db, cypher, options);
    unsetenv(kSmallWriteSwitch);
    if (!ran) break;
  }
  state.counters[counter] =
      benchmark::Counter(static_cast<double>(state.iterations() * rows), benchmark::Counter::kIsRate);
}
