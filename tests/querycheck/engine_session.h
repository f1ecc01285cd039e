#pragma once
// One in-memory database of the library under test, and the routes a
// statement can take through it. Everything goes through zarn.h.

#include <string>
#include <vector>

#include "canonical_json.h"

struct zarn_db;
struct zarn_tx;
struct zarn_sp;

namespace querycheck {

// How a statement is sent through the engine: every fast path on, the read
// fast path off (reads go through the staged script) or the small-write
// shortcuts off (bulk, literal and row-driven write shortcuts).
enum class Route { Default, StagedReads, NoWriteShortcuts };
const char* route_name(Route route);
const std::vector<Route>& all_routes();

// One result cell in both canonical forms.
struct Cell {
  std::string typed;
  std::string numeric;
  const std::string& text(NumberMode mode) const { return mode == NumberMode::Typed ? typed : numeric; }
};
using Row = std::vector<Cell>;

// What a statement gave: rows, or the error message.
struct Answer {
  bool ok = false;
  std::string error;
  std::vector<std::string> columns;
  std::vector<Row> rows;
  double cpu_seconds = 0;  // spent by the statement, from its start to its last row

  // The rows as text (one per line), or the error's first line.
  std::string render(std::size_t max_rows = 40) const;
};

class Database {
 public:
  Database();
  // A database file (created when missing), for what only files hold:
  // vector and full-text index sidecars.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // `rows_json`, when not empty, is bound as the parameter $rows. The answer
  // is the first statement's table; `last_table` takes the last one instead
  // (a text of several statements gives one table per statement).
  Answer run(const std::string& statement, Route route = Route::Default, const std::string& rows_json = "",
             bool last_table = false);
  // A host transaction: while one is open every run() goes inside it. Each
  // returns "" or the failure's message.
  std::string begin();
  std::string savepoint(const std::string& name);
  std::string rollback_to(const std::string& name);
  std::string end(bool commit);

  // The bytes of SQL the statement's plan holds on the route, or -1 when
  // the statement does not plan (the error is left to run()).
  long long planned_sql_bytes(const std::string& statement, Route route = Route::Default);

 private:
  Answer run_untimed(const std::string& statement, Route route, const std::string& rows_json, bool last_table);

  zarn_db* db_ = nullptr;
  zarn_tx* tx_ = nullptr;
  std::vector<zarn_sp*> savepoints_;
};

// An answer of rows whose cells are given in canonical form.
Answer rows_answer(const std::vector<std::vector<std::string>>& rows);

// Whether an error of the engine in this process said it ran out of memory.
bool engine_ran_out_of_memory();

// The first line of an error message (parse reports span several lines).
std::string first_line(const std::string& message);

}  // namespace querycheck
