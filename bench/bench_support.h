#pragma once
// What the benchmarks share: `$rows` parameters given column by column, and
// skipping a run with the engine's message.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zarn.h"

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
