#pragma once
// A read-only connection to a database in write-ahead-log mode needs the
// "-wal" and "-shm" files beside it, and SQLite creates them when they are
// missing; a read-only connection can never remove them. This puts back what
// a read-only open found: when the open created both files, they are removed
// after its connection has closed, if no other connection uses the database
// at that moment and the log holds no pages.
//
// Whether another connection (of this process or another) uses the database
// is SQLite's own test, the one the last connection to close a WAL database
// makes: a short-lived connection opened read-write (never creating the file)
// reads the header and closes; SQLite removes both files only when that
// connection gets the exclusive lock, which no other open connection allows.
// A log that holds pages carries commits of a writer that came and went: it
// stays for the next open to replay. When the file cannot be opened for
// writing (its permissions, a read-only file system), the files stay.

#include <string>

namespace zarn {

class ReadonlyWalFiles {
 public:
  // Notes whether the files exist; made before the read-only connection opens.
  explicit ReadonlyWalFiles(std::string path);
  ReadonlyWalFiles(const ReadonlyWalFiles&) = delete;
  ReadonlyWalFiles& operator=(const ReadonlyWalFiles&) = delete;
  // Made after the read-only connection has closed: removes the files the
  // open created, under the rule above. Never fails.
  ~ReadonlyWalFiles();

 private:
  std::string path_;
  bool created_by_open_ = false;
};

}  // namespace zarn
