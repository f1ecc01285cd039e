#include "core/readonly_connection.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

#include "core/backends/default/connection.h"

namespace zarn {
namespace {

constexpr const char* kLogHoldsCommits =
    "the write-ahead log of this database holds commits, which are read through a -shm file that cannot be "
    "created in its directory; open it once where its directory is writable";
constexpr const char* kWriterMayWrite =
    "the -wal and -shm files SQLite reads this database through cannot be created in its directory, and a "
    "writer may still change it; make the file and its directory read-only for everyone, or copy it";

bool exists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec) || ec;  // an unreadable entry counts as present
}

// SQLite could not open or create a file it needs (the cause of a missing
// -wal or -shm file in a directory it may not write).
bool could_not_create(const EngineError& e) {
  const int primary = e.code() & 0xff;
  return e.kind() == ErrorKind::Sqlite && (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY);
}

bool log_holds_commits(const std::string& wal) {
  std::error_code ec;
  if (!std::filesystem::exists(wal, ec) && !ec) return false;
  const auto size = std::filesystem::file_size(wal, ec);
  return ec || size > 0;
}

bool no_writer_can_exist(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string dir = parent.empty() ? "." : parent.string();
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) return true;
  struct stat dir_stat {};
  struct stat file_stat {};
  if (stat(dir.c_str(), &dir_stat) != 0 || stat(path.c_str(), &file_stat) != 0) return false;
  constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
  return (dir_stat.st_mode & kAnyWrite) == 0 && (file_stat.st_mode & kAnyWrite) == 0;
}

// The path as a "file:" URI asking for an immutable read; every byte but
// the unreserved ones and "/" is percent-encoded.
std::string immutable_uri(const std::string& path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri + "?immutable=1";
}

// Reading the stored version reads the header, which opens the log files.
sqlite::DbHandle open_and_read(const char* name, int flags) {
  sqlite::DbHandle conn = backend::open_connection(name, flags);
  backend::apply_connection_pragmas(conn.get());
  backend::read_user_version(conn.get());
  return conn;
}

}  // namespace

sqlite::DbHandle open_readonly_connection(const std::string& path) {
  try {
    return open_and_read(path.c_str(), SQLITE_OPEN_READONLY);
  } catch (const EngineError& e) {
    const std::string wal = path + "-wal";
    if (!could_not_create(e) || !exists(path) || (exists(wal) && exists(path + "-shm"))) throw;
    if (log_holds_commits(wal)) throw message_error(kLogHoldsCommits);
    if (!no_writer_can_exist(path)) throw message_error(kWriterMayWrite);
  }
  return open_and_read(immutable_uri(path).c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

}  // namespace zarn
