#pragma once
// Engine statements: the analysed statements of a text after normalisation,
// the form the statement cache holds and the planners read.
//
// Normalisation merges each run of consecutive MATCH clauses into one MATCH
// and each run of CREATE clauses into one CREATE, so the planners see one
// pattern list per run. It applies to the clause lists of a query, of an
// EXPLAIN and of every UNION branch; other statements pass unchanged.
//
// A MATCH's WHERE cannot read a variable-length relationship variable as
// the list of its relationships while matching; the conjuncts that read one
// move to a WITH * WHERE right after the MATCH, which filters the same rows.
// A SET that reads a path or a variable-length relationship variable its
// block matched follows a WITH *, which carries them as values, and so does
// a MATCH after an UNWIND whose list reads one (UNWIND nodes(p) AS x
// MATCH (x)--(y)): the list is opened before the later pattern binds what
// it unwound; an UNWIND list or an OPTIONAL MATCH WHERE reading a walk of
// its block follows one too. Last, a WITH item no later clause reads is not
// evaluated (see unread_with_items.h). Before all that, a WHERE conjunct
// that reads no variable is evaluated only on rows the other conjuncts keep
// (see rowless_conjuncts.h).

#include <vector>

#include "ql/ast/statement.h"

namespace zarn::engine {

using EngineStatement = ql::Statement;

// Cannot fail.
EngineStatement clauses_to_engine_statements(ql::Statement statement);

// One clause list. A merged MATCH holds the patterns of its run in order, an
// empty path pattern after each clause but the last whose patterns hold a
// relationship, and the WHEREs of the run joined left to right with AND.
std::vector<ql::Clause> normalize_clauses(std::vector<ql::Clause> clauses);

// Whether `expression` names a variable-length relationship variable of
// `match`.
bool reads_walk_variable(const ql::MatchClause& match, const ql::Expression& expression);

}  // namespace zarn::engine
