#pragma once
// What every fuzz target demands of the library's answers: a known status
// code, and on failure a non-empty UTF-8 message. A broken promise aborts, so
// libFuzzer keeps the input that showed it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "zarn.h"

namespace zarn_fuzz {

[[noreturn]] inline void broken_promise(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz check failed: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Checks status and the message in err (then frees it); returns status.
inline int32_t checked(int32_t status, char*& err) {
  const std::string message = err != nullptr ? err : "";
  zarn_string_free(err);
  err = nullptr;
  switch (status) {
    case ZARN_OK: return status;
    case ZARN_EARG:
    case ZARN_EUTF:
    case ZARN_ESTATE:
    case ZARN_EERR: break;
    default: broken_promise("unknown status", std::to_string(status));
  }
  if (message.empty()) broken_promise("failure without a message", std::to_string(status));
  if (!zarn::is_utf8(message)) broken_promise("message is not UTF-8", message);
  return status;
}

// A call that must succeed.
inline void require_ok(int32_t status, char*& err, const char* what) {
  const std::string message = err != nullptr ? err : "";
  if (checked(status, err) != ZARN_OK) broken_promise(what, message);
}

// Runs every table of a started stream to its end, reading each row.
inline void drain(zarn_stream* stream) {
  char* err = nullptr;
  for (int tables = 0; tables < 64; ++tables) {
    zarn_table* table = nullptr;
    int32_t has_table = 0;
    if (checked(zarn_stream_next_table(stream, &table, &has_table, &err), err) != ZARN_OK || !has_table) break;
    zarn_rows* rows = nullptr;
    if (checked(zarn_table_rows_open(table, &rows, &err), err) == ZARN_OK) {
      zarn_cell cells[256];
      for (int row = 0; row < 10000; ++row) {
        size_t written = 0;
        // 1: a row, 0: the end, else a status.
        const int32_t got = zarn_rows_next(rows, cells, 256, &written, &err);
        if (got == 1) continue;
        checked(got, err);
        break;
      }
      zarn_rows_close(rows);
    }
    zarn_table_close(table);
  }
}

// Runs cypher on db (with params when given) and reads every result.
inline int32_t run_and_drain(zarn_db* db, const char* cypher, zarn_query_params* params = nullptr) {
  zarn_exec_options options{0, 0, params};
  zarn_stream* stream = nullptr;
  char* err = nullptr;
  const int32_t status = checked(zarn_exec_start_with_options(db, cypher, &options, &stream, &err), err);
  if (status == ZARN_OK) {
    drain(stream);
    zarn_exec_close(stream);
  }
  return status;
}

// An open handle; aborts when the library cannot open path.
inline zarn_db* open_or_abort(const char* path) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  require_ok(zarn_open(path, &db, &err), err, "open");
  return db;
}

}  // namespace zarn_fuzz
