#pragma once
// PRAGMA from Cypher text: one SQL statement built from the analysed name
// and value, run on its own.

#include <string>

#include "core/engine/op.h"
#include "ql/ast/statement.h"

namespace zarn::runtime {

// "PRAGMA name;" or "PRAGMA name=value;". The name (an identifier with an
// optional schema prefix) and a word value are written as quoted
// identifiers, which SQLite reads as the bare words; an integer in decimal;
// a string as an SQL string literal. Throws EngineError InvalidQuery when
// the name or the word is not a plain identifier, when the PRAGMA changes
// process-wide state (hard_heap_limit, soft_heap_limit, temp_store_directory,
// data_store_directory), when it sets what the engine keeps (user_version,
// schema_version, writable_schema), or when it sets journal_mode other than
// WAL, synchronous to OFF, foreign_keys or recursive_triggers to OFF, or
// ignore_check_constraints to ON. Reading any of these is allowed.
std::string pragma_sql(const ql::PragmaStatement& pragma);

// A callback step that prepares exactly one statement from sql (a tail
// after it is refused) and steps it to the end, discarding its rows.
engine::Op single_statement_step(std::string sql);

}  // namespace zarn::runtime
