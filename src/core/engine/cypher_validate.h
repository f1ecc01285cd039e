#pragma once
// Validation of engine statements, run before a statement list is cached and
// again after parameters are bound into a statement.
//
// The rule enforced here: every condition in a WHERE position (MATCH, WITH,
// list and pattern comprehensions, EXISTS, procedure calls) and every
// operand of AND, OR, XOR and NOT must be able to produce a boolean. String
// and list operations, list and map literals, comprehensions, arithmetic and
// literals other than null and booleans cannot; an alias is judged by what
// it names. The walk keeps its depth on the heap.

#include <vector>

#include "core/engine/cypher_normalize.h"

namespace zarn::engine {

// Throws EngineError InvalidQuery "InvalidArgumentType: {operator} expects
// boolean operands, got {operand}" for the first violation in source order
// (the operand in the syntax tree's debug form). Queries and EXPLAIN check
// their clause list, UNION its first list and then each branch; other
// statements always pass.
void validate_statement(const EngineStatement& statement);

// Whether `e` (an alias unwrapped) can produce a boolean by the rule above.
bool can_be_boolean(const ql::Expression& e);
void validate_clauses(const std::vector<ql::Clause>& clauses);

}  // namespace zarn::engine
