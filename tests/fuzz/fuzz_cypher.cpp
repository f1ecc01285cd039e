// Cypher text through the statement path of one in-memory handle. Whatever
// the text does, the handle keeps answering queries afterwards.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"

namespace {

// The graph grows with every CREATE the fuzzer finds; a fresh handle now
// and then keeps each run's cost bounded.
constexpr int kRunsPerHandle = 20000;

zarn_db* fuzz_cypher_handle(bool renew) {
  static zarn_db* db = nullptr;
  if (renew || db == nullptr) {
    zarn_close(db);
    db = zarn_fuzz::open_or_abort(":memory:");
  }
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int runs = 0;
  zarn_db* db = fuzz_cypher_handle(++runs % kRunsPerHandle == 0);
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
