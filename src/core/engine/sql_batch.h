#pragma once
// SQL text helpers shared by the step runner and EXPLAIN: the batch runner
// whose errors carry the SQL, batch splitting, leading keywords and the SQL
// of the two binds-table steps.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/op.h"

struct sqlite3;

namespace zarn::engine {

// SQL longer than this is cut in batch error messages.
inline constexpr std::size_t kBatchErrorSqlLimit = 32768;

// Runs every statement of the batch. Throws EngineError (Sqlite) whose text is
// "SQLite execute_batch failed: {message}\n--- SQL ---\n{sql}\n-----------",
// except that a failure raised by one of the zarn_cypher_* functions keeps
// its own text.
void run_sql_batch(sqlite3* db, std::string_view sql);

// The message run_sql_batch reports; SQL beyond kBatchErrorSqlLimit bytes is
// cut at a character boundary and followed by a truncation line.
std::string batch_error_message(std::string_view message, std::string_view sql);

// The statements of a batch, trimmed, without their terminating semicolons.
// Quotes and comments hide semicolons; a CREATE [TEMP] TRIGGER runs to its END.
std::vector<std::string> split_sql_batch(std::string_view sql);

// The first word of a statement in upper case, after white space and
// comments; empty when the statement starts with anything but a letter.
std::string leading_sql_keyword(std::string_view sql);

// "CREATE TEMP TABLE IF NOT EXISTS t (c1, c2);\nDELETE FROM t;" or none for a
// table without columns.
std::optional<std::string> bind_table_create_sql(const BindTable& table);

// "INSERT INTO t (c1, c2) <select>" or none for a table without columns.
std::optional<std::string> insert_select_sql(const BindTable& into, std::string_view select_sql);

}  // namespace zarn::engine
