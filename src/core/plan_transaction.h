#pragma once
// The transaction a plan opens through its own steps, outside a host
// transaction: the guard that rolls it back when a step fails, the clock
// table it leaves behind, and the standalone transaction of graph rewrites.

#include <string_view>

struct sqlite3;

namespace zarn {

// "DROP TABLE IF EXISTS temp.__zarn_tx_clock;". Throws EngineError (Sqlite).
void drop_tx_clock(sqlite3* db);

// When the plan runs outside a host transaction (!in_tx) and opened one of
// its own (tx_open): ROLLBACK and drop the clock, ignoring failures, and clear
// tx_open. Otherwise nothing.
void rollback_on_error(sqlite3* db, bool& tx_open, bool in_tx) noexcept;

// Runs a batch in a BEGIN IMMEDIATE ... COMMIT of its own with foreign-key
// enforcement off (SQLite ignores the switch inside a transaction, so it
// flips before BEGIN and back after the end). The batch's failure rolls back
// and wins over a failure to restore the setting. Throws EngineError (Sqlite).
void run_batch_without_foreign_keys(sqlite3* db, std::string_view sql);

}  // namespace zarn
