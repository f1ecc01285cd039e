/*
 * Clears temporary tables and views out of the way of a name, and checks that a name can be read
 * as a source. Both entry points read the SQLite catalogs through one text query helper, which
 * finishes its statement before returning, so a later DROP does not run under an open catalog
 * read. The check first tries to read the source and consults the catalogs only after that fails,
 * to choose which error to throw.
 */
#include "core/bind/temp_objects.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::bind {
namespace {

// Collects the first column of every row. `param` goes to ?1 only when the SQL has a parameter,
// since binding to a statement without one is an SQLITE_RANGE error; such callers pass {}.
std::vector<std::string> temp_catalog_texts(sqlite3* db, std::string_view sql, std::string_view param) {
  const sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  if (sqlite3_bind_parameter_count(stmt.get()) > 0)
    sqlite::check(db, sqlite3_bind_text64(stmt.get(), 1, param.data(), param.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) out.emplace_back(sqlite::column_text(stmt.get(), 0));
  // The loop also ends on an error, so anything but SQLITE_DONE throws rather than passing off a
  // partial list as complete.
  if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  return out;
}

// Preparing makes SQLite resolve the tables and columns a view refers to, so a view over a dropped
// table fails here. LIMIT 0 means a good source steps straight to SQLITE_DONE without yielding a
// row. `from` is pasted into the SQL, so the caller quotes it.
bool probe_source_readable(sqlite3* db, const std::string& from) {
  sqlite3_stmt* raw = nullptr;
  const std::string sql = "SELECT 1 FROM " + from + " LIMIT 0";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  const sqlite::StmtHandle stmt(raw);
  return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

}  // namespace

void drop_temp_object(sqlite3* db, std::string_view name) {
  // In GLOB the underscores are literal, whereas LIKE would let each match any character.
  const std::vector<std::string> pads = temp_catalog_texts(db,
                                                 "SELECT name\n"
                                                 "                   FROM sqlite_temp_master\n"
                                                 "                  WHERE type='view'\n"
                                                 "                    AND name GLOB '__pad_*'",
                                                 {});
  if (!pads.empty()) {
    std::string batch;
    for (const auto& pad : pads) batch += "DROP VIEW IF EXISTS temp." + sql::quote_ident(pad) + ";";
    sqlite::exec_batch(db, batch.c_str());
  }
  // The type decides the statement: SQLite refuses DROP TABLE on a view and DROP VIEW on a table.
  const std::vector<std::string> type = temp_catalog_texts(db,
                                                 "SELECT type\n"
                                                 "               FROM sqlite_temp_master\n"
                                                 "              WHERE name = ?1\n"
                                                 "                AND type IN ('table','view')\n"
                                                 "                LIMIT 1",
                                                 name);
  if (type.empty()) return;
  const std::string quoted = sql::quote_ident(name);
  if (type.front() == "table") sqlite::exec_batch(db, ("DROP TABLE temp." + quoted + ";").c_str());
  else if (type.front() == "view") sqlite::exec_batch(db, ("DROP VIEW  temp." + quoted + ";").c_str());
}

void ensure_bind_source(sqlite3* db, std::string_view name) {
  const std::string quoted = sql::quote_ident(name);
  // The unqualified name also reaches the main and attached databases.
  if (probe_source_readable(db, "temp." + quoted) || probe_source_readable(db, quoted)) return;
  const std::string shown(name);
  const bool listed = !temp_catalog_texts(db,
                                "SELECT 1\n"
                                "               FROM sqlite_temp_master\n"
                                "              WHERE name = ?1 AND type IN ('table','view')\n"
                                "             UNION ALL\n"
                                "             SELECT 1\n"
                                "               FROM sqlite_master\n"
                                "              WHERE name = ?1 AND type IN ('table','view')\n"
                                "             LIMIT 1",
                                name)
                           .empty();
  if (listed)
    throw invalid_query("BIND('" + shown +
                        "') catalog-visible but could not prepare a probe SELECT. This usually means the VIEW "
                        "references a missing object or there is a schema conflict.");
  // The sources the host bound: the temporary tables and views not named by
  // the engine, whose own names begin "__". The graph's tables are no source.
  const std::vector<std::string> bound =
      temp_catalog_texts(db,
               "SELECT name FROM sqlite_temp_master WHERE type IN ('table','view') AND substr(name, 1, 2) <> '__'\n"
               "             ORDER BY 1",
               {});
  std::string joined;
  // The separator is left out while the text is empty: sources a and b give "a, b", and none gives
  // "[]" in the message.
  for (const auto& source : bound) joined += (joined.empty() ? "" : ", ") + source;
  throw invalid_query("BIND('" + shown + "') not provided (table/view not found). Visible objects: [" + joined + "]");
}

}  // namespace zarn::bind
