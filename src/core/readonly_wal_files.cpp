#include "core/readonly_wal_files.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/sqlite_handle.h"

namespace zarn {
namespace {

bool readonly_sidecar_exists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec) || ec;  // an unreadable entry counts as present
}

// The log holds pages (or its size cannot be told).
bool readonly_wal_has_pages(const std::string& wal) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(wal, ec);
  return ec || size > 0;
}

}  // namespace

ReadonlyWalFiles::ReadonlyWalFiles(std::string path) : path_(std::move(path)) {
  created_by_open_ = !readonly_sidecar_exists(path_ + "-wal") && !readonly_sidecar_exists(path_ + "-shm");
}

ReadonlyWalFiles::~ReadonlyWalFiles() {
  if (!created_by_open_) return;
  const std::string wal = path_ + "-wal";
  if (!readonly_sidecar_exists(wal) && !readonly_sidecar_exists(path_ + "-shm")) return;
  if (readonly_wal_has_pages(wal)) return;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  const sqlite::DbHandle probe(raw);
  if (rc != SQLITE_OK || sqlite3_db_readonly(raw, "main") != 0) return;
  // Reading the header opens the log; closing is where SQLite removes both
  // files when no other connection holds the database.
  sqlite3_exec(raw, "PRAGMA schema_version", nullptr, nullptr, nullptr);
}

}  // namespace zarn
