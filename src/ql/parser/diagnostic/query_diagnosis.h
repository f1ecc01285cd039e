#pragma once
// Diagnosis of a query the compliant grammar refused. The query is cut into
// its UNION parts, each diagnosed on its own. Within a part, clauses are
// read one at a time by the compliant clause rules, in any order, and their
// order is checked afterwards; where a clause does not parse, the rest of the
// part is cut at clause keywords and each stretch is diagnosed by itself.

#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/nested_slice.h"

namespace zarn::ql::parser::diagnostic {

Diagnosis diagnose_query(SliceProbe& probe, ErrorSpan query);

// Whether tokens[i] can begin a clause (OPTIONAL MATCH and DETACH DELETE by
// their first word).
bool starts_clause(std::span<const Token> tokens, std::size_t i) noexcept;

}  // namespace zarn::ql::parser::diagnostic
