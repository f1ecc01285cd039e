// Database files from outside: the input is written to a file that is then
// opened read-write (migrated, analysed, vacuumed, queried) and read-only.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_checks.h"

namespace {

// One scratch file per fuzzing process, next to its journal files.
const std::string& scratch_database_path() {
  // Worked out once and reused by each run; the process id keeps parallel fuzzers off each other's
  // file.
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/zarn_fuzz_" + std::to_string(getpid()) + ".db";
  }();
  return path;
}

// A journal or WAL left from an earlier input could be applied by SQLite to the new file, so the
// companions go with it.
void remove_scratch_files(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

bool write_scratch_file(const std::string& path, const uint8_t* data, size_t size) {
  remove_scratch_files(path);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  // fclose comes first so the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only then.
  return std::fclose(file) == 0 && ok;
}

void exercise_read_only(const std::string& path) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  // Refusing the file is a fine answer; checked only demands a known status and a UTF-8 message
  // with it.
  if (zarn_fuzz::checked(zarn_open_existing_readonly(path.c_str(), &db, &err), err) != ZARN_OK) return;
  int32_t version = 0;
  zarn_fuzz::checked(zarn_schema_version(db, &version, &err), err);
  zarn_fuzz::run_and_drain(db, "MATCH (n) RETURN n LIMIT 20");
  zarn_close(db);
}

void exercise_read_write(const std::string& path) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  if (zarn_fuzz::checked(zarn_open(path.c_str(), &db, &err), err) != ZARN_OK) return;
  int32_t needs = 0;
  zarn_fuzz::checked(zarn_needs_migration(db, &needs, &err), err);
  zarn_migration_report report{};
  // Runs whatever needs says; the report is cleared only after a migration that succeeded.
  if (zarn_fuzz::checked(zarn_migrate(db, &report, &err), err) == ZARN_OK) zarn_migration_report_clear(&report);
  for (const char* cypher : {"ANALYZE", "MATCH (n)-[r]->(m) RETURN n, r, m LIMIT 20", "CREATE (:Fuzz {x: 1})",
                             "PRAGMA integrity_check", "MIGRATE DATABASE"}) {
    // The result is ignored, so each statement runs even when an earlier one failed on a damaged
    // file.
    zarn_fuzz::run_and_drain(db, cypher);
  }
  zarn_fuzz::checked(zarn_vacuum(db, &err), err);
  zarn_tx* tx = nullptr;
  if (zarn_fuzz::checked(zarn_tx_begin(db, &tx, &err), err) == ZARN_OK) {
    zarn_fuzz::checked(zarn_tx_run(tx, "CREATE (:Fuzz)", &err), err);
    zarn_fuzz::checked(zarn_tx_rollback(tx, &err), err);
    zarn_tx_close(tx);
  }
  zarn_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratch_database_path();
  if (!write_scratch_file(path, data, size)) zarn_fuzz::broken_promise("cannot write", path);
  // Read-only comes first, while the file still holds the input as written; the read-write pass
  // migrates and changes it.
  exercise_read_only(path);
  exercise_read_write(path);
  remove_scratch_files(path);
  return 0;
}
