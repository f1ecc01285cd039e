#pragma once
// The staged read-write script: the route of every statement that no fast
// path takes. The clauses are cut into parts (after each RETURN) and each
// part into blocks; every block is lowered, its names made sure of in the
// dictionaries, and its steps asked of the stages over one temporary binds
// table per block (`__binds_<n>`), the next block of a part seeded from the
// one before. Before lowering, a WITH that orders or pages is cut from a
// RETURN that cannot take it in, and a WITH before an ordered, limited
// RETURN takes that ordering and LIMIT too (top_k_rewrite.h).
//
// A statement's writes stand or fall together: the stages' per-block
// transaction steps give way to one transaction around the whole script.

#include <cstdint>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

struct sqlite3;

namespace zarn::runtime {

// Every block is lowered and checked before any dictionary row is written.
// Throws EngineError: InvalidQuery "empty read-write script", the
// segmenter's and lowering's errors, a refusal of the shapes not run yet
// (aggregates, EXISTS subqueries), and the dictionary's and the stages'
// errors unchanged.
engine::StatementPlan plan_read_write_script(const backend::Store& db, const std::vector<ql::Clause>& clauses);

// The first number for the statement's temporary tables: one above the
// largest n of the temporary tables named `__binds_<n>`, 1 when there is none
// or the listing fails.
std::uint64_t first_temp_number(sqlite3* db) noexcept;

// Replaces the begin and commit steps of the blocks with one begin in front
// (BEGIN IMMEDIATE when any block wrote, else a read transaction) and one
// commit at the end. A read of several stages needs its transaction too: it
// reads one state of the database, whatever other connections commit
// between its stages. An empty script stays empty.
void run_script_in_one_transaction(std::vector<engine::Op>& steps);

}  // namespace zarn::runtime
