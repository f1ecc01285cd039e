#pragma once
// SQLite helpers of the benchmark's hand-written side, shared by its reads
// and its writes. Failures are thrown as std::runtime_error.

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace zarn_bench {

// Throws unless rc is SQLITE_OK, SQLITE_DONE or SQLITE_ROW.
void check_sqlite(sqlite3* db, int rc, const char* what);

// A statement kept for the life of the connection; the caller finalizes it.
sqlite3_stmt* prepare_sql(sqlite3* db, const std::string& sql);

void exec_sql(sqlite3* db, const char* sql);

// Opens an existing file read-write, foreign keys on.
sqlite3* open_sql(const std::string& path);

// The id of `name` in a dictionary table, or -1 when it is not there.
std::int64_t dictionary_id(sqlite3* db, const char* table, const char* column, const char* name);

// The ids of the label groups that hold label `label`, as "2, 5".
std::string label_groups(sqlite3* db, std::int64_t label);

// The start person of a point query: a Person whose id equals ?1 as a
// number (the partial index holds the numeric values of a key). The unary
// plus keeps the bound id out of SQLite's planner, which would otherwise
// prepare the statement again for every new id once ANALYZE has run. The
// label groups ({persons}) and key id ({k_id}) are constants, read once, as
// the engine knows them.
inline constexpr const char* kStartPerson =
    "node_property pid JOIN node p ON p.id = pid.node_id AND pid.key_id = {k_id} "
    "AND typeof(pid.value) IN ('integer', 'real') AND pid.value = +?1 "
    "AND p.label_group_id IN ({persons})";

}  // namespace zarn_bench
