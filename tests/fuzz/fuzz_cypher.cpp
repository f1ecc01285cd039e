// Cypher text through the statement path of one in-memory handle. Whatever
// the text does, the handle keeps answering queries afterwards.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"

namespace {

// The graph a handle carries from run to run is bounded: a statement such as
// `MATCH (n) CREATE ()` doubles it, and a few of them would make every later
// run slow enough to trip the timeout on legitimate work. The database lives
// in SQLite's memory, so what SQLite holds measures it, property values
// included; past this size the next run starts from a fresh handle.
constexpr sqlite3_int64 kCarriedBytes = 16 << 20;

zarn_db* fuzz_cypher_handle() {
  static zarn_db* db = nullptr;
  if (db == nullptr || sqlite3_memory_used() > kCarriedBytes) {
    zarn_close(db);
    db = zarn_fuzz::open_or_abort(":memory:");
  }
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarn_db* db = fuzz_cypher_handle();
  // The C interface takes NUL-terminated text: a NUL in the input ends it.
  const std::string cypher(reinterpret_cast<const char*>(data), size);
  char* err = nullptr;
  if (size > 0 && data[0] % 2 == 0) {
    zarn_fuzz::checked(zarn_run(db, cypher.c_str(), &err), err);
  } else {
    zarn_fuzz::run_and_drain(db, cypher.c_str());
  }
  if (zarn_fuzz::run_and_drain(db, "RETURN 1 AS one") != ZARN_OK) zarn_fuzz::broken_promise("handle stopped working", cypher);
  return 0;
}
