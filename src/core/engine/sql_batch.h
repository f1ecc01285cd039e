#pragma once
// SQL text helpers shared by the step runner and EXPLAIN: the batch runner,
// batch splitting, leading keywords and the SQL of the two binds-table steps.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/op.h"

struct sqlite3;

namespace zarn::engine {

// Runs every statement of the batch in order. A failure throws EngineError
// (Sqlite) "SQLite execute_batch failed: {message} (statement {n} of the
// batch)" with SQLite's message and the failing statement's place, never its
// text (it may hold values the query was given). A failure raised by one of
// the zarn_cypher_* functions or by one of the engine's guard triggers keeps
// its own text.
void run_sql_batch(sqlite3* db, std::string_view sql);

// The message run_sql_batch reports for the statement at `place` (from 1).
std::string batch_error_message(std::string_view message, std::size_t place);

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
