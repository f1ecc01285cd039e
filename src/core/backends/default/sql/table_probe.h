#pragma once
// Whether a table or view can be read, by preparing and starting
// "SELECT 1 FROM <name> LIMIT 0". The name is quoted here: a caller passes
// the name as written, never SQL text.

#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace zarn::sql {

// SQLite's result code and message; code 0 (SQLITE_OK) when readable.
struct TableProbe {
  int code = 0;
  std::string message;
  bool readable() const noexcept { return code == 0; }
};

// Probes `table` in `schema` ("temp", "main", ...) when one is given, else
// wherever SQLite resolves it. Reports the database's error; never throws
// for it.
TableProbe probe_table_exists(sqlite3* db, std::optional<std::string_view> schema,
                              std::string_view table);

}  // namespace zarn::sql
