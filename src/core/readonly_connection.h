#pragma once
// The connection of a read-only open.
//
// SQLite reads a database in write-ahead-log mode through the files "-wal"
// and "-shm" beside it and creates them when they are missing. Where they
// cannot be created (read-only media, a directory the reader may not write)
// the file is still readable as it stands, without them, when two things
// hold: the log holds no commits (it is missing or empty), and no writer can
// change the file while it is read: its file system is mounted read-only, or
// neither the file nor its directory grants anyone write permission. The
// connection then opens the file as immutable (SQLite takes no locks and
// reads no log). Otherwise the open fails, saying why.

#include <string>

#include "base/sqlite_handle.h"

namespace zarn {

// Opens path read-only with the connection pragmas applied, having read its
// header once. Throws EngineError (Sqlite) with SQLite's message, or
// (Message) when the log files cannot be created and reading without them
// is not safe.
sqlite::DbHandle open_readonly_connection(const std::string& path);

}  // namespace zarn
