#pragma once
// The EXPLAIN entry points: run a text explained, inside savepoints that are
// rolled back, and read the EXPLAIN tables it yields into a trace.
//
// Every statement of the text is explained, whether or not it starts with
// EXPLAIN, so no statement of an explained text changes the database; a text
// holding a statement that is not a query (a command, a PRAGMA, ANALYZE)
// fails before anything runs.

#include <memory>
#include <string>
#include <string_view>

#include "core/explain/explain_trace.h"

namespace zarn {
class Database;
class Transaction;
}  // namespace zarn

namespace zarn::explain {

// The text to run: unchanged when it already starts with EXPLAIN (any case,
// after white space), else "EXPLAIN " or "EXPLAIN ANALYZE " before it.
std::string explain_text(std::string_view text, bool analyze);

// Throw EngineError: preparation failures with their kind prefix, the
// refusal of a statement that is not a query, and step failures (the savepoint
// is rolled back first).
ExplainTrace explain(Database& db, std::string_view text);
ExplainTrace explain_analyze(Database& db, std::string_view text);
// Inside the host transaction, on its connection; the transaction stays
// open and unchanged.
ExplainTrace tx_explain(const std::shared_ptr<Transaction>& tx, std::string_view text);
ExplainTrace tx_explain_analyze(const std::shared_ptr<Transaction>& tx, std::string_view text);

}  // namespace zarn::explain
