#pragma once
// Runs the engine steps that yield no result table.

#include "core/engine/op.h"

struct sqlite3;

namespace zarn {

class PreparedStatements;

// Runs one step. tx_open is the stream's flag that a transaction it (or,
// inside a host transaction, the host) opened is open; in_tx says the stream
// runs inside a host transaction, where begin, commit and standalone
// callbacks are skipped. A failure rolls back the stream's own transaction
// first (never the host's) and is then rethrown; its text is the message the
// host sees. `kept`, when given, runs BEGIN and COMMIT through statements it
// keeps prepared on the connection.
void apply_op_nonyield(sqlite3* db, const engine::Op& step, bool& tx_open, bool in_tx,
                       PreparedStatements* kept = nullptr);

}  // namespace zarn
