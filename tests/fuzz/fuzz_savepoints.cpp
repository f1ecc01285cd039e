// Savepoints of one transaction driven by the input: each line is an
// operation (its first byte) and a savepoint name (the rest), names being any
// text, valid UTF-8 or not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"

namespace {

zarn_db* savepoint_handle() {
  static zarn_db* db = zarn_fuzz::open_or_abort(":memory:");
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarn_db* db = savepoint_handle();
  char* err = nullptr;
  zarn_tx* tx = nullptr;
  zarn_fuzz::require_ok(zarn_tx_begin(db, &tx, &err), err, "begin");
  std::vector<zarn_sp*> open;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int steps = 0; !rest.empty() && steps < 64; ++steps) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    const std::string name(line.substr(1));  // a NUL inside ends the C text
    zarn_sp* sp = nullptr;
    switch (static_cast<uint8_t>(line[0]) % 6) {
      case 0:
        if (zarn_fuzz::checked(zarn_tx_savepoint_named(tx, name.c_str(), &sp, &err), err) == ZARN_OK) open.push_back(sp);
        break;
      case 1:
        if (zarn_fuzz::checked(zarn_tx_savepoint(tx, &sp, &err), err) == ZARN_OK) open.push_back(sp);
        break;
      case 2: zarn_fuzz::checked(zarn_tx_rollback_to(tx, name.c_str(), &err), err); break;
      case 3:
        if (!open.empty()) {
          zarn_fuzz::checked(zarn_sp_release(open.back(), &err), err);
          open.pop_back();  // released, or failed: the handle is ended either way
        }
        break;
      case 4:
        if (!open.empty()) {
          zarn_fuzz::checked(zarn_sp_rollback(open.back(), &err), err);
          open.pop_back();
        }
        break;
      default: zarn_fuzz::checked(zarn_tx_run(tx, "CREATE (:Saved {n: 1})", &err), err);
    }
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) zarn_sp_close(*it);
  zarn_fuzz::checked(zarn_tx_rollback(tx, &err), err);
  zarn_tx_close(tx);
  // The handle is free for the next transaction.
  if (zarn_fuzz::run_and_drain(db, "RETURN 1") != ZARN_OK) zarn_fuzz::broken_promise("handle stopped working", "");
  return 0;
}
